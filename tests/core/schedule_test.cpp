// The daily run's schedule: its days and time as a person writes them, the next run, and what it
// puts in the user's systemd folder and crontab.
#include "core/lastrun.h"
#include "core/schedule.h"
#include "core/scheduleinstall.h"
#include "testenv.h"
#include "text/apperror.h"
#include "text/inifile.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

struct DaysCase {
    const char* text;
    QList<int> days; // empty: refused
};

TEST(Schedule, daysAsAPersonWritesThem) {
    const DaysCase cases[] = {
        {"1,2,3,4,5", {1, 2, 3, 4, 5}},
        {"1-5", {1, 2, 3, 4, 5}},
        {"5,3,1,3", {1, 3, 5}},
        {"mon,tue", {1, 2}},
        {"Monday, FRI", {1, 5}},
        {"sat-mon", {1, 6, 7}},
        {"daily", {1, 2, 3, 4, 5, 6, 7}},
        {"weekdays", {1, 2, 3, 4, 5}},
        {"0", {7}}, // cron's Sunday
        {"7", {7}},
        {"", {}},
        {"8", {}},
        {"mo", {}},
        {"1-2-3", {}},
        {"funday", {}},
        {"1,x", {}},
    };
    for (const DaysCase& c : cases) {
        QString why;
        const std::optional<QList<int>> days = parseScheduleDays(QString::fromUtf8(c.text), &why);
        if (c.days.isEmpty()) {
            EXPECT_FALSE(days) << c.text;
            EXPECT_FALSE(why.isEmpty()) << c.text;
        } else {
            ASSERT_TRUE(days) << c.text << ": " << why.toStdString();
            EXPECT_EQ(*days, c.days) << c.text;
        }
    }
}

TEST(Schedule, timeOfDay) {
    const std::pair<const char*, QTime> cases[] = {
        {"06:15", QTime(6, 15)}, {"6:15", QTime(6, 15)}, {"23:59", QTime(23, 59)},
        {"00:00", QTime(0, 0)},  {"24:00", QTime()},     {"6:60", QTime()},
        {"6", QTime()},          {"06:15:00", QTime()},  {"six", QTime()},
    };
    for (const auto& [text, time] : cases) {
        const std::optional<QTime> parsed = parseScheduleTime(QString::fromUtf8(text));
        EXPECT_EQ(parsed.value_or(QTime()), time) << text;
    }
}

struct NextCase {
    const char* name;
    QList<int> days;
    QTime time;
    QDateTime now;
    QDateTime next; // invalid: none
};

TEST(Schedule, nextRun) {
    // Friday 11 December 2026.
    const QDate friday(2026, 12, 11);
    const QTimeZone utc = QTimeZone::utc();
    auto at = [&](int daysAfter, int hour, int minute) {
        return QDateTime(friday.addDays(daysAfter), QTime(hour, minute), utc);
    };
    const QList<int> weekdays{1, 2, 3, 4, 5};
    const NextCase cases[] = {
        {"today, before the time", weekdays, QTime(6, 15), at(0, 5, 0), at(0, 6, 15)},
        {"today, after the time: Monday", weekdays, QTime(6, 15), at(0, 7, 0), at(3, 6, 15)},
        {"today, at the time: the next", weekdays, QTime(6, 15), at(0, 6, 15), at(3, 6, 15)},
        {"every day after the time",
         {1, 2, 3, 4, 5, 6, 7},
         QTime(6, 15),
         at(0, 7, 0),
         at(1, 6, 15)},
        {"one day a week, passed today", {5}, QTime(6, 15), at(0, 7, 0), at(7, 6, 15)},
        {"one day a week, still today", {5}, QTime(23, 59), at(0, 7, 0), at(0, 23, 59)},
        {"Sunday only", {7}, QTime(0, 0), at(0, 7, 0), at(2, 0, 0)},
        {"no day", {}, QTime(6, 15), at(0, 5, 0), QDateTime()},
    };
    for (const NextCase& c : cases) {
        Schedule schedule;
        schedule.enabled = true;
        schedule.days = c.days;
        schedule.time = c.time;
        EXPECT_EQ(nextScheduledRun(schedule, c.now), c.next) << c.name;
    }
    Schedule off;
    EXPECT_FALSE(nextScheduledRun(off, at(0, 5, 0)).isValid());
}

TEST(Schedule, keptInTheSettingsFile) {
    QTemporaryDir dir;
    IniFile settings(dir.filePath(QStringLiteral("Setting.ini")));
    EXPECT_EQ(readSchedule(settings), Schedule());
    Schedule schedule{true, QTime(7, 5), {1, 3, 5}};
    writeSchedule(settings, schedule);
    EXPECT_EQ(readSchedule(IniFile(settings.path())), schedule);
    QFile file(settings.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("Time=07:05")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("Days=1,3,5")) << bytes.toStdString();
}

struct CrontabCase {
    const char* name;
    QByteArray before;
    QByteArray after; // with the folder's line "LINE"
};

TEST(Schedule, crontabLineReplacedAloneLeavingEveryOtherLine) {
    const QString folder = QStringLiteral("/srv/seo data");
    const QByteArray marker = crontabMarker(folder);
    const QByteArray old = "0 5 * * * old " + marker;
    const QByteArray other = "0 5 * * * other " + crontabMarker(QStringLiteral("/x/srv/seo data"));
    const CrontabCase cases[] = {
        {"no crontab", "", "LINE\n"},
        {"comments, environment and jobs",
         "# my jobs\nMAILTO=me@example.org\n\n*/5 * * * * /usr/bin/backup\n",
         "# my jobs\nMAILTO=me@example.org\n\n*/5 * * * * /usr/bin/backup\nLINE\n"},
        {"no break after the last line", "1 1 * * * a", "1 1 * * * a\nLINE\n"},
        {"the old line, in its place", "# a\n" + old + "\n1 1 * * * b\n",
         "# a\nLINE\n1 1 * * * b\n"},
        {"two old lines become one", old + "\n" + old + "\n", "LINE\n"},
        {"another folder's line stays", other + "\n", other + "\nLINE\n"},
        {"a line put out of use stays", "# " + old + "\n", "# " + old + "\nLINE\n"},
    };
    for (const CrontabCase& c : cases) {
        EXPECT_EQ(withCrontabLine(c.before, folder, "LINE " + marker),
                  QByteArray(c.after).replace("LINE", "LINE " + marker))
            << c.name;
        // Taken away again: the lines that were not the folder's, as they were.
        QByteArray without = QByteArray(c.after).replace("LINE\n", "");
        EXPECT_EQ(withCrontabLine(withCrontabLine(c.before, folder, "LINE " + marker), folder, {}),
                  without)
            << c.name;
    }
    EXPECT_EQ(crontabLineOf("# " + old + "\n" + other + "\n" + old + "\n", folder), old);
    EXPECT_TRUE(crontabLineOf(other + "\n", folder).isEmpty());
    EXPECT_EQ(crontabLineOf(old + "\r\n", folder), old);
    // A folder whose name ends in a space is a folder of its own.
    const QString spaced = folder + QLatin1Char(' ');
    const QByteArray spacedLine = "1 1 * * * x " + crontabMarker(spaced);
    const QByteArray both = withCrontabLine(old + "\n", spaced, spacedLine);
    EXPECT_EQ(both, old + "\n" + spacedLine + "\n");
    EXPECT_EQ(crontabLineOf(both, folder), old);
    EXPECT_EQ(crontabLineOf(both, spaced), spacedLine);
    EXPECT_EQ(withCrontabLine(both, spaced, spacedLine), both);
}

// The quoting as the shell cron starts sees it: a folder with spaces, quotes and a %.
TEST(Schedule, crontabLineQuotesForTheShell) {
    Schedule schedule{true, QTime(6, 15), {1, 2, 3, 4, 5}};
    const ScheduledCommand command{
        QStringLiteral("/opt/mt/moting-seo-cli"), QStringLiteral("/home/a/SEO 'data' 100%"), {}};
    EXPECT_EQ(crontabLine(schedule, command),
              "15 6 * * 1,2,3,4,5 /opt/mt/moting-seo-cli batch --dir '/home/a/SEO '\\''data'\\'' "
              "100\\%' # moting-seo-batch /home/a/SEO 'data' 100\\%");
    schedule.days = {1, 2, 3, 4, 5, 6, 7};
    const ScheduledCommand worker{QStringLiteral("/usr/bin/moting-seo-cli"),
                                  QStringLiteral("/srv/seo"), QStringLiteral("office-1")};
    EXPECT_EQ(crontabLine(schedule, worker), "15 6 * * * /usr/bin/moting-seo-cli batch --worker "
                                             "office-1 --dir /srv/seo # moting-seo-batch /srv/seo");
    for (const char* bad : {"/srv/a\nb", "/srv/a\\b", "/srv/a\tb"}) {
        const ScheduledCommand refused{
            QStringLiteral("/usr/bin/moting-seo-cli"), QString::fromUtf8(bad), {}};
        EXPECT_THROW(crontabLine(schedule, refused), AppError) << bad;
    }
    const ScheduledCommand quotedProgram{
        QStringLiteral("/opt/\"mt\"/moting-seo-cli"), QStringLiteral("/srv/seo"), {}};
    EXPECT_THROW(serviceUnitText(quotedProgram), AppError);
    const ScheduledCommand newline{
        QStringLiteral("/usr/bin/moting-seo-cli"), QStringLiteral("/srv/a\nb"), {}};
    EXPECT_THROW(serviceUnitText(newline), AppError);
    EXPECT_THROW(timerUnitText(schedule, newline.dataFolder), AppError);
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What systemd itself says of the units: ExecStart's program must be there, the calendar
// readable, the timer's service found.
TEST(Schedule, unitsPassSystemdsOwnCheck) {
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian: systemd)";
    QTemporaryDir dir;
    // A program and folders whose paths need quoting and escaping in a unit.
    const QString programFolder = dir.filePath(QStringLiteral("bin 100% $HOME"));
    ASSERT_TRUE(QDir().mkpath(programFolder));
    const QString program = programFolder + QStringLiteral("/moting-seo-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));
    const struct {
        const char* folder;
        QList<int> days;
        const char* worker;
    } cases[] = {
        {"/srv/seo", {1, 2, 3, 4, 5}, ""},
        {"/home/a/SEO data", {1, 2, 3, 4, 5, 6, 7}, ""},
        {"/home/a/100% 'q' \"d\" $USER \\ 数据", {6, 7}, "office 1"},
    };
    for (const auto& c : cases) {
        const Schedule schedule{true, QTime(6, 15), c.days};
        const ScheduledCommand command{program, QString::fromUtf8(c.folder),
                                       QString::fromUtf8(c.worker)};
        const QString units = dir.filePath(QStringLiteral("units"));
        QDir(units).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(units));
        const QString name = scheduleUnitName(command.dataFolder);
        const QString timer = units + QLatin1Char('/') + name + QStringLiteral(".timer");
        const QString service = units + QLatin1Char('/') + name + QStringLiteral(".service");
        ASSERT_TRUE(writeFile(timer, timerUnitText(schedule, command.dataFolder).toUtf8()));
        ASSERT_TRUE(writeFile(service, serviceUnitText(command).toUtf8()));
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), timer, service});
        ASSERT_TRUE(verify.waitForFinished(60000));
        EXPECT_EQ(verify.exitCode(), 0) << c.folder << "\n"
                                        << verify.readAll().toStdString() << "\n"
                                        << serviceUnitText(command).toStdString();
        const QString text = timerUnitText(schedule, command.dataFolder);
        EXPECT_TRUE(text.contains(QStringLiteral("\nPersistent=true\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("\nOnCalendar=") + onCalendarText(schedule)));
    }
    EXPECT_EQ(onCalendarText({true, QTime(6, 5), {1, 3, 5}}),
              QStringLiteral("Mon,Wed,Fri *-*-* 06:05:00"));
    EXPECT_EQ(onCalendarText({true, QTime(23, 0), {1, 2, 3, 4, 5, 6, 7}}),
              QStringLiteral("*-*-* 23:00:00"));
    // Each folder a timer of its own.
    EXPECT_NE(scheduleUnitName(QStringLiteral("/srv/a")),
              scheduleUnitName(QStringLiteral("/srv/b")));
    EXPECT_EQ(scheduleUnitName(QStringLiteral("/srv/a/")),
              scheduleUnitName(QStringLiteral("/srv/a")));
}

// A systemctl first on PATH that records its arguments, a line a call: no systemd user instance
// runs in the test machine. running: whether it answers show-environment as a running one does.
class FakeSystemctl {
public:
    explicit FakeSystemctl(bool running)
        : m_path("PATH", m_dir.path().toUtf8() + ':' + qgetenv("PATH")) {
        const QByteArray script =
            "#!/bin/sh\necho \"$*\" >> '" + log().toUtf8() + "'\n" +
            (running ? "exit 0\n" : "[ \"$2\" = show-environment ] && exit 1\nexit 0\n");
        EXPECT_TRUE(writeFile(m_dir.filePath(QStringLiteral("systemctl")), script));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("systemctl")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList calls() const {
        return QString::fromUtf8(readFile(log())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clear() const { QFile::remove(log()); }

private:
    QString log() const { return m_dir.filePath(QStringLiteral("calls")); }
    QTemporaryDir m_dir;
    EnvOverride m_path;
};

ScheduledCommand commandFor(const QString& folder) {
    return {QStringLiteral("/usr/bin/moting-seo-cli"), folder, {}};
}

TEST(ScheduleInstall, systemdUnitsInstalledReplacedAndRemoved) {
    const FakeSystemctl systemctl(true);
    QTemporaryDir config;
    ScheduleHost host{config.path(), {}};
    if (testcron::available())
        host.crontabUser = QString::fromLatin1(testcron::kUser);
    const QString folder = config.filePath(QStringLiteral("SEO data"));
    const QString name = scheduleUnitName(folder);
    const QString timer = host.unitFolder() + QLatin1Char('/') + name + QStringLiteral(".timer");
    const QString service =
        host.unitFolder() + QLatin1Char('/') + name + QStringLiteral(".service");

    const QString said =
        installSchedule({true, QTime(6, 15), {1, 2, 3, 4, 5}}, commandFor(folder), host);
    EXPECT_TRUE(said.startsWith(QStringLiteral("已安装 systemd 用户定时器"))) << said.toStdString();
    EXPECT_EQ(systemctl.calls(), QStringList({QStringLiteral("--user show-environment"),
                                              QStringLiteral("--user daemon-reload"),
                                              QStringLiteral("--user enable --now ") + name +
                                                  QStringLiteral(".timer")}));
    EXPECT_TRUE(readFile(timer).contains("OnCalendar=Mon,Tue,Wed,Thu,Fri *-*-* 06:15:00\n"));
    EXPECT_TRUE(readFile(service).contains("batch\" \"--dir\" \"" + folder.toUtf8() + "\"\n"));

    systemctl.clear();
    installSchedule({true, QTime(7, 0), {6, 7}}, commandFor(folder), host);
    EXPECT_TRUE(readFile(timer).contains("OnCalendar=Sat,Sun *-*-* 07:00:00\n"));
    // The running timer takes its new time.
    EXPECT_TRUE(systemctl.calls().contains(QStringLiteral("--user restart ") + name +
                                           QStringLiteral(".timer")));
    const InstalledSchedule installed = installedSchedule(folder, host);
    EXPECT_EQ(installed.timerFile, timer);
    EXPECT_EQ(installed.serviceFile, service);
    EXPECT_TRUE(installed.cronLine.isEmpty());

    systemctl.clear();
    EXPECT_TRUE(
        removeSchedule(folder, host).startsWith(QStringLiteral("已删除 systemd 用户定时器")));
    EXPECT_EQ(systemctl.calls(), QStringList({QStringLiteral("--user show-environment"),
                                              QStringLiteral("--user disable --now ") + name +
                                                  QStringLiteral(".timer"),
                                              QStringLiteral("--user daemon-reload")}));
    EXPECT_FALSE(QFile::exists(timer));
    EXPECT_FALSE(QFile::exists(service));
    EXPECT_FALSE(installedSchedule(folder, host).any());
    EXPECT_EQ(removeSchedule(folder, host), QStringLiteral("没有安装定时查询"));
}

TEST(ScheduleInstall, systemctlThatFailsIsAnError) {
    QTemporaryDir fake;
    const EnvOverride path("PATH", fake.path().toUtf8() + ':' + qgetenv("PATH"));
    ASSERT_TRUE(writeFile(fake.filePath(QStringLiteral("systemctl")),
                          "#!/bin/sh\n[ \"$2\" = show-environment ] && exit 0\n"
                          "echo 'Failed to enable unit: access denied' >&2\nexit 1\n"));
    QFile::setPermissions(fake.filePath(QStringLiteral("systemctl")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScheduleHost host{fake.filePath(QStringLiteral("config")), QStringLiteral("nobody-here")};
    try {
        installSchedule({true, QTime(6, 15), {1}}, commandFor(QStringLiteral("/srv/seo")), host);
        ADD_FAILURE() << "installed although systemctl failed";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("access denied")))
            << e.message().toStdString();
    }
}

struct CronCase {
    const char* name;
    QByteArray crontab; // null: the user has none
};

// The real crontab of a user of the test's own: one line in, replaced, taken out, and every
// other line of the user's exactly as it was.
TEST(ScheduleInstall, crontabLineInstalledOnceAndRemovedAlone) {
    if (!testcron::available())
        GTEST_SKIP()
            << "needs root and the crontab program (Debian: cron) for a test user's crontab";
    const auto crontabLock = testcron::lock();
    const FakeSystemctl systemctl(false);
    QTemporaryDir config;
    const ScheduleHost host{config.path(), QString::fromLatin1(testcron::kUser)};
    const QString folder = QStringLiteral("/srv/seo data 100%");
    const QString otherFolder = QStringLiteral("/srv/other");
    const CronCase cases[] = {
        {"no crontab", QByteArray()},
        {"the user's own lines",
         "# backups\nSHELL=/bin/bash\nMAILTO=\"\"\n\n30 2 * * * /usr/bin/backup --all # nightly\n"},
        {"another folder's schedule",
         crontabLine({true, QTime(5, 0), {1}}, commandFor(otherFolder)) + "\n"},
    };
    for (const CronCase& c : cases) {
        testcron::write(c.crontab);
        const QByteArray before = testcron::read();
        const QString said =
            installSchedule({true, QTime(6, 15), {1, 2, 3, 4, 5}}, commandFor(folder), host);
        EXPECT_TRUE(
            said.startsWith(QStringLiteral("系统没有运行 systemd 用户实例，已写入 crontab")))
            << said.toStdString();
        const Schedule later{true, QTime(7, 30), {6, 7}};
        installSchedule(later, commandFor(folder), host);
        const QByteArray after = testcron::read();
        const QByteArray line = crontabLine(later, commandFor(folder));
        EXPECT_EQ(after, before + line + "\n") << c.name;
        EXPECT_EQ(after.count(crontabMarker(folder)), 1) << c.name;
        EXPECT_EQ(installedSchedule(folder, host).cronLine, line) << c.name;
        EXPECT_TRUE(removeSchedule(folder, host).startsWith(QStringLiteral("已从 crontab 删除")))
            << c.name;
        EXPECT_EQ(testcron::read(), before) << c.name;
        EXPECT_FALSE(installedSchedule(folder, host).any()) << c.name;
    }
    testcron::write(QByteArray());
}

// A schedule moves whole: installing it one way takes away what the other way held.
TEST(ScheduleInstall, movingBetweenSystemdAndCrontabLeavesOne) {
    if (!testcron::available())
        GTEST_SKIP()
            << "needs root and the crontab program (Debian: cron) for a test user's crontab";
    const auto crontabLock = testcron::lock();
    QTemporaryDir config;
    const ScheduleHost host{config.path(), QString::fromLatin1(testcron::kUser)};
    const QString folder = QStringLiteral("/srv/seo");
    const Schedule schedule{true, QTime(6, 15), {1, 2, 3, 4, 5}};
    testcron::write("# mine\n");
    {
        const FakeSystemctl none(false);
        installSchedule(schedule, commandFor(folder), host);
    }
    {
        const FakeSystemctl running(true);
        const QString said = installSchedule(schedule, commandFor(folder), host);
        EXPECT_TRUE(said.contains(QStringLiteral("已从 crontab 删除"))) << said.toStdString();
        EXPECT_EQ(testcron::read(), "# mine\n");
        const InstalledSchedule installed = installedSchedule(folder, host);
        EXPECT_FALSE(installed.timerFile.isEmpty());
        EXPECT_TRUE(installed.cronLine.isEmpty());
    }
    {
        const FakeSystemctl none(false);
        const QString said = installSchedule(schedule, commandFor(folder), host);
        EXPECT_TRUE(said.contains(QStringLiteral("已删除 systemd 用户定时器")))
            << said.toStdString();
        const InstalledSchedule installed = installedSchedule(folder, host);
        EXPECT_TRUE(installed.timerFile.isEmpty());
        EXPECT_TRUE(installed.serviceFile.isEmpty());
        EXPECT_EQ(installed.cronLine, crontabLine(schedule, commandFor(folder)));
    }
    testcron::write(QByteArray());
}

TEST(LastRun, writtenWholeAndReadBack) {
    QTemporaryDir dir;
    EXPECT_FALSE(readLastRun(dir.path()));
    LastRun run;
    run.started = QDateTime(QDate(2026, 12, 13), QTime(6, 15, 2));
    run.ended = QDateTime(QDate(2026, 12, 13), QTime(6, 41, 30));
    run.exitCode = 3;
    run.ranked = 40;
    run.notFound = 8;
    run.blocked = 1;
    run.worker = QStringLiteral("office-1");
    run.digest = QStringLiteral("日报已发送");
    writeLastRun(dir.path(), run);
    EXPECT_EQ(readLastRun(dir.path()), run);
    EXPECT_EQ(lastRunSummary(run),
              QStringLiteral("2026-12-13 06:15 至 06:41, 退出码 3: 排名 40, 未找到 8, 被拦截 1, "
                             "失败 0 (工作机 office-1); 日报已发送"));
    const QString path = dir.filePath(QStringLiteral("LastRun.json"));
    for (const QByteArray& bad :
         {QByteArray("{\"ranked\": 1"), QByteArray("[]"), QByteArray("{\"ranked\": 1}")}) {
        ASSERT_TRUE(writeFile(path, bad));
        EXPECT_THROW(readLastRun(dir.path()), AppError) << bad.toStdString();
    }
}

} // namespace
