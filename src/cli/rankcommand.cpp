#include "cli/commands.h"
#include "rank/batchqueries.h"
#include "rank/engines.h"
#include "text/codepage.h"

int runRank(const Options& o) {
    if (o.args.size() != 2)
        throw UsageError("rank needs SITE and KEYWORD");
    // An empty one would load every page and store a row without it.
    if (o.args[0].trimmed().isEmpty())
        throw UsageError("the site is empty");
    if (o.args[1].trimmed().isEmpty())
        throw UsageError("the keyword is empty");
    const bool both = o.device.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
    const std::optional<Device> device = parseDevice(o.device);
    if (!both && !device)
        throw UsageError(QStringLiteral("unknown device \"%1\" (pc, mobile or all)")
                             .arg(o.device)
                             .toStdString());
    loadEngines(o);
    const int engine = engineIndex(o.engine);
    std::vector<RankDatabase::BatchRow> rows{
        {0, qStringToGbkStrict(o.args[0], QStringLiteral("The site")),
         qStringToGbkStrict(o.args[1], QStringLiteral("The keyword")),
         engine < 0 ? 0 : engine + 1}};
    std::vector<RankQuery> queries;
    for (RankQuery q : makeBatchQueries(rows)) {
        const EngineProfile& profile = currentEngineProfiles()[static_cast<size_t>(q.engine)];
        if (both || device == Device::Pc)
            queries.push_back(q);
        // "all" engines on the phone are the engines that have a phone page; one engine asked
        // for by name fails saying what to add.
        if ((both || device == Device::Mobile) && (engine >= 0 || hasMobile(profile))) {
            q.device = Device::Mobile;
            queries.push_back(q);
        }
    }
    return runQueries(o, std::move(queries));
}
