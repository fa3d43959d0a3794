/*
 * Turns the [Alerts] settings into rules and reads a day's stored ranks, each paired with the same
 * query's latest earlier rank. It then checks every pair against the rules to list the events
 * worth telling. readAlertRules and parseTopLevels build the AlertRules, and dayRankPairs reads
 * the pairs from the QuerySort table. evaluateAlerts takes both of these, together with the day's
 * failed queries.
 */
#include "store/alerts.h"

#include "core/settingkeys.h"
#include "store/rankdb.h"
#include "store/sqldialect.h"
#include "text/codepage.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cstdlib>

bool AlertRules::any() const {
    return dropAtLeast > 0 || riseAtLeast > 0 || !topLevels.empty() || urlChanged || failures;
}

std::vector<int> parseTopLevels(const QString& text) {
    std::vector<int> levels;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int level = part.trimmed().toInt(&ok);
        // A part that is not a number, or is 0 or negative, is dropped: " 10, x, 3,3,-1" gives {3,
        // 10}.
        if (ok && level > 0)
            levels.push_back(level);
    }
    // std::unique only removes repeats that sit side by side, so the sort has to come first.
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

AlertRules readAlertRules(const IniFile& settings) {
    AlertRules rules;
    rules.dropAtLeast = Settings::AlertDropAtLeast.readInRange(settings);
    rules.riseAtLeast = Settings::AlertRiseAtLeast.readInRange(settings);
    rules.topLevels = parseTopLevels(gbkToQString(Settings::AlertTopLevels.read(settings)));
    rules.urlChanged = Settings::AlertUrlChanged.read(settings);
    rules.failures = Settings::AlertFailures.read(settings);
    return rules;
}

std::vector<RankPair> dayRankPairs(RankDatabase& database, QDate day) {
    // The latest earlier row of the same query, newest id first within a day as StoreRank reads
    // it.
    static const QString earlier =
        QStringLiteral("(SELECT p.%1 FROM QuerySort p WHERE p.Web = t.Web AND p.SearchKey = "
                       "t.SearchKey AND p.SearcherType = t.SearcherType AND p.Device = t.Device "
                       "AND p.QueryDate < t.QueryDate ORDER BY p.QueryDate DESC, p.id DESC "
                       "LIMIT 1)");
    QSqlQuery query = prepareOrThrow(
        database.connection(),
        QStringLiteral("SELECT t.Web, t.SearchKey, t.SearcherType, t.Device, t.SortNum, t.Url, "
                       "%1, %2, %3 FROM QuerySort t WHERE t.QueryDate = ? ORDER BY t.Web, "
                       "t.SearchKey, t.SearcherType, CASE WHEN t.Device = 'mobile' THEN 1 ELSE "
                       "0 END, t.id")
            .arg(earlier.arg(QStringLiteral("SortNum")), earlier.arg(QStringLiteral("Url")),
                 earlier.arg(QStringLiteral("QueryDate"))));
    // QueryDate is compared as ISO text, "yyyy-MM-dd".
    query.addBindValue(day.toString(Qt::ISODate));
    execOrThrow(query);
    std::vector<RankPair> pairs;
    while (query.next()) {
        RankPair pair;
        pair.site = qStringToGbk(query.value(0).toString());
        pair.keyword = qStringToGbk(query.value(1).toString());
        pair.engine = query.value(2).toInt();
        // A device word that is not recognised is read as the desktop.
        pair.device = parseDevice(query.value(3).toString()).value_or(Device::Pc);
        pair.rank = query.value(4).toInt();
        pair.url = query.value(5).toString();
        // A NULL earlier rank means there is no earlier row. previousRank then stays empty, and
        // evaluateAlerts skips the pair.
        if (!query.value(6).isNull()) {
            pair.previousRank = query.value(6).toInt();
            pair.previousUrl = query.value(7).toString();
            pair.previousDay = QDate::fromString(query.value(8).toString(), Qt::ISODate);
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

namespace {

bool inTop(int rank, int level) {
    // Rank 0 is never inside a top: inTop(0, 10) is false.
    return rank > 0 && rank <= level;
}

} // namespace

std::vector<AlertEvent> evaluateAlerts(const AlertRules& rules, const std::vector<RankPair>& pairs,
                                       const std::vector<FailedQuery>& failures) {
    std::vector<AlertEvent> events;
    for (const RankPair& pair : pairs) {
        if (!pair.previousRank)
            continue;
        const int before = *pair.previousRank;
        const int now = pair.rank;
        auto raise = [&](AlertKind kind, int level = 0) {
            events.push_back({kind, level, pair, {}});
        };
        // Not found lies below every place: a fall to it is a drop of any size.
        const bool dropped = before > 0 && (now == 0 || now > before);
        const bool rose = now > 0 && (before == 0 || now < before);
        // A real distance exists only when both ranks are found; a move to or from 0 counts as
        // unbounded.
        const int places = (before > 0 && now > 0) ? std::abs(now - before) : INT_MAX;
        if (rules.dropAtLeast > 0 && dropped && places >= rules.dropAtLeast)
            raise(AlertKind::Drop);
        if (rules.riseAtLeast > 0 && rose && places >= rules.riseAtLeast)
            raise(AlertKind::Rise);
        // topLevels is ascending, so each pair's top events follow the levels. With levels {3,
        // 10}, before 12 and now 2 raises EnteredTop 3, then EnteredTop 10.
        for (const int level : rules.topLevels)
            if (!inTop(before, level) && inTop(now, level))
                raise(AlertKind::EnteredTop, level);
        for (const int level : rules.topLevels)
            if (inTop(before, level) && !inTop(now, level))
                raise(AlertKind::LeftTop, level);
        // A change of URL is told only between two found ranks whose URLs are both known.
        if (rules.urlChanged && before > 0 && now > 0 && !pair.url.isEmpty() &&
            !pair.previousUrl.isEmpty() && pair.url != pair.previousUrl)
            raise(AlertKind::UrlChanged);
    }
    if (rules.failures)
        for (const FailedQuery& failed : failures) {
            // Only the query fields are copied; rank, url and the previous fields keep their
            // defaults.
            RankPair pair;
            pair.site = failed.query.site;
            pair.keyword = failed.query.keyword;
            pair.engine = failed.query.engine;
            pair.device = failed.query.device;
            events.push_back({AlertKind::Failed, 0, pair, failed.reason});
        }
    return events;
}
