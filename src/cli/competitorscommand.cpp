/*
 * Lists the hosts seen in stored result lists for a site over a window of recent days that ends on
 * the database's today. Each host gets one row with its keyword count, average and best position,
 * days and times seen, and its keywords. Rows go out through printTable as an aligned table or as
 * CSV, and an empty result is also reported in words.
 */
#include "cli/commands.h"
#include "cli/output.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "text/codepage.h"
#include "text/csvtext.h"

namespace {

constexpr int kDefaultDays = 30;

} // namespace

int runCompetitors(const Options& o) {
    if (!o.args.isEmpty())
        throw UsageError("competitors takes no arguments");
    // The history keeps the site as a scan trims it.
    const QString site = o.site.trimmed();
    if (site.isEmpty())
        throw UsageError("competitors needs --site");
    // The window includes both ends. With 30 days and today the 31st, the start is
    // to.addDays(-29), the 2nd, so exactly 30 calendar days are covered.
    const int days = o.days.value_or(kDefaultDays);
    RankDatabase database(databaseAddress(o));
    const QDate to = database.today();
    const std::vector<Competitor> found = ResultLists(database).competitors(
        qStringToGbkStrict(site, QStringLiteral("--site")), to.addDays(1 - days), to);
    const QStringList header = {QStringLiteral("网站"),     QStringLiteral("关键词数"),
                                QStringLiteral("平均位置"), QStringLiteral("最好位置"),
                                QStringLiteral("天数"),     QStringLiteral("次数"),
                                QStringLiteral("关键词")};
    QList<QStringList> rows;
    for (const Competitor& c : found)
        rows << QStringList{c.host,
                            QString::number(c.keywords),
                            QString::number(c.average, 'f', 1),
                            QString::number(c.best),
                            QString::number(c.days),
                            QString::number(c.times),
                            c.keywordList.join(QStringLiteral("、"))};
    const QString none = QStringLiteral("No competitor was found above %1 in the last %2 days "
                                        "(result lists are kept only for engines read by their "
                                        "recipe)")
                             .arg(site)
                             .arg(days);
    // For a person an empty table would be a bare header, so only the words are printed, on
    // standard output. CSV still gets its header below.
    if (rows.isEmpty() && !o.csv) {
        printOut(none + QLatin1Char('.'));
        return 0;
    }
    printTable(header, rows, o.csv);
    // A script reads the header alone as no rows; the words go to standard error.
    if (rows.isEmpty())
        printErr(none + QLatin1Char('.'));
    return 0;
}
