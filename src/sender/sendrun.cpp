#include "sender/sendrun.h"

#include "core/proxies.h"
#include "core/statussink.h"
#include "sender/dispenser.h"
#include "sender/linkproof.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/linewriter.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace {

// Every proxy set aside: a job waits for the first to come back when that is this near, and
// fails at once otherwise rather than hold the run for a cool-down of minutes.
constexpr std::chrono::milliseconds kLongestProxyWait{3000};
constexpr std::chrono::milliseconds kProxyWaitStep{50};

// The local time as H:mm:ss, without Qt's locale and formatting machinery on every line.
std::string clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace

THttpThread::THttpThread(SendRun& run) : Window(run), m_tallies(run.m_report.tallies.size()) {
    ResetClient();
    m_thread = std::thread([this] { this->run(); });
}

THttpThread::~THttpThread() {
    if (m_thread.joinable())
        m_thread.join();
}

void THttpThread::ResetClient() {
    Http = std::make_unique<HttpClient>(Window.m_options);
}

void THttpThread::run() {
    try {
        int line = -1;
        Text site;
        auto next = [&] { return Window.m_abort ? Text() : Window.m_jobs.nextJob(line, site); };
        const std::int64_t verifyBytes = Window.m_options.verifyBytes;
        for (Text job = next(); !job.empty(); job = next()) {
            Window.m_status.SetStatusText(job);
            LinkProof* proof = nullptr;
            if (verifyBytes > 0) {
                if (!m_forms || site != m_formsSite) {
                    m_forms = std::make_unique<SiteForms>(site);
                    m_formsSite = site;
                }
                if (m_proof)
                    m_proof->start(*m_forms, verifyBytes);
                else
                    m_proof = std::make_unique<LinkProof>(*m_forms, verifyBytes);
                proof = m_proof.get();
            }
            FetchResult result = fetchJob(job, proof);
            // A success counts once its line is in the log; a line that cannot be written ends
            // the run, which then says why, and the job counts nowhere.
            if (result.ok && Window.m_logged && !Window.m_log.append(job + "\t" + clockText())) {
                Window.m_abort = true;
                result = {false, FetchFailure::Aborted, result.status};
            }
            if (result.ok)
                ++Window.m_succeeded;
            if (result.failure != FetchFailure::Aborted && line >= 0 &&
                static_cast<size_t>(line) < m_tallies.size())
                m_tallies[static_cast<size_t>(line)].add(result, proof);
            ++Window.m_done;
            ResetClient();
        }
    } catch (...) {
        // An unexpected failure ends this worker quietly; it still counts as ended below.
    }
    Http.reset();
    Window.workerEnded(m_tallies);
}

std::optional<size_t> THttpThread::nextProxy() {
    ProxyRotation& proxies = *Window.m_proxies.rotation;
    for (;;) {
        if (Window.m_abort)
            return std::nullopt;
        if (const std::optional<size_t> i = proxies.next())
            return i;
        const std::chrono::milliseconds wait = proxies.waitForNext();
        if (wait > kLongestProxyWait)
            return std::nullopt;
        std::this_thread::sleep_for(std::min(wait, kProxyWaitStep));
    }
}

FetchResult THttpThread::fetchJob(const Text& job, LinkProof* proof) {
    if (!Window.m_proxies.rotation)
        return Http->fetch(job, proof);
    ProxyRotation& proxies = *Window.m_proxies.rotation;
    FetchResult result{false, FetchFailure::NoProxy, 0};
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<size_t> i = nextProxy();
        if (!i)
            return Window.m_abort ? FetchResult{false, FetchFailure::Aborted, 0}
                                  : FetchResult{false, FetchFailure::NoProxy, 0};
        result = Http->fetch(job, proof, &proxies.at(*i));
        if (result.failure == FetchFailure::Aborted)
            return result;
        const QString reason =
            result.ok ? QString() : fetchFailureText(result.failure, result.status);
        proxies.count(*i, !result.ok, reason);
        if (!isProxyFailure(result.failure))
            return result;
        proxies.setAside(*i, reason);
        Window.m_status.SetStatusText(qStringToGbk(proxies.setAsideLine(*i)));
    }
    return result;
}

SendRun::SendRun(JobSource& jobs, StatusSink& status, QString logPath, FetchOptions options,
                 int workerCount, QObject* parent, QString reportPath, SendProxies proxies)
    : QObject(parent), m_jobs(jobs), m_status(status), m_logPath(std::move(logPath)),
      m_reportPath(std::move(reportPath)), m_logged(!m_logPath.isEmpty()), m_log(m_logPath),
      m_options(std::move(options)), m_proxies(std::move(proxies)) {
    m_options.abort = &m_abort;
    m_report.lines = jobs.lines();
    m_report.verified = m_options.verifyBytes > 0;
    m_report.tallies.resize(m_report.lines.size());
    // Counted in full before the first starts, so an early finisher cannot look like the last.
    m_live = workerCount;
    m_ended = workerCount <= 0;
    Workers.reserve(static_cast<size_t>(workerCount));
    try {
        for (int i = 0; i < workerCount; ++i)
            Workers.push_back(std::make_unique<THttpThread>(*this));
    } catch (...) {
        // No thread to be had: the workers made so far end, and nobody waits for the rest.
        m_abort = true;
        m_live -= workerCount - static_cast<int>(Workers.size());
        Workers.clear();
        throw;
    }
}

SendRun::~SendRun() {
    abort();
    Workers.clear(); // joins every worker
}

void SendRun::abort() {
    m_stopRequested = true;
    m_abort = true;
}

SendEnd SendRun::end() const {
    std::lock_guard lock(m_reportLock);
    return m_end;
}

SendReport SendRun::report() const {
    std::lock_guard lock(m_reportLock);
    return m_report;
}

QString SendRun::error() const {
    QString logError = m_log.error();
    if (!logError.isEmpty())
        return logError;
    std::lock_guard lock(m_reportLock);
    return m_reportError;
}

void SendRun::workerEnded(const std::vector<TemplateTally>& tallies) {
    {
        std::lock_guard lock(m_reportLock);
        for (size_t i = 0; i < tallies.size() && i < m_report.tallies.size(); ++i)
            m_report.tallies[i].merge(tallies[i]);
    }
    if (m_live.fetch_sub(1) == 1) {
        // Read before the report's lock: FileLock is never taken under it.
        const bool logFailed = !m_log.error().isEmpty();
        SendEnd end = SendEnd::Finished;
        {
            std::lock_guard lock(m_reportLock);
            // The rotation's lock is a leaf: taken here under the report's, never the other
            // way round.
            if (m_proxies.rotation) {
                const std::vector<ProxyRotation::Tally> tallies = m_proxies.rotation->tallies();
                m_report.proxies.clear();
                for (size_t i = 0; i < tallies.size(); ++i)
                    m_report.proxies.push_back({m_proxies.rotation->at(i).name(), tallies[i].jobs,
                                                tallies[i].failures, tallies[i].setAside,
                                                tallies[i].lastError});
            }
            auto write = [this](const QString& path, const auto& writer) {
                if (path.isEmpty() || !m_reportError.isEmpty())
                    return;
                try {
                    writer(path);
                } catch (const AppError& e) {
                    m_reportError = e.message();
                } catch (...) {
                    m_reportError = QStringLiteral("Cannot create file %1").arg(path);
                }
            };
            write(m_reportPath, [this](const QString& path) { writeSendReport(path, m_report); });
            if (m_proxies.rotation)
                write(m_proxies.reportPath,
                      [this](const QString& path) { writeProxyReport(path, m_report.proxies); });
            // A stop asked for after the last worker ended changes nothing any more.
            if (logFailed || !m_reportError.isEmpty())
                m_end = SendEnd::Failed;
            else if (m_stopRequested)
                m_end = SendEnd::Stopped;
            end = m_end;
        }
        m_ended = true;
        m_status.SetStatusText(end == SendEnd::Finished ? Text(kGbkDone)
                                                        : qStringToGbk(sendEndWord(end)));
        emit finished();
    }
}
