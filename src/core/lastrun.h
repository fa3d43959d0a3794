#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The last batch run of a data folder, as the command line's batch leaves it in "LastRun.json":
// a scheduled run has no terminal, so the window and `schedule show` read its result here.
struct LastRun {
    QDateTime started;
    QDateTime ended;
    int exitCode = 0;
    int ranked = 0;
    int notFound = 0;
    int blocked = 0;
    int failed = 0;
    int rises = 0; // ranks up, and down, against the latest earlier day stored
    int drops = 0;
    QString worker; // the worker's name of a shared batch, empty for a batch of its own
    QString digest; // one status line of what was sent on after the run, empty when nothing

    bool operator==(const LastRun&) const = default;
};

// Writes the folder's state file whole (replaceFileAtomically); AppError when it cannot.
void writeLastRun(const QString& dataFolder, const LastRun& run);
// The folder's last run; nullopt when none was written yet. AppError for a file that cannot be
// read or is not one of these.
std::optional<LastRun> readLastRun(const QString& dataFolder);

// "2026-12-13 06:15 至 06:41, 退出码 0: 排名 40, 未找到 8, 被拦截 1, 失败 0".
QString lastRunSummary(const LastRun& run);
