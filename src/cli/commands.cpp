/*
 * Holds what the commands share: the interrupt flags, the program folder's settings, database
 * address and engines, and the step from a query's outcome to its printed line, counts and exit
 * code. runQueries joins these parts: it checks the database and proxies before any page loads,
 * builds a RankRun over the program folder's browser, and feeds each finished query through
 * printOutcome. The phone browser is made lazily into a pointer the caller owns. A run's own error
 * is thrown only after all its outcomes are printed.
 */
#include "cli/commands.h"

#include "cli/output.h"
#include "core/datafiles.h"
#include "core/settingkeys.h"
#include "modules/browserloader.h"
#include "rank/engines.h"
#include "rank/rankproxies.h"
#include "rank/rankrun.h"
#include "rank/reportlines.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "text/apperror.h"
#include "text/inifile.h"

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_interruptSignal{0};

IniFile settingsFile(const Options& o) {
    return IniFile(o.dir + DataFiles::Settings);
}

DatabaseAddress databaseAddress(const Options& o) {
    return rankDatabaseAddress(o.dir, settingsFile(o), o.db);
}

void loadEngines(const Options& o) {
    setCurrentEngineProfiles(loadEngineProfiles(settingsFile(o)));
}

// "all" in any case, or the other word accepted beside it, gives -1; a known name gives its
// number; any other name throws, listing the keys of the loaded engine profiles.
int engineIndex(const QString& name) {
    if (name.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 ||
        name == QStringLiteral("全部"))
        return -1;
    if (const int engine = findEngine(name); engine >= 0)
        return engine;
    QStringList keys;
    for (const EngineProfile& engine : currentEngineProfiles())
        keys << QString::fromStdString(engine.key);
    throw AppError(QStringLiteral("Unknown engine \"%1\" (%2 or all)")
                       .arg(name, keys.join(QStringLiteral(", "))));
}

// Example: code 0 then Blocked gives 3, code 4 then Blocked stays 4, and code 3 then Failed gives
// 4; Ranked and NotFound leave the code as it was.
int exitCode(Outcome outcome, int code) {
    if (outcome == Outcome::Failed)
        return 4;
    if (outcome == Outcome::Blocked && code != 4)
        return 3;
    return code;
}

void printOutcome(const RankOutcome& outcome, int& code, RunCounts* counts) {
    // A stopped query prints nothing and changes neither the code nor the counts.
    if (outcome.result.outcome == Outcome::Stopped)
        return;
    printOut(outcomeLine(outcome));
    code = exitCode(outcome.result.outcome, code);
    if (!counts)
        return;
    // Rises and drops count only results that were stored; a move of 0 counts as neither.
    if (outcome.result.stored) {
        const int move = rankMove(outcome.result.rank, outcome.result.previous);
        counts->rises += move > 0 ? 1 : 0;
        counts->drops += move < 0 ? 1 : 0;
    }
    switch (outcome.result.outcome) {
    case Outcome::Ranked:
        ++counts->ranked;
        break;
    case Outcome::NotFound:
        ++counts->notFound;
        break;
    case Outcome::Blocked:
        ++counts->blocked;
        break;
    case Outcome::Failed:
        ++counts->failed;
        break;
    case Outcome::Stopped:
        break;
    }
}

std::function<PageLoader*()> phoneLoader(const Options& o, std::unique_ptr<PageLoader>& phone) {
    // o and phone are captured by reference, so both must outlive every call of the returned
    // function; the first call starts the phone browser and later calls return that same one.
    return [&phone, &o]() -> PageLoader* {
        if (!phone) {
            DeviceLook look;
            look.phone = true;
            phone = createBrowserPage(o.dir + DataFiles::Browser, look);
        }
        return phone.get();
    };
}

void removeExpiredLists(RankDatabase& database, const IniFile& settings) {
    try {
        ResultLists(database).removeExpired(settings);
    } catch (const AppError& e) {
        // The run stores its own lists all the same; the old ones go at a later start.
        printErr(QStringLiteral("Old result lists were not removed: %1.").arg(e.message()));
    }
}

int runQueries(const Options& o, std::vector<RankQuery> queries, bool batch, RunCounts* counts,
               std::vector<RankOutcome>* outcomes) {
    RankDatabase database(databaseAddress(o));
    // A database that cannot take the results fails the command before any page is loaded.
    database.connection();
    const IniFile settings = settingsFile(o);
    // A proxy that cannot be used fails the command before any page goes out unproxied.
    const std::shared_ptr<ProxyRotation> proxies = rankProxies(settings, o.proxies);
    removeExpiredLists(database, settings);
    const std::unique_ptr<PageLoader> browser = createBrowserPage(o.dir + DataFiles::Browser);
    ConsoleStatus status(o.verbose);
    bool stopRequested = false;
    // Outlives the run that uses it.
    std::unique_ptr<PageLoader> phone;
    RankRun run(*browser, status, settings, o.dir, stopRequested, database);
    run.setMobileLoader(phoneLoader(o, phone));
    run.setProxies(proxies, rankProxyRetries(settings));
    run.setShuffle(batch && Settings::ShuffleBatch.read(settings));
    int code = 0;
    // code is captured by reference and returned after exec, so it holds the exit code of the
    // queries that finished by then.
    QObject::connect(&run, &RankRun::queryFinished,
                     [&code, counts, outcomes](const RankOutcome& outcome) {
                         printOutcome(outcome, code, counts);
                         if (outcomes != nullptr)
                             outcomes->push_back(outcome);
                     });
    run.exec(std::move(queries), &g_interrupted);
    // The ranks stand without the copy of the pages: said once, not counted as a failure.
    if (!run.fileError().isEmpty())
        printErr(run.fileError() + QLatin1Char('.'));
    // Thrown after the finished queries' lines and counts are out, so those stay printed even when
    // the run fails.
    if (!run.error().isEmpty())
        throw AppError(run.error());
    return code;
}
