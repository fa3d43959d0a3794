#pragma once

#include "core/schedule.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class IniFile;

// What the schedule runs: the command line's batch over one data folder.
struct ScheduledCommand {
    QString program;    // moting-seo-cli, its absolute path
    QString dataFolder; // absolute
    QString worker;     // batch --worker NAME, when the batch list is a shared database's

    // batch [--worker NAME] --dir FOLDER
    QStringList arguments() const;
};

// The command for a data folder: a shared database ([Database] Url) makes this machine a worker
// named after its host.
ScheduledCommand scheduledCommand(const QString& program, const QString& dataFolder,
                                  const IniFile& settings);

// Where a schedule goes: the user's systemd folder and crontab.
struct ScheduleHost {
    QString configHome;  // $XDG_CONFIG_HOME, else ~/.config
    QString crontabUser; // crontab -u USER; empty for the user running the program

    // The running user's. MT_CRONTAB_USER names another user's crontab: the tests' own user, so
    // that a test run as root never edits root's crontab.
    static ScheduleHost current();
    QString unitFolder() const { return configHome + QStringLiteral("/systemd/user"); }
};

// Units are named after the data folder, so each folder can have a schedule of its own:
// "moting-seo-batch-1a2b3c4d".
QString scheduleUnitName(const QString& dataFolder);

// The unit files' and the crontab line's texts. Each throws AppError naming the character a
// path or worker name holds that the file cannot carry (a line break, another control
// character; a backslash in a crontab).
QString onCalendarText(const Schedule& schedule);
QString timerUnitText(const Schedule& schedule, const QString& dataFolder);
QString serviceUnitText(const ScheduledCommand& command);
QByteArray crontabLine(const Schedule& schedule, const ScheduledCommand& command);

// The comment that ends the folder's crontab line, by which that one line is found again.
QByteArray crontabMarker(const QString& dataFolder);
// The folder's line of a crontab, empty when it has none.
QByteArray crontabLineOf(const QByteArray& crontab, const QString& dataFolder);
// The crontab with the folder's line replaced by line (added at the end when it had none;
// removed when line is empty); every other line, comment and blank exactly as it was.
QByteArray withCrontabLine(const QByteArray& crontab, const QString& dataFolder,
                           const QByteArray& line);

// Whether a systemd user instance answers: `systemctl --user show-environment` succeeds.
bool systemdUserRunning();

// What is installed for a folder, read from both places whatever runs.
struct InstalledSchedule {
    QString timerFile;   // the timer unit's path, when it is there
    QString serviceFile; // the service unit's path, when it is there
    QByteArray cronLine; // the folder's crontab line, empty when none
    QString cronError;   // why the crontab could not be read, empty when it could
    bool any() const {
        return !timerFile.isEmpty() || !serviceFile.isEmpty() || !cronLine.isEmpty();
    }
};
InstalledSchedule installedSchedule(const QString& dataFolder, const ScheduleHost& host);

// Installs the schedule: systemd user units where a user instance runs (the crontab's line of
// the folder removed), else the folder's line in the crontab (units of the folder removed).
// Returns what it did, in a sentence for the user; AppError when a step failed.
QString installSchedule(const Schedule& schedule, const ScheduledCommand& command,
                        const ScheduleHost& host);
// Removes the folder's units and crontab line, whichever are there; says what it removed.
QString removeSchedule(const QString& dataFolder, const ScheduleHost& host);
