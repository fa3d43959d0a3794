#pragma once

#include "store/rankquery.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IniFile;
struct LockWait;
class PageLoader;
class ProxyRotation;
class RankDatabase;
class RankScan;
class StatusSink;

// A run of rank queries as both programs make one: the scan over a page loader, each result
// stored in the history, the report collected and the run's error kept. The window shows what
// it collected, the command line prints each outcome as it comes.
class RankRun : public QObject {
    Q_OBJECT

public:
    // stopRequested: set when the program is closing; the run ends after the page under way.
    RankRun(PageLoader& browser, StatusSink& status, const IniFile& settings, QString programDir,
            bool& stopRequested, RankDatabase& database, QObject* parent = nullptr);
    ~RankRun() override;

    // A window lets a person pass a verification page; elsewhere a block ends the query.
    void setSolveBlocks(bool solve);
    // The loader of the phone pages, asked for as a mobile query starts (null: none, and the
    // mobile queries fail saying so). Without it only desktop queries rank.
    void setMobileLoader(std::function<PageLoader*()> loader);
    // How a finished query's result is written, waiting as wait says while another writer holds
    // the database; returns the rank of the latest earlier day, if any. By default
    // RankDatabase::storeRankWaiting; a batch worker marks the query's claim done with it.
    using Write = std::function<std::optional<int>(
        const RankQuery& query, const QueryResult& result, const LockWait& wait)>;
    void setWrite(Write write);
    // Whether the run's end makes the competitor summaries of the days it changed (by
    // default); a batch worker makes them once, after its last run.
    void setRefreshCompetitors(bool refresh) { m_refreshCompetitors = refresh; }
    // The proxies the pages go through (null: none), and how many more a query tries after
    // one fails it.
    void setProxies(std::shared_ptr<ProxyRotation> proxies, int retries);
    // A batch takes each engine's queries in a shuffled order.
    void setShuffle(bool shuffle);
    // Starts the run and returns at once; finished follows.
    void start(std::vector<RankQuery> queries);
    // Ends the run after the page under way.
    void stop();
    // Ends the run now: the page under way is abandoned.
    void abort();
    // Ends the query whose verification page a person is asked to pass, as blocked.
    void skipVerification();
    // Starts the run and handles events until it has ended; interrupted is looked at while it
    // runs and ends it at once, as abort() does. Returns whether the run was stopped.
    bool exec(std::vector<RankQuery> queries, const std::atomic<bool>* interrupted = nullptr);

    // The report lines of the outcomes so far: ranks, blocks and failures.
    const QString& report() const { return m_report; }
    // A block or a failure is among them.
    bool warns() const { return m_warns; }
    // The error that ended the run (the database's, or a site or keyword it cannot take).
    const QString& error() const { return m_error; }
    // The first failure to keep a page in "temp.txt" or a result list; the ranks stand
    // without them.
    QString fileError() const;

signals:
    void progress(int query, int queries, int page);
    // A pause of milliseconds before the next page has begun.
    void pausing(int milliseconds, bool betweenQueries);
    void queryFinished(const RankOutcome& outcome);
    // A result has just been stored in the history.
    void stored();
    void verificationNeeded(const QString& engineName, Device device);
    void verificationPassed();
    void verificationSkipped();
    void finished(bool stopped);

private:
    void outcome(const RankOutcome& outcome);
    std::optional<int> store(const RankQuery& query, const QueryResult& result);
    // Waits for the database as long as a page may take, saying so once and letting events in.
    LockWait storeWait(bool& waited);
    void end(bool stopped);

    RankDatabase& m_database;
    StatusSink& m_status;
    const IniFile& m_settings;
    Write m_write;
    std::unique_ptr<RankScan> m_scan;
    QString m_report;
    bool m_warns = false;
    QString m_error;
    bool m_refreshCompetitors = true;
};
