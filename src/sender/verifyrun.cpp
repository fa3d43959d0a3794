#include "sender/verifyrun.h"

#include "core/datafiles.h"
#include "core/settingkeys.h"
#include "sender/folderlock.h"
#include "sender/sendrun.h"
#include "sender/sitekind.h"
#include "text/datafile.h"

#include <QHash>

LoggedJobs::LoggedJobs(const QString& logPath, TextList templateLines, const TextList& sites)
    : m_lines(std::move(templateLines)) {
    const FileLines log = readFileLines(readDataFile(logPath));
    // Every URL today's lists give, with the first template and site that give it.
    QHash<QByteArray, std::pair<int, size_t>> filled;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Text& line = m_lines[i];
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;
        for (size_t s = 0; s < sites.size(); ++s) {
            if (line[0] - '0' < SiteKind(sites[s]))
                continue;
            const Text url = fillTemplate(std::string_view(line).substr(1), sites[s]);
            if (!url.empty())
                filled.insert(QByteArray::fromStdString(url), {static_cast<int>(i), s});
        }
    }
    for (const Text& entry : log.lines) {
        const Text url = entry.substr(0, entry.find('\t'));
        if (url.empty())
            continue;
        const auto found = filled.constFind(QByteArray::fromStdString(url));
        if (found == filled.constEnd()) {
            ++m_unmatched;
            m_jobs.push_back({url, -1, {}});
        } else {
            m_jobs.push_back({url, found->first, sites[found->second]});
        }
    }
}

Text LoggedJobs::nextJob(int& line, Text& site) {
    std::lock_guard lock(m_lock);
    if (m_next >= m_jobs.size())
        return {};
    const Job& job = m_jobs[m_next++];
    line = job.line;
    site = job.site;
    return job.url;
}

std::unique_ptr<SendRun> startVerifyRun(const QString& programDir, LoggedJobs& jobs,
                                        StatusSink& status, const FetchOptions& options,
                                        int workers) {
    std::unique_ptr<FolderLock> lock = FolderLock::take(programDir);
    // Reading the pages is the point of the check, whatever a send run reads of them.
    FetchOptions reading = options;
    if (reading.verifyBytes <= 0)
        reading.verifyBytes = Settings::VerifyBytes.defaultValue;
    auto run = std::make_unique<SendRun>(jobs, status, QString(), reading, workers, nullptr,
                                         programDir + DataFiles::VerifyReport);
    run->holdUntilEnd(std::move(lock));
    return run;
}
