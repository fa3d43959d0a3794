#pragma once

#include "store/device.h"
#include "store/rankquery.h"
#include "text/text.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

class IniFile;
class RankDatabase;

// What moved in the history that the user wants told, as [Alerts] of "Setting.ini" says.
struct AlertRules {
    int dropAtLeast = 0;          // places; 0: drops are not told
    int riseAtLeast = 0;          // places; 0: rises are not told
    std::vector<int> topLevels{}; // entering or leaving the top N, ascending
    bool urlChanged = false;      // the page that ranks is another one
    bool failures = false;        // a query left blocked or failed on the day

    bool any() const;
};

AlertRules readAlertRules(const IniFile& settings);
// "3,10" as the ascending, distinct whole numbers above 0 it names; the rest is ignored.
std::vector<int> parseTopLevels(const QString& text);

// A query's rank on a day beside its rank on the latest earlier day stored for the same site,
// keyword, engine and device (a query asked every other day compares with two days back).
struct RankPair {
    Text site;
    Text keyword;
    int engine = 0;
    Device device = Device::Pc;
    int rank = 0; // 0: not found
    QString url;
    std::optional<int> previousRank; // none: never stored before the day
    QString previousUrl;
    QDate previousDay;
};

// Every rank stored for day, each with its latest earlier one. Throws AppError.
std::vector<RankPair> dayRankPairs(RankDatabase& database, QDate day);

enum class AlertKind { Drop, Rise, EnteredTop, LeftTop, UrlChanged, Failed };

struct AlertEvent {
    AlertKind kind = AlertKind::Drop;
    int level = 0;  // EnteredTop, LeftTop: the N of the top N
    RankPair pair;  // Failed: the query's site, keyword, engine and device only
    QString reason; // Failed: why
};

// The events the rules raise for the day's ranks and failures, in the order of pairs (each
// pair's events in the order of AlertKind), the failures last. A rank of 0 (not found) stands
// below every top level; a move to or from not found counts as a drop or rise of any size. A
// query without an earlier day raises nothing but its failure.
std::vector<AlertEvent> evaluateAlerts(const AlertRules& rules, const std::vector<RankPair>& pairs,
                                       const std::vector<FailedQuery>& failures);
