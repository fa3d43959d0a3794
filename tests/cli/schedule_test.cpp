// schedule show|set|off and the state file batch leaves for them, in this process; the systemd
// user instance a fake systemctl on PATH (none runs in the test machine), the crontab a test
// user's real one.
#include "clirun.h"
#include "core/scheduleinstall.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

// A missing file reads as empty, so a check with contains() fails instead of stopping.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A systemctl that succeeds at every command, as a running user instance answers.
const char kRunning[] = "#!/bin/sh\nexit 0\n";
// Fails only when its second argument is show-environment and succeeds otherwise; the program
// takes that failure as no systemd user instance running.
const char kNone[] = "#!/bin/sh\n[ \"$2\" = show-environment ] && exit 1\nexit 0\n";
// A user instance that refuses to enable the timer.
const char kRefusing[] = "#!/bin/sh\n[ \"$2\" = enable ] && { echo 'Access denied' >&2; exit 1; }\n"
                         "exit 0\n";

// The user's places for a schedule, all the test's own: its systemd folder, a systemctl that
// answers as a running instance does (or as none), and the test user's crontab when root.
class ScheduleWorld {
public:
    // Picks the fake systemctl script and delegates to the constructor that takes one.
    explicit ScheduleWorld(bool systemdRunning)
        : ScheduleWorld(systemdRunning ? kRunning : kNone) {}
    // Members are built in declaration order, so m_root exists before m_config and m_path use its
    // path. XDG_CONFIG_HOME under the test's folder makes the unit folder config/systemd/user
    // there, and the folder put first on PATH makes the fake systemctl the one found.
    explicit ScheduleWorld(const char* systemctlScript)
        : m_config("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("config")).toUtf8()),
          m_path("PATH", m_root.path().toUtf8() + ':' + qgetenv("PATH")) {
        // Not root: the user's own crontab is read, and never holds a line of a test's folder.
        if (testcron::available()) {
            // The lock is kept for the life of the world, so only one test at a time works with
            // the test user's crontab.
            m_cronLock = testcron::lock();
            m_cronUser.emplace("MT_CRONTAB_USER", QByteArray(testcron::kUser));
        }
        // The script is written, then made executable for its owner, since a PATH lookup needs the
        // execute bit.
        const QString systemctl = m_root.filePath(QStringLiteral("systemctl"));
        EXPECT_TRUE(writeFile(systemctl, systemctlScript));
        QFile::setPermissions(systemctl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString unitFolder() const { return m_root.filePath(QStringLiteral("config/systemd/user")); }

private:
    // Declared first, so it is built before the environment overrides that use its path and
    // destroyed after them.
    QTemporaryDir m_root;
    EnvOverride m_config;
    EnvOverride m_path;
    std::unique_ptr<QLockFile> m_cronLock;
    std::optional<EnvOverride> m_cronUser;
};

// Only this program's units, sorted by name, so a comparison with an expected list does not depend
// on directory order.
QStringList unitFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("moting-seo-batch-*")}, QDir::Files, QDir::Name);
}

// Every wrong command line must exit with 2 and leave nothing behind: no unit file and no
// Setting.ini.
TEST(CliSchedule, wrongUsage) {
    const ScheduleWorld world(true);
    const ProgramDir dir;
    // Missing or unknown subcommand, an extra word, set without --time, hour 24, an unknown or
    // out-of-range day, an empty day list, and options given to a subcommand that does not take
    // them.
    const QStringList cases[] = {
        {QStringLiteral("schedule")},
        {QStringLiteral("schedule"), QStringLiteral("now")},
        {QStringLiteral("schedule"), QStringLiteral("show"), QStringLiteral("extra")},
        {QStringLiteral("schedule"), QStringLiteral("set")},
        {QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
         QStringLiteral("24:00")},
        {QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
         QStringLiteral("6:15"), QStringLiteral("--days"), QStringLiteral("funday")},
        {QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
         QStringLiteral("6:15"), QStringLiteral("--days"), QStringLiteral("8")},
        {QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
         QStringLiteral("6:15"), QStringLiteral("--days"), QString()},
        {QStringLiteral("schedule"), QStringLiteral("show"), QStringLiteral("--time"),
         QStringLiteral("6:15")},
        {QStringLiteral("schedule"), QStringLiteral("off"), QStringLiteral("--days"),
         QStringLiteral("1-5")},
        {QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
         QStringLiteral("6:15"), QStringLiteral("--threads"), QStringLiteral("2")},
    };
    for (const QStringList& words : cases) {
        const Outcome o = runInProcess(dir.args(words));
        EXPECT_EQ(o.code, 2) << words.join(' ').toStdString() << "\n" << show(o);
        EXPECT_TRUE(unitFiles(world.unitFolder()).isEmpty()) << words.join(' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("Setting.ini"))));
}

// A second set must replace the first one's files, not add units beside them, and off must remove
// them and store the schedule as off.
TEST(CliSchedule, setTwiceReplacesAndOffRemovesTheTimer) {
    const ScheduleWorld world(true);
    const ProgramDir dir;
    Outcome o = runInProcess(
        dir.args({QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
                  QStringLiteral("6:15"), QStringLiteral("--days"), QStringLiteral("1-5")}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_TRUE(o.out.startsWith(QStringLiteral("已安装 systemd 用户定时器"))) << show(o);
    o = runInProcess(
        dir.args({QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
                  QStringLiteral("07:30"), QStringLiteral("--days"), QStringLiteral("sat,sun")}));
    ASSERT_EQ(o.code, 0) << show(o);
    // The unit name comes from the program folder's path, so each folder gets units of its own.
    const QString name = scheduleUnitName(dir.path());
    EXPECT_EQ(unitFiles(world.unitFolder()),
              QStringList({name + QStringLiteral(".service"), name + QStringLiteral(".timer")}));
    // sat,sun becomes Sat,Sun in the timer and 6,7 in the settings, Monday being 1.
    EXPECT_TRUE(readFile(world.unitFolder() + QLatin1Char('/') + name + QStringLiteral(".timer"))
                    .contains("OnCalendar=Sat,Sun *-*-* 07:30:00\n"));
    const QByteArray settings = readFile(dir.file(QStringLiteral("Setting.ini")));
    EXPECT_TRUE(settings.contains("Enabled=1")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("Time=07:30")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("Days=6,7")) << settings.toStdString();

    o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("show")}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_TRUE(
        o.out.contains(QStringLiteral("定时查询: 开\n时间: 07:30\n星期: 周六、周日 (6,7)\n")))
        << show(o);
    EXPECT_TRUE(o.out.contains(QStringLiteral("systemd 用户定时器: ") + world.unitFolder()))
        << show(o);
    // The next run is a weekend day at 07:30; its date is not fixed, so only the form is checked.
    EXPECT_TRUE(o.out.contains(
        QRegularExpression(QStringLiteral("下次运行: \\d{4}-\\d\\d-\\d\\d 07:30 \\(周[六日]\\)"))))
        << show(o);

    o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("off")}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_TRUE(unitFiles(world.unitFolder()).isEmpty());
    EXPECT_TRUE(readFile(dir.file(QStringLiteral("Setting.ini"))).contains("Enabled=0"));
    o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("show")}));
    EXPECT_TRUE(o.out.contains(QStringLiteral("定时查询: 关\n"))) << show(o);
    EXPECT_TRUE(o.out.contains(QStringLiteral("安装: 没有安装\n下次运行: —\n"))) << show(o);
}

// With no systemd user instance, set writes a crontab line. The user's own lines must stay
// untouched, and two sets leave one line for this folder.
TEST(CliSchedule, crontabSetTwiceKeepsOneLineAndOffLeavesTheRest) {
    if (!testcron::available())
        GTEST_SKIP()
            << "needs root and the crontab program (Debian: cron) for a test user's crontab";
    const ScheduleWorld world(false);
    const ProgramDir dir;
    const QByteArray own = "# mine\nMAILTO=\"\"\n0 3 * * 0 /usr/bin/weekly\n";
    testcron::write(own);
    // The second time replaces the first, so only the 21:05 line may remain.
    for (const char* time : {"6:15", "21:05"}) {
        const Outcome o = runInProcess(dir.args(
            {QStringLiteral("schedule"), QStringLiteral("set"), QStringLiteral("--time"),
             QString::fromLatin1(time), QStringLiteral("--days"), QStringLiteral("daily")}));
        ASSERT_EQ(o.code, 0) << show(o);
        EXPECT_TRUE(
            o.out.startsWith(QStringLiteral("系统没有运行 systemd 用户实例，已写入 crontab")))
            << show(o);
    }
    const QByteArray crontab = testcron::read();
    EXPECT_TRUE(crontab.startsWith(own)) << crontab.toStdString();
    EXPECT_EQ(crontab.count(crontabMarker(dir.path())), 1) << crontab.toStdString();
    // 21:05 becomes minute 5 and hour 21, and daily leaves every day field as '*'.
    EXPECT_TRUE(crontab.contains("\n5 21 * * * ")) << crontab.toStdString();
    EXPECT_TRUE(unitFiles(world.unitFolder()).isEmpty());

    Outcome o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("show")}));
    EXPECT_TRUE(o.out.contains(QStringLiteral("crontab: 5 21 * * * "))) << show(o);
    o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("off")}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_TRUE(o.out.startsWith(QStringLiteral("已从 crontab 删除"))) << show(o);
    // off removes only this folder's line, giving back exactly the user's own lines.
    EXPECT_EQ(testcron::read(), own);
    // Empties the test user's crontab, so later tests start without these lines.
    testcron::write("");
}

// A timer systemd would not enable is an error, and the schedule is not stored as on.
TEST(CliSchedule, aScheduleThatCannotBeInstalledIsNotStoredAsOn) {
    const ScheduleWorld world(kRefusing);
    const ProgramDir dir;
    // No --days here, so only the time is given; it is the enabling by systemctl that fails.
    const Outcome o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("set"),
                                             QStringLiteral("--time"), QStringLiteral("6:15")}));
    EXPECT_EQ(o.code, 1) << show(o);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Access denied"))) << show(o);
    // Whatever else was written, the schedule must not be stored as on.
    EXPECT_FALSE(readFile(dir.file(QStringLiteral("Setting.ini"))).contains("Enabled=1"));
}

// What a user or an older copy left in either place is shown, whatever runs now.
TEST(CliSchedule, showReadsTheUnitsAndTheCrontabLine) {
    // The unit file is shown even though no systemd user instance runs, and the crontab line only
    // where the test user's crontab can be used.
    const bool cron = testcron::available();
    const ScheduleWorld world(false);
    const ProgramDir dir;
    const QString name = scheduleUnitName(dir.path());
    ASSERT_TRUE(QDir().mkpath(world.unitFolder()));
    ASSERT_TRUE(writeFile(world.unitFolder() + QLatin1Char('/') + name + QStringLiteral(".timer"),
                          "[Timer]\nOnCalendar=*-*-* 06:00:00\n"));
    if (cron) {
        // The line is built with the program's own crontabLine for 06:00 on day 1, giving the "0 6
        // * * 1" line checked below.
        const ScheduledCommand command{QStringLiteral("/usr/bin/moting-seo-cli"), dir.path(), {}};
        testcron::write("# mine\n" + crontabLine({true, QTime(6, 0), {1}}, command) + "\n");
    }
    const Outcome o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("show")}));
    ASSERT_EQ(o.code, 0) << show(o);
    EXPECT_TRUE(o.out.contains(QStringLiteral("systemd 用户定时器: ") + world.unitFolder() +
                               QLatin1Char('/') + name + QStringLiteral(".timer\n")))
        << show(o);
    if (cron) {
        EXPECT_TRUE(o.out.contains(QStringLiteral("crontab: 0 6 * * 1 /usr/bin/moting-seo-cli")))
            << show(o);
        testcron::write("");
    }
}

// batch leaves its result for a run nobody watched, and schedule show tells it.
TEST(CliSchedule, batchLeavesItsResultForShow) {
    // batch in an empty folder succeeds and writes LastRun.json with exit code 0 and an empty
    // digest.
    const ScheduleWorld world(true);
    const ProgramDir dir;
    Outcome o = runInProcess(dir.args({QStringLiteral("batch")}));
    ASSERT_EQ(o.code, 0) << show(o);
    const QByteArray state = readFile(dir.file(QStringLiteral("LastRun.json")));
    EXPECT_TRUE(state.contains("\"exitCode\": 0")) << state.toStdString();
    EXPECT_TRUE(state.contains("\"digest\": \"\"")) << state.toStdString();
    o = runInProcess(dir.args({QStringLiteral("schedule"), QStringLiteral("show")}));
    // The start and end times vary, so only their form is matched; the counts are all zero.
    EXPECT_TRUE(o.out.contains(QRegularExpression(
        QStringLiteral("上次运行: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d 至 .*退出码 0: 排名 0, "
                       "未找到 0, 被拦截 0, 失败 0\n"))))
        << show(o);

    // A database that cannot be opened: the run failed, and the file says so.
    const ProgramDir broken;
    // A folder where the database file is expected, so it cannot be opened and batch must record
    // exit code 1.
    ASSERT_TRUE(QDir().mkdir(broken.file(QStringLiteral("Sort.mdb"))));
    o = runInProcess(broken.args({QStringLiteral("batch")}));
    EXPECT_EQ(o.code, 1) << show(o);
    EXPECT_TRUE(readFile(broken.file(QStringLiteral("LastRun.json"))).contains("\"exitCode\": 1"));
}

// The program itself, as a person's shell runs it.
TEST(CliSchedule, showThroughTheProgram) {
    // Run as a separate process; an untouched folder shows the schedule off, the default 06:00 on
    // every day, and no run yet.
    const ScheduleWorld world(true);
    const ProgramDir dir;
    const Outcome o = runCli(dir.args({QStringLiteral("schedule"), QStringLiteral("show")}));
    EXPECT_EQ(o.code, 0) << show(o);
    EXPECT_TRUE(
        o.out.startsWith(QStringLiteral("定时查询: 关\n时间: 06:00\n星期: 每天 (1,2,3,4,5,6,7)\n")))
        << show(o);
    EXPECT_TRUE(o.out.contains(QStringLiteral("上次运行: 还没有运行过\n"))) << show(o);
}

} // namespace
