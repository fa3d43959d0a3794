/*
 * Runs the schedule command's three actions, each reading the schedule from the settings file.
 * show prints the stored schedule beside what is installed as a systemd user timer or crontab
 * line, along with the next and last runs. set stores a time, optional weekdays and the enabled
 * flag, then installs the scheduled command. off removes the installation and stores the schedule
 * as off.
 */
#include "cli/commands.h"
#include "cli/output.h"
#include "core/lastrun.h"
#include "core/schedule.h"
#include "core/scheduleinstall.h"
#include "text/apperror.h"
#include "text/inifile.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString dataFolder(const Options& o) {
    return QDir::cleanPath(o.dir);
}

QString nextRunText(const Schedule& schedule) {
    const QDateTime next = nextScheduledRun(schedule, QDateTime::currentDateTime());
    // An invalid next time from nextScheduledRun is shown as a dash rather than an empty field.
    if (!next.isValid())
        return QStringLiteral("—");
    return next.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" (") +
           scheduleDaysWords({next.date().dayOfWeek()}) + QLatin1Char(')');
}

int show(const Options& o) {
    const Schedule schedule = readSchedule(settingsFile(o));
    const InstalledSchedule installed = installedSchedule(dataFolder(o), ScheduleHost::current());
    printOut(QStringLiteral("定时查询: %1")
                 .arg(schedule.enabled ? QStringLiteral("开") : QStringLiteral("关")));
    printOut(QStringLiteral("时间: %1").arg(schedule.time.toString(QStringLiteral("HH:mm"))));
    printOut(QStringLiteral("星期: %1 (%2)")
                 .arg(scheduleDaysWords(schedule.days), scheduleDaysText(schedule.days)));
    // Either systemd file alone counts, so a service file without its timer is still shown, marked
    // as missing its timer.
    if (!installed.timerFile.isEmpty() || !installed.serviceFile.isEmpty())
        printOut(QStringLiteral("systemd 用户定时器: %1")
                     .arg(installed.timerFile.isEmpty()
                              ? installed.serviceFile + QStringLiteral(" (定时器文件缺失)")
                              : installed.timerFile));
    if (!installed.cronLine.isEmpty())
        printOut(QStringLiteral("crontab: %1").arg(QString::fromUtf8(installed.cronLine)));
    // A crontab read error is printed only when nothing was found installed.
    if (!installed.cronError.isEmpty() && !installed.any())
        printErr(installed.cronError + QLatin1Char('.'));
    if (!installed.any())
        printOut(schedule.enabled
                     ? QStringLiteral("安装: 没有安装 (设置为开，请再运行 schedule set)")
                     : QStringLiteral("安装: 没有安装"));
    // A next run is shown only when the schedule is on and also installed. A schedule stored as on
    // but not installed gives a dash.
    printOut(QStringLiteral("下次运行: %1")
                 .arg(schedule.enabled && installed.any() ? nextRunText(schedule)
                                                          : QStringLiteral("—")));
    const std::optional<LastRun> last = readLastRun(o.dir);
    printOut(QStringLiteral("上次运行: %1")
                 .arg(last ? lastRunSummary(*last) : QStringLiteral("还没有运行过")));
    return 0;
}

int set(const Options& o) {
    if (o.time.isEmpty())
        throw UsageError("schedule set needs --time HH:MM");
    IniFile settings = settingsFile(o);
    Schedule schedule = readSchedule(settings);
    const std::optional<QTime> time = parseScheduleTime(o.time);
    if (!time)
        throw UsageError(QStringLiteral("--time needs a time of day as HH:MM, not \"%1\"")
                             .arg(o.time)
                             .toStdString());
    schedule.time = *time;
    // Without --days the stored weekdays stay as they were, so only the time changes.
    if (!o.weekdays.isEmpty()) {
        QString why;
        const std::optional<QList<int>> days = parseScheduleDays(o.weekdays, &why);
        if (!days)
            throw UsageError(QStringLiteral("--days: %1").arg(why).toStdString());
        schedule.days = *days;
    }
    schedule.enabled = true;
    const ScheduledCommand command =
        scheduledCommand(QCoreApplication::applicationFilePath(), dataFolder(o), settings);
    // Stored first, so that a file that cannot be written installs nothing; a schedule that
    // could not be installed puts the stored one back.
    const Schedule before = readSchedule(settings);
    writeSchedule(settings, schedule);
    try {
        printOut(installSchedule(schedule, command, ScheduleHost::current()));
    } catch (const AppError&) {
        writeSchedule(settings, before);
        throw;
    }
    printOut(QStringLiteral("下次运行: %1").arg(nextRunText(schedule)));
    return 0;
}

int off(const Options& o) {
    IniFile settings = settingsFile(o);
    // The installation is removed before the flag is written, so a removal that throws leaves the
    // schedule stored as on.
    printOut(removeSchedule(dataFolder(o), ScheduleHost::current()));
    Schedule schedule = readSchedule(settings);
    schedule.enabled = false;
    writeSchedule(settings, schedule);
    return 0;
}

} // namespace

int runSchedule(const Options& o) {
    const QString action = o.args.value(0);
    if (o.args.size() != 1 || (action != QLatin1String("show") && action != QLatin1String("set") &&
                               action != QLatin1String("off")))
        throw UsageError("use: schedule show | schedule set --time HH:MM [--days DAYS] | "
                         "schedule off");
    // Only set reads --time and --days. show and off refuse them instead of ignoring them.
    if (action != QLatin1String("set") && (!o.time.isEmpty() || !o.weekdays.isEmpty()))
        throw UsageError(
            QStringLiteral("schedule %1 takes no --time or --days").arg(action).toStdString());
    if (action == QLatin1String("show"))
        return show(o);
    if (action == QLatin1String("set"))
        return set(o);
    return off(o);
}
