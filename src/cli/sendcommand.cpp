#include "cli/commands.h"
#include "cli/output.h"
#include "core/datafiles.h"
#include "core/proxies.h"
#include "core/settingkeys.h"
#include "sender/dispenser.h"
#include "sender/fetchsettings.h"
#include "sender/sendreport.h"
#include "sender/sendrun.h"
#include "sender/sitelist.h"
#include "sender/startrun.h"
#include "sender/templatecheck.h"
#include "sender/verifyrun.h"
#include "text/apperror.h"
#include "text/inifile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Waits for a run to end: Ctrl+C stops it, and a terminal shows the progress meanwhile.
void waitForRun(SendRun& run, long long total, bool verbose) {
    QEventLoop loop;
    QObject::connect(&run, &SendRun::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const bool progress = isatty(STDERR_FILENO) && !verbose;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (g_interrupted)
            run.abort();
        if (progress)
            // Back to the line's start, the text, then the rest of the line cleared.
            std::fprintf(
                stderr, "\r%s\033[K",
                sendProgressText(run.jobsDone(), total, elapsed.elapsed()).toUtf8().constData());
        if (run.isFinished())
            loop.quit();
    });
    tick.start(100);
    if (!run.isFinished())
        loop.exec();
    if (progress)
        std::fprintf(stderr, "\n");
}

// What a finished run says: its counts, its summary, and an error that ends it (exit 1).
int reportRun(std::unique_ptr<SendRun> run, const char* what) {
    const int fetched = run->jobsDone();
    const int succeeded = run->jobsSucceeded();
    const SendReport report = run->report();
    const SendEnd end = run->end();
    const QString runError = run->error();
    run.reset();
    printOut(QStringLiteral("%1 %2 URLs, %3 succeeded")
                 .arg(QLatin1String(what))
                 .arg(fetched)
                 .arg(succeeded));
    printOut(sendSummary(report, end));
    if (!report.proxies.empty()) {
        QList<QStringList> rows;
        for (const ProxyTally& p : report.proxies)
            rows << QStringList{p.proxy, QString::number(p.jobs), QString::number(p.failures),
                                QString::number(p.setAside), p.lastError};
        printOut(
            alignedTable({QStringLiteral("代理"), QStringLiteral("任务"), QStringLiteral("失败"),
                          QStringLiteral("搁置"), QStringLiteral("最后的错误")},
                         rows));
    }
    if (!runError.isEmpty()) {
        printErr(runError + QLatin1Char('.'));
        return 1;
    }
    return 0;
}

// send --verify: the last run's logged URLs fetched again, their pages read for their proof.
int runVerify(const Options& o, const IniFile& settings, int threads) {
    std::shared_ptr<ProxyRotation> proxies = sendProxies(settings, o.proxies);
    SiteList sites;
    Dispenser dispenser(sites, [] { return 1; });
    if (const QString nothing = loadSendLists(o.dir, sites, dispenser); !nothing.isEmpty())
        throw AppError(nothing);
    // The run filled its templates with the sites as it tidied them.
    sites.TidySiteList();
    const QString logPath = o.dir + DataFiles::SendLog;
    if (!QFile::exists(logPath))
        throw AppError(QStringLiteral("Nothing to verify: %1 is missing (no send run has logged "
                                      "a success yet)")
                           .arg(logPath));
    LoggedJobs jobs(logPath, dispenser.lines(), sites.entries());
    if (jobs.jobCount() == 0)
        throw AppError(QStringLiteral("Nothing to verify: %1 holds no URL").arg(logPath));
    ConsoleStatus status(o.verbose);
    FetchOptions options;
    readFetchSettings(settings, options);
    std::unique_ptr<SendRun> run =
        startVerifyRun(o.dir, jobs, status, options, threads, std::move(proxies));
    waitForRun(*run, jobs.jobCount(), o.verbose);
    if (jobs.unmatched() > 0)
        printOut(QStringLiteral("%1 logged URLs come from no template of today's SL.txt and "
                                "Url.txt: fetched, counted under no template")
                     .arg(jobs.unmatched()));
    return reportRun(std::move(run), "verified");
}

} // namespace

int runSend(const Options& o) {
    if (!o.args.isEmpty())
        throw UsageError("send takes no arguments");
    IniFile settings = settingsFile(o);
    if (o.verify)
        return runVerify(
            o, settings,
            Settings::ThreadCount.clamp(o.threads.value_or(Settings::ThreadCount.read(settings))));
    // As the window's spin edits do: stored values brought into their ranges, then saved.
    const int threads =
        Settings::ThreadCount.clamp(o.threads.value_or(Settings::ThreadCount.read(settings)));
    const int passes =
        Settings::SendCount.clamp(o.passes.value_or(Settings::SendCount.read(settings)));
    // A proxy that is no proxy, or lacks its password, ends the command before anything is
    // touched.
    std::shared_ptr<ProxyRotation> proxies = sendProxies(settings, o.proxies);
    Settings::ThreadCount.write(settings, threads);
    Settings::SendCount.write(settings, passes);

    // A list that cannot be read, or nothing to send, ends the command before any work and
    // leaves the last run's log and report: a run over an empty list would end "完成" and look
    // like success.
    SiteList sites;
    Dispenser dispenser(sites, [passes] { return passes; });
    if (const QString nothing = loadSendLists(o.dir, sites, dispenser); !nothing.isEmpty())
        throw AppError(nothing);
    ConsoleStatus status(o.verbose);
    FetchOptions options;
    readFetchSettings(settings, options);
    std::unique_ptr<SendRun> run =
        startSendRun(o.dir, sites, dispenser, status, options, threads, std::move(proxies));
    waitForRun(*run, dispenser.jobCount(), o.verbose);
    return reportRun(std::move(run), "fetched");
}
