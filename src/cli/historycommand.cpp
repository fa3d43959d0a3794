/*
 * Runs the history command, which takes one of two paths. With --serp, printResultList shows one
 * stored result list for a keyword, engine and device on one day, with each place's move against
 * the next older stored list. Otherwise runHistory first checks that at most one of CSV,
 * spreadsheet, chart or import is asked for. It then imports a history file, draws one site and
 * keyword's rank trend as a PNG, or prints the history rows as a table, CSV or spreadsheet.
 * Engines are loaded before any engine name or index is resolved.
 */
#include "cli/commands.h"
#include "cli/output.h"
#include "modules/reportloader.h"
#include "rank/engines.h"
#include "store/historycsv.h"
#include "store/rankdb.h"
#include "store/ranktrend.h"
#include "store/resultlists.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/csvtext.h"

#include <algorithm>

namespace {

// The days a message names when the day asked for has no list: enough to choose another.
constexpr size_t kDaysNamed = 5;

// history --serp: one stored result list, each place with its move since the list before.
int printResultList(const Options& o) {
    if (!o.xlsx.isEmpty() || !o.chart.isEmpty() || !o.importFile.isEmpty())
        throw UsageError("history --serp takes no --xlsx, --chart or --import");
    if (!o.site.isEmpty())
        throw UsageError("history --serp takes no --site: the list is the keyword's");
    if (o.keyword.trimmed().isEmpty())
        throw UsageError("history --serp needs --keyword");
    // parseDevice gives nothing for "all" just as it does for unknown text, so the default of
    // every device is refused here: a list belongs to one device.
    const std::optional<Device> device = parseDevice(o.device);
    if (!device)
        throw UsageError(QStringLiteral("history --serp takes one device, pc or mobile, not \"%1\"")
                             .arg(o.device)
                             .toStdString());
    // A null day means none was asked for. It becomes the newest stored day below, and stays null
    // only when no day is stored, which the search then reports.
    QDate day;
    if (!o.date.isEmpty()) {
        day = QDate::fromString(o.date.trimmed(), Qt::ISODate);
        if (!day.isValid())
            throw UsageError(QStringLiteral("--date needs a day of the form YYYY-MM-DD, not \"%1\"")
                                 .arg(o.date)
                                 .toStdString());
    }
    loadEngines(o);
    // A negative index, which the message treats as all engines, is refused, because a list
    // belongs to one engine.
    const int engine = engineIndex(o.engine);
    if (engine < 0)
        throw UsageError("history --serp takes one engine, not all");
    // Lists are stored under the keyword as a scan trims it.
    const QString keyword = o.keyword.trimmed();
    const ListKey key{qStringToGbkStrict(keyword, QStringLiteral("--keyword")), engine, *device};
    RankDatabase database(databaseAddress(o));
    ResultLists lists(database);
    const std::vector<QDate> days = lists.days(key); // the newest first
    if (day.isNull() && !days.empty())
        day = days.front();
    // days is newest first, so the entry after shown is the next older stored day. The iterator is
    // kept for that step below.
    const auto shown = std::find(days.begin(), days.end(), day);
    if (shown == days.end()) {
        const QString query =
            QStringLiteral("\"%1\" on %2 (%3)")
                .arg(keyword, SortQuerySearcherTypeGetText(engine), deviceName(*device));
        if (days.empty())
            throw AppError(QStringLiteral("No result list is stored for %1: lists are kept only "
                                          "for engines read by their recipe")
                               .arg(query));
        // Names at most kDaysNamed days, the newest first, plus the total when more are stored.
        // With eight days stored, five dates are listed, then "… (8 days in all)".
        QStringList named;
        for (size_t i = 0; i < days.size() && i < kDaysNamed; ++i)
            named << days[i].toString(Qt::ISODate);
        if (days.size() > kDaysNamed)
            named << QStringLiteral("… (%1 days in all)").arg(days.size());
        throw AppError(
            QStringLiteral("No result list is stored for %1 on %2; lists are stored "
                           "for %3")
                .arg(query, day.toString(Qt::ISODate), named.join(QStringLiteral(", "))));
    }
    const std::vector<ListedResult> results = lists.list(key, day);
    // The list before is the newest stored on an earlier day, however far back.
    const bool hasBefore = shown + 1 != days.end();
    // When hasBefore is false the older list is empty, and positionChange is also told so through
    // the flag.
    const std::vector<ListedResult> before =
        hasBefore ? lists.list(key, *(shown + 1)) : std::vector<ListedResult>{};
    const QStringList header = {QStringLiteral("位置"), QStringLiteral("变化"),
                                QStringLiteral("网站"), QStringLiteral("标题"),
                                QStringLiteral("网址")};
    QList<QStringList> rows;
    for (const ListedResult& r : results)
        rows << QStringList{QString::number(r.position), positionChange(before, r, hasBefore),
                            r.host, r.title, r.url};
    printTable(header, rows, o.csv);
    return 0;
}

} // namespace

int runHistory(const Options& o) {
    if (!o.args.isEmpty())
        throw UsageError("history takes no arguments");
    if (o.serp)
        return printResultList(o);
    // Each output option counts one. For example, --csv with --xlsx counts two and is refused.
    const int outputs = int(o.csv) + int(!o.xlsx.isEmpty()) + int(!o.chart.isEmpty()) +
                        int(!o.importFile.isEmpty());
    if (outputs > 1)
        throw UsageError("history takes one of --csv, --xlsx, --chart and --import");
    const bool charting = !o.chart.isEmpty();
    // Each equality rejects a mismatch in both directions. A chart without --site or --keyword is
    // refused, and so is a site or keyword without a chart.
    if (charting == o.site.isEmpty() || charting == o.keyword.isEmpty())
        throw UsageError("history --chart needs --site and --keyword, and they need --chart");
    // One device's rows, or (all, the default) every row.
    const bool everyDevice =
        o.device.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
    const std::optional<Device> device = parseDevice(o.device);
    if (!everyDevice && !device)
        throw UsageError(QStringLiteral("unknown device \"%1\" (pc, mobile or all)")
                             .arg(o.device)
                             .toStdString());
    // An import takes every row of the file. "all", the default, passes this check because
    // parseDevice gives it no device.
    if (!o.importFile.isEmpty() && device)
        throw UsageError("history --import takes every row of the file: no --device");
    loadEngines(o);
    RankDatabase database(databaseAddress(o));
    if (!o.importFile.isEmpty()) {
        // findEngine maps each engine name in the file to the loaded engines, which is why
        // loadEngines runs first. Rows already in the history are counted as kept.
        const RankDatabase::ImportCount count = importHistoryCsv(
            database, o.importFile, [](const QString& name) { return findEngine(name); });
        printOut(QStringLiteral("%1 rows imported, %2 already in the history kept as they were")
                     .arg(count.added)
                     .arg(count.kept));
        return 0;
    }
    if (!o.chart.isEmpty()) {
        const RankTrend trend = makeRankTrend(
            database.trendRows(qStringToGbkStrict(o.site, QStringLiteral("--site")),
                               qStringToGbkStrict(o.keyword, QStringLiteral("--keyword")), device));
        // No line in the trend means no stored row matched the site, keyword and device, so no
        // chart file is written.
        if (trend.lines.empty())
            throw AppError(
                QStringLiteral("No result is stored for %1 and %2%3")
                    .arg(o.site, o.keyword,
                         device ? QStringLiteral(" on the device %1").arg(deviceKey(*device))
                                : QString()));
        saveRankChartPng(trend, rankChartTitle(o.site, o.keyword), o.chart);
        printOut(QStringLiteral("chart written to %1").arg(o.chart));
        return 0;
    }
    // The destination that ranked goes to spreadsheets; the table on a terminal stays narrow.
    const bool wide = o.csv || !o.xlsx.isEmpty();
    QStringList header = historyTableHeader();
    // The dropped column is the one each row gets its URL for only when wide, so the header and
    // the rows keep the same column count.
    if (!wide)
        header.removeLast();
    QList<QStringList> rows;
    // o.limit and the device filter go to the database query. A null device, from "all", asks for
    // the rows of every device.
    for (const RankDatabase::HistoryRow& row : database.historyRows(o.limit, device)) {
        rows << QStringList{gbkToQString(row.site),
                            gbkToQString(row.keyword),
                            SortQuerySearcherTypeGetText(row.engine),
                            deviceName(row.device),
                            rankText(row.rank),
                            row.day.toString(Qt::ISODate)};
        if (wide)
            rows.back() << row.url;
    }
    if (!o.xlsx.isEmpty()) {
        writeXlsxTable(o.xlsx, QStringLiteral("排名历史"), header, rows, {kHistoryRankColumn});
        printOut(QStringLiteral("%1 rows written to %2").arg(rows.size()).arg(o.xlsx));
    } else {
        printTable(header, rows, o.csv);
    }
    return 0;
}
