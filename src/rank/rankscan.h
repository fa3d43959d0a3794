#pragma once

#include "rank/engines.h"
#include "rank/pageloader.h"
#include "store/rankquery.h"
#include "store/resultlists.h"
#include "text/text.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class IniFile;
class ProxyRotation;
class StatusSink;

// The rank of the first result piece that mentions searchKey on a page found to mention it
// (page counts from 1), or 0 when no piece does. lowerHtml is the lower-cased page.
int rankOnPage(const Text& lowerHtml, const Text& searchKey, const EngineProfile& profile,
               int page);

// A run of rank queries, driven by the browser's answers and timers on the UI thread: load a
// result page, read it, pause, load the next. Nothing waits on the thread, so the window goes
// on while a run is under way. Queries that ask one engine for one keyword are scanned
// together: each result page is loaded once and ranks every one of their sites.
class RankScan : public QObject {
    Q_OBJECT

public:
    // Called for results only (Ranked, NotFound), and only when storing is on; a database
    // error (AppError) fails that query, and the run goes on.
    // Returns the rank stored on the latest earlier day, if any.
    // The query comes trimmed, with its engine and device.
    using Store =
        std::function<std::optional<int>(const RankQuery& query, const QueryResult& result)>;
    // The loader of the phone pages, asked for as a mobile query starts; null when there is
    // none, or AppError when none can be made: the mobile query then fails with the reason.
    using MobileLoader = std::function<PageLoader*()>;
    // Keeps the result list a finished scan saw (when storing is on and the engine's recipe
    // read destinations); AppError is said as fileError() is, the ranks stand.
    using ListStore =
        std::function<void(const ListKey& key, const std::vector<ListedResult>& results)>;

    // stopRequested: set when the main window closes; the run ends after the page under way.
    // browser loads the desktop pages.
    RankScan(PageLoader& browser, StatusSink& status, const IniFile& settings, QString programDir,
             bool& stopRequested, Store store, QObject* parent = nullptr);
    ~RankScan() override;

    // Starts the run and returns at once.
    void start(std::vector<RankQuery> queries);
    // Ends the run after the page under way: the queries scanned then are stopped and nothing
    // of them is stored.
    void stop();
    // Ends the run now, as a signal to the program must: the page under way is abandoned, and
    // the queries scanned then are stopped, nothing of them stored.
    void abort();
    // The person gives up on the verification page the scan waits at: its query ends as
    // blocked and the run goes on. Nothing happens when the scan waits for none.
    void skipVerification(const QString& reason);
    // A window lets a person pass a verification page in a view of the browser: the scan
    // then waits for that, with no time limit, instead of ending the query as blocked.
    void setSolveBlocks(bool solve) { m_solveBlocks = solve; }
    // Where the phone pages load: a browser that shows itself as a phone (its own profile,
    // user agent and width). Without one, every mobile query fails, saying so. It must outlive
    // the scan.
    void setMobileLoader(MobileLoader loader) { m_mobileLoader = std::move(loader); }
    void setListStore(ListStore store) { m_listStore = std::move(store); }
    // The proxies the pages go through, one a query in turn; null or empty: none. A proxy that
    // fails, or whose page is a verification page, is set aside and the query starts again
    // through the next, as often as retries allows.
    void setProxies(std::shared_ptr<ProxyRotation> proxies, int retries);
    // Takes the queries of each engine in a shuffled order (a batch), not in the order given;
    // the outcomes still come in the order given.
    void setShuffle(bool shuffle) { m_shuffle = shuffle; }
    // Draws a pause between lowest and highest, both in milliseconds; a test makes it tell.
    using DrawPause = std::function<int(int lowest, int highest)>;
    void setDrawPause(DrawPause draw) { m_drawPause = std::move(draw); }
    // Forgets when each engine was last asked: the program's next query to it waits for nothing.
    static void forgetEnginePace();
    // The first failure of the run to keep what it saw beside the ranks (a page in "temp.txt",
    // a result list), naming what and why; empty while none. The run goes on: no rank depends
    // on either.
    const QString& fileError() const { return m_fileError; }

    void ShowPageStatus(int page);

signals:
    // A result page is about to load: the scan's first query (from 1), of how many, and page.
    void progress(int query, int queries, int page);
    // A pause of milliseconds has begun before the next page (betweenQueries: before the next
    // query's first page, to the same engine).
    void pausing(int milliseconds, bool betweenQueries);
    // Each query's outcome, in query order.
    void queryFinished(const RankOutcome& outcome);
    // The page under way is a verification page that a person can pass in the browser (the
    // phone's for Mobile); the scan waits until the page has left it.
    void verificationNeeded(const QString& engineName, Device device);
    void verificationPassed();
    // The wait for a person ended without the page being passed (skipped, or waited too long).
    void verificationSkipped();
    // Settings the scan cannot use, or a site or keyword too long for the database, ended the
    // run before any page was loaded; finished follows.
    void error(const QString& message);
    // The run has ended; stopped: by stop() or the window's closing.
    void finished(bool stopped);

private:
    struct Member;
    struct Scan;

    // Refuses a run whose results the database could not take, or starts its first query.
    void begin();
    // Starts the next query (with the queries that share its keyword, engine and device) at
    // page 1, or ends the run when none is left.
    void QueryRank();
    // What the scan under way needs before its first page: its settings, profile and loader.
    // Returns why it cannot run, or nothing; throws AppError for settings it cannot use.
    QString prepare(Scan& s);
    // The loader of the scan under way.
    PageLoader& browser();
    void cancelLoaders();
    // The scan under way's proxy and its pause after the engine's last query, then its first
    // page; why it cannot start, or nothing.
    QString startScan();
    // The proxy of the scan under way failed it (why): set aside, and the scan starts again
    // through the next one. False when no retry is left or no proxy is free.
    bool retryThroughNextProxy(const QString& why);
    // What the proxies tried add to the reason of a block or a failure.
    QString withProxies(const QString& reason) const;
    int drawPause(int lowest, int highest) const;
    void shuffleScans();
    void loadPage();
    void pageLoaded(const LoadedPage& loaded);
    void pageHtml(const LoadedPage& loaded, const Text& html);
    void readByMarkers();
    void readByRecipe(const QString& answer);
    void servedAgain();
    void afterPage(bool last);
    void blocked(const QString& reason);
    void awaitVerification();
    void navigated(const LoadedPage& loaded);
    void stopNow();
    // Settles the scan under way and starts the next.
    void endScan(Outcome unfinished, const QString& reason);
    // Settles the scan under way: members without a result get unfinished; results are stored.
    void closeScan(Outcome unfinished, const QString& reason);
    void settle(size_t query, QueryResult result);
    void finish(bool stopped);

    PageLoader& m_browser;
    MobileLoader m_mobileLoader;
    ListStore m_listStore;
    PageLoader* m_mobile = nullptr; // given for this run
    StatusSink& m_status;
    const IniFile& m_settings;
    const QString m_programDir;
    bool& StopRequested;
    Store m_store;

    std::vector<RankQuery> m_queries;
    std::vector<std::optional<RankOutcome>> m_outcomes;
    size_t m_emitted = 0;
    std::vector<Scan> m_scans;
    size_t m_current = 0;
    bool m_running = false;
    bool m_stopping = false;
    bool m_solveBlocks = false;
    bool m_waiting = false;
    bool m_storing = false;
    bool m_shuffle = false;
    std::shared_ptr<ProxyRotation> m_proxies;
    int m_proxyRetries = 0;
    DrawPause m_drawPause;
    QString m_fileError;
    QTimer m_pause;
    // How long a wait for a person may last, when the settings limit it.
    QTimer m_verificationLimit;
};
