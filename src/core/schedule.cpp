#include "core/schedule.h"

#include "core/settingkeys.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>

namespace {

constexpr std::array<const char*, 7> kDayNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                  "friday", "saturday", "sunday"};
constexpr std::array<const char*, 7> kDayWords = {"周一", "周二", "周三", "周四",
                                                  "周五", "周六", "周日"};

// One day: a number (0 and 7 both Sunday) or an English name, its first three letters enough.
std::optional<int> dayOf(const QString& word) {
    bool isNumber = false;
    const int number = word.toInt(&isNumber);
    if (isNumber)
        return number >= 0 && number <= 7 ? std::optional<int>(number == 0 ? 7 : number)
                                          : std::nullopt;
    const QString lower = word.toLower();
    for (size_t i = 0; i < kDayNames.size(); ++i)
        if (lower.size() >= 3 && QString::fromLatin1(kDayNames[i]).startsWith(lower))
            return static_cast<int>(i) + 1;
    return std::nullopt;
}

} // namespace

std::optional<QTime> parseScheduleTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

std::optional<QList<int>> parseScheduleDays(const QString& text, QString* why) {
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QList<int> days;
    for (const QString& rawPart : text.split(QLatin1Char(','))) {
        const QString part = rawPart.trimmed().toLower();
        if (part.isEmpty())
            continue;
        if (part == QLatin1String("daily") || part == QLatin1String("all")) {
            days << everyDay();
            continue;
        }
        if (part == QLatin1String("weekdays")) {
            days << 1 << 2 << 3 << 4 << 5;
            continue;
        }
        if (part == QLatin1String("weekends")) {
            days << 6 << 7;
            continue;
        }
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return refuse(QStringLiteral("\"%1\" is no day or range of days").arg(rawPart));
        const std::optional<int> first = dayOf(ends.front().trimmed());
        const std::optional<int> last = dayOf(ends.back().trimmed());
        if (!first || !last)
            return refuse(QStringLiteral("\"%1\" is no day (1 Monday to 7 Sunday, or mon, tue, "
                                         "...)")
                              .arg(rawPart.trimmed()));
        // A range runs through the week's end: "sat-mon" is Saturday, Sunday and Monday.
        for (int day = *first;; day = day % 7 + 1) {
            days << day;
            if (day == *last)
                break;
        }
    }
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.isEmpty())
        return refuse(QStringLiteral("no day given"));
    return days;
}

QString scheduleDaysText(const QList<int>& days) {
    QStringList numbers;
    for (const int day : days)
        numbers << QString::number(day);
    return numbers.join(QLatin1Char(','));
}

QString scheduleDaysWords(const QList<int>& days) {
    if (days.size() == 7)
        return QStringLiteral("每天");
    if (days == QList<int>{1, 2, 3, 4, 5})
        return QStringLiteral("周一至周五");
    if (days == QList<int>{6, 7})
        return QStringLiteral("周六、周日");
    QStringList words;
    for (const int day : days)
        words << QString::fromUtf8(kDayWords[static_cast<size_t>(day - 1)]);
    return words.isEmpty() ? QStringLiteral("无") : words.join(QStringLiteral("、"));
}

Schedule readSchedule(const IniFile& settings) {
    Schedule schedule;
    schedule.enabled = Settings::ScheduleEnabled.read(settings);
    if (const std::optional<QTime> time =
            parseScheduleTime(gbkToQString(Settings::ScheduleTime.read(settings))))
        schedule.time = *time;
    if (const std::optional<QList<int>> days =
            parseScheduleDays(gbkToQString(Settings::ScheduleDays.read(settings))))
        schedule.days = *days;
    return schedule;
}

void writeSchedule(IniFile& settings, const Schedule& schedule) {
    Settings::ScheduleEnabled.write(settings, schedule.enabled);
    Settings::ScheduleTime.write(settings,
                                 qStringToGbk(schedule.time.toString(QStringLiteral("HH:mm"))));
    Settings::ScheduleDays.write(settings, qStringToGbk(scheduleDaysText(schedule.days)));
}

QDateTime nextScheduledRun(const Schedule& schedule, const QDateTime& now) {
    if (!schedule.enabled || schedule.days.isEmpty())
        return {};
    // A week and a day: today's time may have passed, and the next one be the same weekday.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = now.date().addDays(ahead);
        if (!schedule.days.contains(day.dayOfWeek()))
            continue;
        QDateTime run(day, schedule.time, now.timeZone());
        if (run > now)
            return run;
    }
    return {};
}
