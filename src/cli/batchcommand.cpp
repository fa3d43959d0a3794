#include "cli/commands.h"
#include "cli/output.h"
#include "core/datafiles.h"
#include "core/lastrun.h"
#include "modules/browserloader.h"
#include "modules/digest.h"
#include "rank/batchqueries.h"
#include "rank/batchworker.h"
#include "rank/rankproxies.h"
#include "store/batchclaims.h"
#include "store/rankdb.h"
#include "text/apperror.h"
#include "text/inifile.h"

#include <QDate>
#include <csignal>
#include <memory>

namespace {

QString statusLine(const QString& day, const BatchClaims::Status& s) {
    QStringList holders;
    for (const auto& [worker, count] : s.claimedBy)
        holders << QStringLiteral("%1 %2").arg(worker).arg(count);
    return QStringLiteral("%1: done %2, claimed %3%4, blocked %5, to retry %6, failed %7, left %8")
        .arg(day)
        .arg(s.done)
        .arg(s.claimed())
        .arg(holders.isEmpty() ? QString()
                               : QStringLiteral(" (%1)").arg(holders.join(QStringLiteral(", "))))
        .arg(s.blocked)
        .arg(s.retry)
        .arg(s.failed)
        .arg(s.left);
}

// The digest of the day's alerts, when one is due; its outcome on a line of its own on standard
// error. The run's exit code never depends on it. Returns the outcome's text.
QString batchDigest(const Options& o, RankDatabase& database, QDate day,
                    const std::vector<FailedQuery>& failures) {
    if (g_interrupted)
        return {};
    const DigestOutcome outcome = sendRunDigest(database, settingsFile(o), day, failures);
    if (outcome.state != DigestState::NotNeeded)
        printErr(outcome.text);
    return outcome.text;
}

std::vector<FailedQuery> failuresOf(const std::vector<RankOutcome>& outcomes) {
    std::vector<FailedQuery> failures;
    for (const RankOutcome& o : outcomes)
        if (o.result.outcome == Outcome::Blocked || o.result.outcome == Outcome::Failed)
            failures.push_back(
                {{o.site, o.keyword, o.engine, o.device}, o.result.outcome, o.result.reason});
    return failures;
}

// One worker of many: claims the day's batch queries a keyword, engine and device at a time until
// none is left, so that workers on several machines split one batch list.
int runBatchWorker(const Options& o, RunCounts& counts, QString& digest) {
    const IniFile settings = settingsFile(o);
    RankDatabase database(databaseAddress(o));
    ConsoleStatus status(o.verbose);
    // A proxy that cannot be used fails the worker before it claims anything.
    const std::shared_ptr<ProxyRotation> proxies = rankProxies(settings, o.proxies);
    BatchWorker worker(status, settings, o.dir, database, o.worker);
    worker.seed();
    removeExpiredLists(database, settings);
    const std::unique_ptr<PageLoader> browser = createBrowserPage(o.dir + DataFiles::Browser);
    std::unique_ptr<PageLoader> phone;
    worker.setMobileLoader(phoneLoader(o, phone));
    worker.setProxies(proxies, rankProxyRetries(settings));
    const QDate started = database.today();
    int code = 0;
    worker.run(
        *browser,
        [&code, &counts](const RankOutcome& outcome) { printOutcome(outcome, code, &counts); },
        [](const QString& fileError) { printErr(fileError + QLatin1Char('.')); }, &g_interrupted);
    // The worker that finds the day's list worked through sends the digest, with the queries
    // the claims left failed after their tries; the others leave it to that one.
    BatchClaims claims(database, o.worker, 0);
    const BatchClaims::Status day = claims.status();
    if (day.left == 0 && day.blocked == 0 && day.retry == 0 && day.claimed() == 0)
        digest = batchDigest(o, database, started, claims.failedQueries());
    return code;
}

int runWholeBatch(const Options& o, RunCounts& counts, QString& digest) {
    RankDatabase database(databaseAddress(o));
    std::vector<RankQuery> queries = makeBatchQueries(database.batchRows());
    const QDate day = database.today();
    database.close();
    if (queries.empty()) {
        printErr(QStringLiteral("The batch list is empty."));
        return 0;
    }
    // Each query is tried once here: a blocked or failed one failed on every try of the day.
    std::vector<RankOutcome> outcomes;
    const int code = runQueries(o, std::move(queries), true, &counts, &outcomes);
    digest = batchDigest(o, database, day, failuresOf(outcomes));
    database.close();
    return code;
}

// The state file of the run, for a run nobody watched (a schedule's): a file that cannot be
// written is said and leaves the exit code as the queries made it, as "temp.txt" does.
void recordRun(const Options& o, LastRun run, const RunCounts& counts, int code,
               const QString& digest) {
    run.ended = QDateTime::currentDateTime();
    run.digest = digest;
    run.exitCode = code;
    run.ranked = counts.ranked;
    run.notFound = counts.notFound;
    run.blocked = counts.blocked;
    run.failed = counts.failed;
    run.rises = counts.rises;
    run.drops = counts.drops;
    try {
        writeLastRun(o.dir, run);
    } catch (const AppError& e) {
        printErr(e.message() + QLatin1Char('.'));
    }
}

} // namespace

int runBatch(const Options& o) {
    if (!o.args.isEmpty())
        throw UsageError("batch takes no arguments");
    if (o.status) {
        loadEngines(o);
        RankDatabase database(databaseAddress(o));
        BatchClaims claims(database, QString(), 0);
        const BatchClaims::Status all = claims.status();
        printOut(statusLine(database.today().toString(Qt::ISODate), all));
        // A list with phone queries says each device's progress beneath.
        if (all.devices != std::vector<Device>{Device::Pc})
            for (const Device device : all.devices)
                printOut(
                    statusLine(QStringLiteral("  ") + deviceKey(device), claims.status(device)));
        return 0;
    }
    LastRun run;
    run.started = QDateTime::currentDateTime();
    run.worker = o.worker;
    RunCounts counts;
    QString digest;
    int code = 1;
    try {
        loadEngines(o);
        code = o.worker.isEmpty() ? runWholeBatch(o, counts, digest)
                                  : runBatchWorker(o, counts, digest);
    } catch (const std::exception& e) {
        recordRun(o, run, counts, dynamic_cast<const UsageError*>(&e) ? 2 : 1, digest);
        throw;
    }
    // The caller turns a stop into 128 + the signal; the file says so now.
    const int said = g_interrupted && code != 1
                         ? 128 + (g_interruptSignal != 0 ? g_interruptSignal.load() : SIGINT)
                         : code;
    recordRun(o, run, counts, said, digest);
    return code;
}
