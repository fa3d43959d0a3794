/*
 * Installs, inspects and removes a data folder's scheduled batch run, either as a pair of systemd
 * user units (a timer and a oneshot service in the user's config folder) or as one marked line in
 * the user's crontab. installSchedule asks once whether a systemd user instance answers. With one,
 * it writes both unit files, reloads the manager, enables the timer (and restarts it when
 * replacing) and then drops any crontab line of the folder. Without one, it rewrites the crontab
 * and deletes unit files an earlier install left. Units are found by a name hashed from the
 * cleaned absolute folder path, and the crontab line by a marker comment at its end. External
 * programs run through runProgram with a time limit, and their failures become AppError.
 */
#include "core/scheduleinstall.h"

#include "core/settingkeys.h"
#include "text/apperror.h"
#include "text/atomicfile.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

// A systemctl or crontab that hangs (a bus that never answers) fails the step instead.
constexpr int kProcessTimeoutMs = 30000;

// Cleaning an absolute path removes ".", ".." and doubled slashes, so "/data/./x/" and "/data/x"
// give the same unit name and the same crontab marker.
QString cleanFolder(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

// The first character a unit file or a crontab line cannot carry in a path or a name.
void refuseControls(const QString& text, const QString& what) {
    // Every UTF-16 unit below 0x20 (tab, line break) and DEL counts. The message replaces each
    // copy of the first offending character with U+FFFD, so the error text itself carries none,
    // and gives its code as two hex digits: a line break shows as \x0a.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw AppError(
                QStringLiteral("%1 \"%2\" 含有控制字符 \\x%3（如换行），定时任务无法写入")
                    .arg(what, QString(text).replace(c, QChar(0xFFFD)))
                    .arg(c.unicode(), 2, 16, QLatin1Char('0')));
}

// One word of ExecStart=: quoted, with systemd's specifier sign (%) doubled, and in an argument
// its variable sign ($) too; the program's own path is not expanded.
QString unitQuoted(const QString& word, bool program = false) {
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again: a"%b becomes "a\"%%b".
    QString quoted = word;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Only arguments get $ doubled; the program word is passed with program=true and keeps its $
    // signs as written.
    if (!program)
        quoted.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A word for the shell cron starts, in single quotes; cron itself would end the command at an
// unescaped %, so each is written \% (cron takes the backslash away).
QByteArray cronQuoted(const QString& word) {
    // A word made only of these characters needs no shell quoting and holds no % or quote, so
    // "--dir" or "/usr/bin/x" goes in bare.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./,:=@+-]+$"));
    if (plain.match(word).hasMatch())
        return word.toUtf8();
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote closes the quoted text, is
    // written as \' and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    // The % escape runs over the whole quoted word, after quoting, so 50% becomes '50\%'.
    return QString(QLatin1Char('\'') + quoted + QLatin1Char('\''))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .toUtf8();
}

// Result of one external run: started is false when the program did not start within the limit;
// code stays -1 after a timeout or a crash, so a caller testing code != 0 treats both as failure.
struct Run {
    bool started = false;
    int code = -1;
    QByteArray out;
    QString err;
};

Run runProgram(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, args);
    Run run;
    if (!process.waitForStarted(kProcessTimeoutMs))
        return run;
    run.started = true;
    // A null input writes nothing. The write channel is closed either way, so a program that reads
    // standard input, such as crontab -, sees its end instead of waiting for more.
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kProcessTimeoutMs)) {
        // After the kill, the second wait reaps the process so the QProcess is not destroyed while
        // it still runs.
        process.kill();
        process.waitForFinished();
        run.err =
            QStringLiteral("%1 gave no answer in %2 s").arg(program).arg(kProcessTimeoutMs / 1000);
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // An abnormal exit (a crash) leaves code at -1 whatever exitCode reports.
    if (process.exitStatus() == QProcess::NormalExit)
        run.code = process.exitCode();
    return run;
}

void systemctl(const QStringList& args) {
    // Every call goes to the user's manager. The message joins the words actually sent, such as
    // "systemctl --user daemon-reload 失败: ...".
    const QStringList words = QStringList{QStringLiteral("--user")} + args;
    const Run run = runProgram(QStringLiteral("systemctl"), words);
    if (run.code != 0)
        throw AppError(QStringLiteral("systemctl %1 失败: %2")
                           .arg(words.join(QLatin1Char(' ')),
                                run.started ? run.err : QStringLiteral("cannot start systemctl")));
}

// Builds crontab's arguments with -u USER in front of the last word when a user is named, so "-l"
// becomes "-u alice -l".
QStringList crontabArgs(const ScheduleHost& host, const QString& last) {
    QStringList args;
    if (!host.crontabUser.isEmpty())
        args << QStringLiteral("-u") << host.crontabUser;
    return args << last;
}

// The user's crontab as it is; empty when the user has none. why gets a failure to read it;
// noProgram is set where cron is not installed, so no line of ours can be there.
QByteArray readCrontab(const ScheduleHost& host, QString* why, bool* noProgram = nullptr) {
    // Only a program that does not start sets noProgram. Exit 0 returns the text, and exit 1 with
    // "no crontab for" returns empty with why untouched. Any other result sets why and also
    // returns empty, so callers must check why to tell an empty crontab from an unread one.
    const Run run = runProgram(QStringLiteral("crontab"), crontabArgs(host, QStringLiteral("-l")));
    if (!run.started) {
        *why = QStringLiteral("没有 crontab 程序（Debian: apt install cron）");
        if (noProgram)
            *noProgram = true;
        return {};
    }
    if (run.code == 0)
        return run.out;
    // "no crontab for USER": a user who never had one.
    if (run.code == 1 && run.err.contains(QLatin1String("no crontab for")))
        return {};
    *why = QStringLiteral("crontab -l 失败: %1").arg(run.err);
    return {};
}

void writeCrontab(const ScheduleHost& host, const QByteArray& crontab) {
    // crontab - replaces the whole table with standard input, so the text given must be the
    // complete crontab, not one line.
    const Run run =
        runProgram(QStringLiteral("crontab"), crontabArgs(host, QStringLiteral("-")), crontab);
    if (run.code != 0)
        throw AppError(QStringLiteral("crontab 未能写入: %1")
                           .arg(run.started ? run.err : QStringLiteral("没有 crontab 程序")));
}

QString unitPath(const ScheduleHost& host, const QString& dataFolder, const char* suffix) {
    return host.unitFolder() + QLatin1Char('/') + scheduleUnitName(dataFolder) +
           QLatin1String(suffix);
}

// Removes the folder's units; said in words, empty when there were none.
QString removeUnits(const QString& dataFolder, const ScheduleHost& host, bool systemd) {
    const QString timer = unitPath(host, dataFolder, ".timer");
    const QString service = unitPath(host, dataFolder, ".service");
    // Returning early when neither file exists keeps systemctl from being called for a folder that
    // never had units.
    if (!QFileInfo::exists(timer) && !QFileInfo::exists(service))
        return {};
    const QString name = scheduleUnitName(dataFolder) + QStringLiteral(".timer");
    // Disabling comes before the files are deleted, and daemon-reload after, so the manager stops
    // the timer while it still knows it and then forgets both units.
    if (systemd)
        systemctl({QStringLiteral("disable"), QStringLiteral("--now"), name});
    // Without a running instance nobody else takes the enabling link away.
    QFile::remove(host.unitFolder() + QStringLiteral("/timers.target.wants/") + name);
    // A file already gone is skipped. One that exists but cannot be deleted throws, which leaves
    // the rest in place.
    for (const QString& path : {timer, service})
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw AppError(QStringLiteral("Cannot delete file %1").arg(path));
    if (systemd)
        systemctl({QStringLiteral("daemon-reload")});
    return QStringLiteral("已删除 systemd 用户定时器 %1").arg(timer);
}

// Removes the folder's crontab line; said in words, empty when there was none.
QString removeCronLine(const QString& dataFolder, const ScheduleHost& host) {
    QString why;
    bool noProgram = false;
    // A missing crontab program means there is no line to remove. Any other read failure throws,
    // so the crontab is only ever rewritten from text that was actually read.
    const QByteArray crontab = readCrontab(host, &why, &noProgram);
    if (noProgram)
        return {};
    if (!why.isEmpty())
        throw AppError(why);
    const QByteArray line = crontabLineOf(crontab, dataFolder);
    // With no line of the folder, the crontab is not written at all.
    if (line.isEmpty())
        return {};
    // An empty line argument removes the folder's line and keeps every other line as it was.
    writeCrontab(host, withCrontabLine(crontab, dataFolder, {}));
    return QStringLiteral("已从 crontab 删除: %1").arg(QString::fromUtf8(line));
}

} // namespace

QStringList ScheduledCommand::arguments() const {
    QStringList args{QStringLiteral("batch")};
    if (!worker.isEmpty())
        args << QStringLiteral("--worker") << worker;
    // The folder is cleaned again here, so a command built by hand still names the path its marker
    // and unit name use. Example: worker "pc1", folder "/data/x" gives batch --worker pc1 --dir
    // /data/x.
    return args << QStringLiteral("--dir") << cleanFolder(dataFolder);
}

ScheduledCommand scheduledCommand(const QString& program, const QString& dataFolder,
                                  const IniFile& settings) {
    // The program path is made absolute now, so the unit and crontab line do not depend on the
    // directory the scheduled run starts in.
    ScheduledCommand command{QFileInfo(program).absoluteFilePath(), cleanFolder(dataFolder), {}};
    // A database URL that is blank after trimming means the local file, so there is no worker.
    // Otherwise the worker is the host name, or "worker" when the host name is empty.
    if (!trimText(Settings::DatabaseUrl.read(settings)).empty()) {
        command.worker = QSysInfo::machineHostName();
        if (command.worker.isEmpty())
            command.worker = QStringLiteral("worker");
    }
    return command;
}

ScheduleHost ScheduleHost::current() {
    ScheduleHost host;
    host.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG base directories: a relative one is ignored, as every other program ignores it.
    if (host.configHome.isEmpty() || QDir::isRelativePath(host.configHome))
        host.configHome = QDir::homePath() + QStringLiteral("/.config");
    // Left empty when unset, so crontabArgs adds no -u.
    host.crontabUser = qEnvironmentVariable("MT_CRONTAB_USER");
    return host;
}

QString scheduleUnitName(const QString& dataFolder) {
    // SHA-256 of the cleaned path's UTF-8, cut to its first 8 hex digits. The same folder always
    // gets the same name, and two spellings of one folder agree.
    const QByteArray hash =
        QCryptographicHash::hash(cleanFolder(dataFolder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("moting-seo-batch-") + QString::fromLatin1(hash.toHex().left(8));
}

// Days index kNames as day-1, so they must lie in 1..7. A full week, and also an empty list, leave
// the day part out. Days {1,3,5} at 06:15 give "Mon,Wed,Fri *-*-* 06:15:00", and all seven give
// "*-*-* 06:15:00".
QString onCalendarText(const Schedule& schedule) {
    static const char* const kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    QStringList days;
    if (schedule.days.size() < 7)
        for (const int day : schedule.days)
            days << QString::fromLatin1(kNames[day - 1]);
    const QString time = schedule.time.toString(QStringLiteral("HH:mm:00"));
    return days.isEmpty() ? QStringLiteral("*-*-* ") + time
                          : days.join(QLatin1Char(',')) + QStringLiteral(" *-*-* ") + time;
}

QString timerUnitText(const Schedule& schedule, const QString& dataFolder) {
    const QString folder = cleanFolder(dataFolder);
    // The folder is checked before any text is built, so a line break in it cannot start a new
    // unit-file line.
    refuseControls(folder, QStringLiteral("数据文件夹"));
    QString description = folder;
    // Doubling % keeps systemd from reading the folder's % signs as specifiers in Description.
    description.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QStringLiteral("[Unit]\n"
                          "Description=墨汀SEO 定时批量查询 (%1)\n"
                          "\n"
                          "[Timer]\n"
                          "OnCalendar=%2\n"
                          // A run missed while the machine was off happens at its next start.
                          "Persistent=true\n"
                          "Unit=%3.service\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n")
        .arg(description, onCalendarText(schedule), scheduleUnitName(folder));
}

// Besides control characters, the program path may not hold a quote, an apostrophe or a backslash.
// Arguments may hold them, because unitQuoted escapes them. The result reads, for example,
// ExecStart="/opt/cli" "batch" "--dir" "/data/x".
QString serviceUnitText(const ScheduledCommand& command) {
    refuseControls(command.program, QStringLiteral("程序路径"));
    refuseControls(command.dataFolder, QStringLiteral("数据文件夹"));
    refuseControls(command.worker, QStringLiteral("工作机名称"));
    // systemd refuses a program whose path holds a quote or a backslash, however it is written.
    for (const QChar c : {QLatin1Char('"'), QLatin1Char('\''), QLatin1Char('\\')})
        if (command.program.contains(c))
            throw AppError(
                QStringLiteral(
                    "程序路径 \"%1\" 含有 %2，systemd 无法运行它；请把程序放在别的文件夹")
                    .arg(command.program, QString(c)));
    QStringList words{unitQuoted(command.program, true)};
    for (const QString& arg : command.arguments())
        words << unitQuoted(arg);
    QString description = cleanFolder(command.dataFolder);
    description.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QStringLiteral("[Unit]\n"
                          "Description=墨汀SEO 批量查询 (%1)\n"
                          "\n"
                          "[Service]\n"
                          "Type=oneshot\n"
                          "ExecStart=%2\n")
        .arg(description, words.join(QLatin1Char(' ')));
}

// % is written \% because cron would otherwise end the command there. crontabLineOf searches for
// this same escaped text, so "/data/50%" is found by "# moting-seo-batch /data/50\%".
QByteArray crontabMarker(const QString& dataFolder) {
    return QByteArray("# moting-seo-batch ") + QString(cleanFolder(dataFolder))
                                                   .replace(QLatin1Char('%'), QStringLiteral("\\%"))
                                                   .toUtf8();
}

QByteArray crontabLine(const Schedule& schedule, const ScheduledCommand& command) {
    for (const auto& [text, what] : {std::pair{command.program, QStringLiteral("程序路径")},
                                     std::pair{command.dataFolder, QStringLiteral("数据文件夹")},
                                     std::pair{command.worker, QStringLiteral("工作机名称")}}) {
        // All three values are checked, including an empty worker, which passes both tests.
        refuseControls(text, what);
        // Before a % cron would take the backslash for its own escape.
        if (text.contains(QLatin1Char('\\')))
            throw AppError(
                QStringLiteral("%1 \"%2\" 含有反斜杠，crontab 无法可靠地写入它").arg(what, text));
    }
    // Minute comes first, then hour, with no leading zeros. 06:15 on days 1 to 5 gives "15 6 * *
    // 1,2,3,4,5", and all seven days give "15 6 * * *".
    QByteArray line =
        QByteArray::number(schedule.time.minute()) + ' ' +
        QByteArray::number(schedule.time.hour()) + " * * " +
        (schedule.days.size() == 7 ? QByteArray("*") : scheduleDaysText(schedule.days).toLatin1());
    line += ' ' + cronQuoted(command.program);
    for (const QString& arg : command.arguments())
        line += ' ' + cronQuoted(arg);
    // The marker goes last, so the line can be found again by its end alone.
    return line + ' ' + crontabMarker(command.dataFolder);
}

namespace {

// The line as cron reads it, without a carriage return an editor left; its end is the folder's
// own, spaces included, so it is not trimmed there.
QByteArray withoutReturn(const QByteArray& line) {
    // Removes one trailing carriage return at most, and no spaces, since a folder may end in
    // spaces.
    return line.endsWith('\r') ? line.left(line.size() - 1) : line;
}

// A line whose own text is a comment does not count, even when it ends with the marker, so a
// commented-out copy is left alone. The marker given starts with a space, so it must stand apart
// from the command.
bool isFolderLine(const QByteArray& line, const QByteArray& marker) {
    const QByteArray text = withoutReturn(line);
    return text.endsWith(marker) && !text.trimmed().startsWith('#');
}

} // namespace

QByteArray crontabLineOf(const QByteArray& crontab, const QString& dataFolder) {
    const QByteArray marker = ' ' + crontabMarker(dataFolder);
    // Returns the first matching line only.
    for (const QByteArray& line : crontab.split('\n'))
        if (isFolderLine(line, marker))
            return withoutReturn(line);
    return {};
}

QByteArray withCrontabLine(const QByteArray& crontab, const QString& dataFolder,
                           const QByteArray& line) {
    const QByteArray marker = ' ' + crontabMarker(dataFolder);
    // Splitting "a\nb\n" gives ["a","b",""]. The trailing empty piece is dropped, and so is the
    // one piece an empty crontab gives, so neither adds a blank line. "a\nb" keeps "b".
    QList<QByteArray> lines = crontab.split('\n');
    // The text after the last line break: empty for a file that ends in one.
    if (crontab.isEmpty() || crontab.endsWith('\n'))
        lines.removeLast();
    bool placed = false;
    QList<QByteArray> kept;
    // When several lines carry the folder's marker, the first is replaced and the rest are
    // dropped; an empty line drops them all.
    for (const QByteArray& existing : lines) {
        if (!isFolderLine(existing, marker)) {
            kept << existing;
        } else if (!placed && !line.isEmpty()) {
            kept << line; // in the place the old one had
            placed = true;
        }
    }
    // A folder that had no line gets the new one appended at the end.
    if (!placed && !line.isEmpty())
        kept << line;
    // cron ignores a last line without its line break.
    return kept.isEmpty() ? QByteArray() : kept.join('\n') + '\n';
}

// Only a normal exit with 0 counts, so a missing systemctl or a timeout means there is no
// instance.
bool systemdUserRunning() {
    return runProgram(QStringLiteral("systemctl"),
                      {QStringLiteral("--user"), QStringLiteral("show-environment")})
               .code == 0;
}

// Reads without throwing: a crontab failure goes into cronError and leaves cronLine empty. The
// unit files are only checked for existence.
InstalledSchedule installedSchedule(const QString& dataFolder, const ScheduleHost& host) {
    InstalledSchedule installed;
    const QString timer = unitPath(host, dataFolder, ".timer");
    const QString service = unitPath(host, dataFolder, ".service");
    if (QFileInfo::exists(timer))
        installed.timerFile = timer;
    if (QFileInfo::exists(service))
        installed.serviceFile = service;
    installed.cronLine = crontabLineOf(readCrontab(host, &installed.cronError), dataFolder);
    return installed;
}

QString installSchedule(const Schedule& schedule, const ScheduledCommand& command,
                        const ScheduleHost& host) {
    // An empty day list is refused before anything is run or written.
    if (schedule.days.isEmpty())
        throw AppError(QStringLiteral("定时查询没有选定星期几"));
    const QString when = QStringLiteral("%1 %2").arg(
        scheduleDaysWords(schedule.days), schedule.time.toString(QStringLiteral("HH:mm")));
    if (systemdUserRunning()) {
        // Both texts first: a folder they cannot carry leaves everything as it was.
        const QString timerText = timerUnitText(schedule, command.dataFolder);
        const QString serviceText = serviceUnitText(command);
        const QString timer = unitPath(host, command.dataFolder, ".timer");
        // Checked before writing, because afterwards the timer file always exists.
        const bool replacing = QFileInfo::exists(timer);
        if (!QDir().mkpath(host.unitFolder()))
            throw AppError(QStringLiteral("Cannot create folder %1").arg(host.unitFolder()));
        // Both files are written before daemon-reload, so the manager loads the new texts before
        // the timer is enabled.
        writeFileWhole(unitPath(host, command.dataFolder, ".service"), serviceText.toStdString());
        writeFileWhole(timer, timerText.toStdString());
        const QString name = scheduleUnitName(command.dataFolder) + QStringLiteral(".timer");
        systemctl({QStringLiteral("daemon-reload")});
        // enable --now links the timer into timers.target and starts it in one step.
        systemctl({QStringLiteral("enable"), QStringLiteral("--now"), name});
        // A timer already running keeps its old time until it starts again.
        if (replacing)
            systemctl({QStringLiteral("restart"), name});
        QString said = QStringLiteral("已安装 systemd 用户定时器 %1（%2 运行 %3）")
                           .arg(timer, when, command.arguments().join(QLatin1Char(' ')));
        // The folder's crontab line is removed only after every systemctl step succeeded, since a
        // failure throws before this and leaves the crontab line running.
        if (const QString removed = removeCronLine(command.dataFolder, host); !removed.isEmpty())
            said += QLatin1Char('\n') + removed;
        return said;
    }
    // The line is built before the crontab is read, so a path cron cannot carry throws with
    // nothing changed.
    const QByteArray line = crontabLine(schedule, command);
    QString why;
    const QByteArray crontab = readCrontab(host, &why);
    if (!why.isEmpty())
        throw AppError(why);
    writeCrontab(host, withCrontabLine(crontab, command.dataFolder, line));
    QString said = QStringLiteral("系统没有运行 systemd 用户实例，已写入 crontab（%1）: %2")
                       .arg(when, QString::fromUtf8(line));
    // With false, no systemctl is called, because no instance answers. Only the unit files and the
    // enabling link are deleted.
    if (const QString removed = removeUnits(command.dataFolder, host, false); !removed.isEmpty())
        said += QLatin1Char('\n') + removed;
    return said;
}

QString removeSchedule(const QString& dataFolder, const ScheduleHost& host) {
    QStringList said;
    // systemd is asked about only when unit files exist. The crontab is checked in every case, and
    // a crontab read failure throws after any units were already removed.
    const bool unitsThere = QFileInfo::exists(unitPath(host, dataFolder, ".timer")) ||
                            QFileInfo::exists(unitPath(host, dataFolder, ".service"));
    if (unitsThere)
        said << removeUnits(dataFolder, host, systemdUserRunning());
    if (const QString removed = removeCronLine(dataFolder, host); !removed.isEmpty())
        said << removed;
    return said.isEmpty() ? QStringLiteral("没有安装定时查询") : said.join(QLatin1Char('\n'));
}
