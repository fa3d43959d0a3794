#pragma once

#include "rank/batchqueries.h"
#include "store/rankdb.h"
#include "store/rankquery.h"
#include "text/text.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class HistoryPanel;
class IniFile;
class PageLoader;
class QLabel;
class QStatusBar;
class QTimer;
class DesktopNotifier;
class ProxyRotation;
class QFileSystemWatcher;
class RankRun;
class StatusSink;
namespace Ui {
class RankTab;
}

// "排名查询": the query fields, the batch, 停止, the history below them, and the view of the
// result-page browser when an engine asks a person to pass its verification.
class RankTab : public QWidget {
    Q_OBJECT

public:
    // The run's clock goes into statusBar; status receives the scan's texts.
    RankTab(const QString& programDir, IniFile& settings, StatusSink& status, QStatusBar& statusBar,
            QWidget* parent = nullptr);
    ~RankTab() override;

    // The engines are the user's to change in "Setting.ini": read at start, before each run and
    // after the settings dialog.
    void loadEngines();
    // The rank history: one row per site, keyword, engine and day. Returns the rank stored on
    // the latest earlier day, if any.
    std::optional<int> StoreRank(const Text& site, const Text& keyword, int engine, int rank,
                                 const QString& url = {});
    RankDatabase& dataQuery() { return *DataQuery; }

    // Starts rank queries, one after another, and returns at once; when they have ended, one
    // message reports the ranks found, the blocks and the failures, or for more than a few
    // queries the results dialog lists every one.
    // batch: a batch list's queries, taken in a shuffled order when the settings say so.
    void RunRankQueries(std::vector<RankQuery> queries, bool batch = false);
    bool rankRunActive() const { return m_rankRunActive; }
    bool stopRequested() const { return StopRequested; }
    // The result-page browser, made on the first query; the phone's on the first phone query.
    PageLoader& browser();
    PageLoader& phoneBrowser();

    void QuerySortButtonClick();
    void BatchQueryClick();
    void stopQueryButtonClick();
    // "竞争对手" of the history's selected site.
    void showCompetitors();
    // The tab came to the front: the history is shown afresh.
    void QuerySortTabSheetShow();
    // The window closes: a run under way ends after the page under way, and nothing of this
    // tab runs any more.
    void windowClosed();

signals:
    // The verification view wants the person's eyes: the window brings this tab up.
    void showRequested();

private:
    void rankRunFinished(bool stopped);
    // The status line's last word on a run.
    QString runEndText(bool stopped) const;
    void showRankProgress();
    void noticeRunEnd(bool stopped);
    void lastRunChanged();
    void showVerification(const QString& engineName, Device device);
    void hideVerification();
    void showRecord(const QString& site, const QString& keyword, int engine, Device device);

    std::unique_ptr<Ui::RankTab> ui;
    QString ProgramDir;
    IniFile& SettingsFile;
    StatusSink& m_status;
    // What the rank database's data sets open.
    DatabaseAddress m_database;
    // Each data set of the rank database holds its own connection.
    std::unique_ptr<RankDatabase> DataQuery;
    HistoryPanel* m_history = nullptr;
    QLabel* m_rankProgressPanel = nullptr;
    QTimer* m_rankClock = nullptr;
    // Shows the result-page browser when an engine asks a person to pass its verification,
    // below the banner that says so; the phone's browser has a view of its own.
    QWidget* m_verificationBanner = nullptr;
    QWidget* m_browserView = nullptr;
    QWidget* m_phoneView = nullptr;

    bool StopRequested = false;
    // The window has closed: a rank run under way ends after its current query.
    bool m_closed = false;
    bool m_rankRunActive = false;
    bool m_listsTrimmed = false; // the expired result lists go at the first showing
    // Filled by the batch dialog's "开始查询", taken (and so emptied) by the run.
    BatchLists m_batch;
    std::unique_ptr<PageLoader> m_browser;
    std::unique_ptr<PageLoader> m_phoneBrowser;
    // The run under way; it goes before the browser and the settings it uses.
    std::unique_ptr<RankRun> m_run;
    // The run's outcomes so far, for its progress and the line that ends it.
    struct RunTally {
        int done = 0;
        int ranked = 0;
        int notFound = 0;
        int blocked = 0;
        int failed = 0;
    };
    RunTally m_tally;
    // Every outcome but a stop, in the order the queries ended, for the results dialog.
    std::vector<RankOutcome> m_outcomes;
    std::optional<RankOutcome> m_lastOutcome;
    int m_rankQuery = 0;
    int m_rankQueries = 0;
    int m_rankPage = 0;
    // The end of the pause under way between two pages or queries.
    QDeadlineTimer m_rankPause;
    DesktopNotifier* m_notifier = nullptr;
    QFileSystemWatcher* m_lastRunWatcher = nullptr;
    QDateTime m_lastRunStamp;
    QDateTime m_lastRunEnded;
    // Kept from run to run: proxies take their turns, and one set aside stays so.
    std::shared_ptr<ProxyRotation> m_proxies;
    QElapsedTimer m_rankElapsed;
};
