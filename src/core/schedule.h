#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

class IniFile;

// 1 (Monday) to 7 (Sunday).
inline QList<int> everyDay() {
    QList<int> days;
    for (int day = 1; day <= 7; ++day)
        days << day;
    return days;
}

// The daily run of the batch list: on or off, a time of day and the days of the week it runs on.
// scheduleinstall.h puts it where the system runs it.
struct Schedule {
    bool enabled = false;
    QTime time{6, 0};
    QList<int> days = everyDay(); // 1 Monday to 7 Sunday, ascending, no repeats

    bool operator==(const Schedule&) const = default;
};

// "06:15" or "6:15"; nullopt for anything else (a minute past 59, seconds, a word).
std::optional<QTime> parseScheduleTime(const QString& text);

// "1,2,3,4,5", "1-5", "1,3,5", "mon,tue", "sat-sun", "daily", "weekdays", mixed freely, Monday
// 1 and Sunday 7 (0 too, as cron writes it). Ascending days; nullopt with why for a word or
// number that is no day, or for no day at all.
std::optional<QList<int>> parseScheduleDays(const QString& text, QString* why = nullptr);

// "1,2,3,4,5": the form "Setting.ini" keeps.
QString scheduleDaysText(const QList<int>& days);
// For a person: "每天", "周一至周五", "周一、周三、周五".
QString scheduleDaysWords(const QList<int>& days);

// [Schedule] of "Setting.ini". A time or day list that cannot be read is the default's, as
// every other setting.
Schedule readSchedule(const IniFile& settings);
void writeSchedule(IniFile& settings, const Schedule& schedule);

// The first moment after now the schedule runs: today's time when it is still to come and today
// is one of its days, else the time of the next such day. Invalid for a schedule that is off or
// has no day.
QDateTime nextScheduledRun(const Schedule& schedule, const QDateTime& now);
