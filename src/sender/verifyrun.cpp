/*
 * Rebuilds the job list of an earlier run from its log and hands it to a send run that only
 * fetches and checks the pages again. LoggedJobs maps each logged URL back to the template line
 * and site that give it today, and then deals the jobs out one at a time, under a lock, to the
 * run's workers. startVerifyRun takes the folder lock before it builds the run, then passes the
 * lock to the run to hold.
 */
#include "sender/verifyrun.h"

#include "core/datafiles.h"
#include "core/settingkeys.h"
#include "sender/folderlock.h"
#include "sender/sendrun.h"
#include "text/datafile.h"

#include <unordered_map>

LoggedJobs::LoggedJobs(const QString& logPath, TextList templateLines, const TextList& sites)
    : m_lines(std::move(templateLines)) {
    const FileLines log = readFileLines(readDataFile(logPath));
    // Every URL today's lists give, with the first template and site that give it.
    std::unordered_map<Text, std::pair<int, size_t>> filled;
    for (size_t i = 0; i < m_lines.size(); ++i)
        for (size_t s = 0; s < sites.size(); ++s)
            if (Text url = jobFor(m_lines[i], sites[s]); !url.empty())
                filled.try_emplace(std::move(url), static_cast<int>(i), s);
    for (const Text& entry : log.lines) {
        // A line without a tab is taken whole as the URL, since find gives npos and substr then
        // takes everything.
        const Text url = entry.substr(0, entry.find('\t'));
        if (url.empty())
            continue;
        const auto found = filled.find(url);
        if (found == filled.end()) {
            ++m_unmatched;
            // Line -1 with an empty site marks the job as belonging to no template.
            m_jobs.push_back({url, -1, {}});
        } else {
            const auto [line, site] = found->second;
            m_jobs.push_back({url, line, sites[site]});
        }
    }
}

Text LoggedJobs::nextJob(int& line, Text& site) {
    std::lock_guard lock(m_lock);
    // An empty URL tells the worker the list is used up; line and site are then left as they were.
    if (m_next >= m_jobs.size())
        return {};
    const Job& job = m_jobs[m_next++];
    line = job.line;
    site = job.site;
    return job.url;
}

std::unique_ptr<SendRun> startVerifyRun(const QString& programDir, LoggedJobs& jobs,
                                        StatusSink& status, const FetchOptions& options,
                                        int workers, std::shared_ptr<ProxyRotation> proxies) {
    // The lock is taken before the run exists, so when take throws no run is started.
    std::unique_ptr<FolderLock> lock = FolderLock::take(programDir);
    // Reading the pages is the point of the check, whatever a send run reads of them.
    FetchOptions reading = options;
    // Zero or a negative value both fall back to the setting's default.
    if (reading.verifyBytes <= 0)
        reading.verifyBytes = Settings::VerifyBytes.defaultValue;
    auto run = std::make_unique<SendRun>(jobs, status, QString(), reading, workers, nullptr,
                                         programDir + DataFiles::VerifyReport,
                                         SendProxies{std::move(proxies), QString()});
    run->holdUntilEnd(std::move(lock));
    return run;
}
