#pragma once

#include "sender/dispenser.h"
#include "sender/httpfetch.h"

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

class ProxyRotation;
class SendRun;
class StatusSink;

// The jobs of an earlier run's log ("SendLog.txt": a URL, a tab and a time per line), each
// with the template line and the site it was filled from, found by filling every template with
// every site the lists hold now. A URL logged twice (two passes) is checked twice.
class LoggedJobs : public JobSource {
public:
    // Throws AppError when the log cannot be read (readDataFile says why).
    LoggedJobs(const QString& logPath, TextList templateLines, const TextList& sites);

    Text nextJob(int& line, Text& site) override;
    TextList lines() override { return m_lines; }

    long long jobCount() const { return static_cast<long long>(m_jobs.size()); }
    // Lines of the log that no template of today's lists gives: checked, but counted under no
    // template.
    long long unmatched() const { return m_unmatched; }

private:
    struct Job {
        Text url;
        int line = -1;
        Text site;
    };
    TextList m_lines;
    std::vector<Job> m_jobs;
    long long m_unmatched = 0;
    std::mutex m_lock;
    size_t m_next = 0;
};

// Starts the check of the last send run's successes: each URL of "SendLog.txt" fetched again by
// the send workers, its page read for its proof (VerifyBytes of it, or the default when that is
// 0), the account written to "VerifyReport.csv"; nothing is logged. Locks the folder as a send
// run does (AppError when another run holds it). Through proxies as a send run goes; their
// account is in the run's report only.
std::unique_ptr<SendRun> startVerifyRun(const QString& programDir, LoggedJobs& jobs,
                                        StatusSink& status, const FetchOptions& options,
                                        int workers,
                                        std::shared_ptr<ProxyRotation> proxies = nullptr);
