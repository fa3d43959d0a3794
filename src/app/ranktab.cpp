#include "app/ranktab.h"

#include "app/application.h"
#include "app/batchqueryform.h"
#include "app/desktopnotice.h"
#include "app/enginechoice.h"
#include "app/historypanel.h"
#include "app/messagebox.h"
#include "app/opendialog.h"
#include "app/proxypasswords.h"
#include "app/runresultsdialog.h"
#include "core/datafiles.h"
#include "core/lastrun.h"
#include "core/settingkeys.h"
#include "core/statussink.h"
#include "modules/browserloader.h"
#include "rank/engines.h"
#include "rank/pumpwait.h"
#include "rank/rankproxies.h"
#include "rank/rankrun.h"
#include "rank/reportlines.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/inifile.h"
#include "ui_ranktab.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A run of more outcomes than this is reported in the results dialog: the message box of a
// batch runs off the screen, and leaves out the sites not found.
constexpr size_t kOutcomesInBox = 5;

} // namespace

RankTab::RankTab(const QString& programDir, IniFile& settings, StatusSink& status,
                 QStatusBar& statusBar, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::RankTab>()), ProgramDir(programDir),
      SettingsFile(settings), m_status(status) {
    ui->setupUi(this);
    // No more than the history keeps.
    ui->QueryWeb->setMaxLength(kMaxSiteChars);
    ui->QueryKey->setMaxLength(kMaxKeywordChars);
    // Engine settings the program cannot use are said; the built-in engines stand meanwhile.
    runReported([this] { loadEngines(); });
    m_notifier = new DesktopNotifier(QDBusConnection::sessionBus(), this);
    // The state file is replaced whole by each batch: its folder is what can be watched.
    m_lastRunStamp = QFileInfo(ProgramDir + DataFiles::LastRun).lastModified();
    try {
        if (const std::optional<LastRun> run = readLastRun(ProgramDir))
            m_lastRunEnded = run->ended;
    } catch (const AppError&) {
    }
    m_lastRunWatcher = new QFileSystemWatcher({ProgramDir}, this);
    connect(m_lastRunWatcher, &QFileSystemWatcher::directoryChanged, this,
            &RankTab::lastRunChanged);
    // "Sort.mdb" beside the program, or the shared database [Database] Url names.
    m_database = rankDatabaseAddress(ProgramDir, SettingsFile);
    DataQuery = std::make_unique<RankDatabase>(m_database);
    m_history = new HistoryPanel(ProgramDir, m_database, ui->SortPageControl);
    m_history->setObjectName(QStringLiteral("SortGrid"));
    ui->SortPageControl->insertTab(0, m_history, m_history->windowTitle());
    // The browser's page exists for a verification and is shown only then.
    ui->SortPageControl->setTabVisible(ui->SortPageControl->indexOf(ui->SortWebTabSheet), false);
    ui->SortPageControl->setCurrentIndex(0);
    connect(m_history, &HistoryPanel::recordChosen, this, &RankTab::showRecord);

    m_rankProgressPanel = new QLabel(&statusBar);
    m_rankProgressPanel->setObjectName(QStringLiteral("RankProgressPanel"));
    m_rankProgressPanel->setMinimumHeight(20);
    m_rankProgressPanel->setTextFormat(Qt::PlainText);
    statusBar.addPermanentWidget(m_rankProgressPanel);
    m_rankClock = new QTimer(this);
    m_rankClock->setInterval(1000);
    connect(m_rankClock, &QTimer::timeout, this, &RankTab::showRankProgress);

    connectReported(ui->QuerySortButton, &QPushButton::clicked, this,
                    &RankTab::QuerySortButtonClick);
    // Enter in a query field asks as "查询" does.
    connectReported(ui->QueryWeb, &QLineEdit::returnPressed, this, &RankTab::QuerySortButtonClick);
    connectReported(ui->QueryKey, &QLineEdit::returnPressed, this, &RankTab::QuerySortButtonClick);
    ui->QueryWeb->setToolTip(
        QStringLiteral("要查排名的网站，如 example.com（含子域名）；"
                       "写了路径（example.com/blog）时结果网址也须在该路径下"));
    ui->QueryKey->setToolTip(QStringLiteral("在搜索引擎中搜索的关键词，最多 30 个字"));
    ui->SearcherCombox->setToolTip(QStringLiteral("在哪个搜索引擎中查询；“全部”依次查询每一个"));
    fillDeviceChoice(ui->DeviceCombox);
    ui->QuerySortButton->setToolTip(QStringLiteral("查询这个网站在该关键词下的排名（回车亦可）"));
    ui->BatchQuery->setToolTip(QStringLiteral("打开批量查询列表，一次查询多个网站和关键词"));
    ui->StopQueryButton->setToolTip(QStringLiteral("当前页面载入完后停止；已查到并保存的排名保留"));
    connectReported(ui->BatchQuery, &QPushButton::clicked, this, &RankTab::BatchQueryClick);
    connectReported(ui->StopQueryButton, &QPushButton::clicked, this,
                    &RankTab::stopQueryButtonClick);
}

RankTab::~RankTab() {
    // The run stops before the browsers and the settings it uses go; the views go before the
    // pages they show.
    m_run.reset();
    delete m_browserView;
    m_browserView = nullptr;
    delete m_phoneView;
    m_phoneView = nullptr;
}

void RankTab::loadEngines() {
    try {
        setCurrentEngineProfiles(loadEngineProfiles(SettingsFile));
    } catch (const AppError&) {
        // The choices stay those of the table in use.
        fillEngineChoice(ui->SearcherCombox, AllEngines::Last);
        throw;
    }
    fillEngineChoice(ui->SearcherCombox, AllEngines::Last);
}

std::optional<int> RankTab::StoreRank(const Text& site, const Text& keyword, int engine, int rank,
                                      const QString& url) {
    return DataQuery->StoreRank(site, keyword, engine, rank, url);
}

void RankTab::windowClosed() {
    StopRequested = true;
    // A rank run ends after the page under way.
    if (m_run)
        m_run->stop();
    m_history->closeHistory();
    m_closed = true;
}

void RankTab::QuerySortTabSheetShow() {
    // The result lists older than the settings keep go as the history is first opened.
    if (!m_listsTrimmed) {
        m_listsTrimmed = true;
        try {
            ResultLists(*DataQuery).removeExpired(SettingsFile);
        } catch (const AppError& e) {
            m_status.SetStatusText(
                qStringToGbk(QStringLiteral("旧的搜索结果列表未能删除: %1").arg(e.message())));
        }
    }
    m_history->RefreshHistory();
}

void RankTab::showRecord(const QString& site, const QString& keyword, int engine, Device device) {
    ui->QueryWeb->setText(site);
    ui->QueryKey->setText(keyword);
    ui->SearcherCombox->setCurrentIndex(engine >= 0 && engine < ui->SearcherCombox->count() ? engine
                                                                                            : -1);
    // The row's own page, to ask it again.
    ui->DeviceCombox->setCurrentIndex(
        static_cast<int>(device == Device::Mobile ? DeviceChoice::Mobile : DeviceChoice::Pc));
}

PageLoader& RankTab::browser() {
    if (!m_browser)
        m_browser = createBrowserPage(ProgramDir + DataFiles::Browser);
    return *m_browser;
}

PageLoader& RankTab::phoneBrowser() {
    if (!m_phoneBrowser) {
        DeviceLook look;
        look.phone = true;
        m_phoneBrowser = createBrowserPage(ProgramDir + DataFiles::Browser, look);
    }
    return *m_phoneBrowser;
}

void RankTab::QuerySortButtonClick() {
    // An empty field would load every page and store a row without it.
    for (QLineEdit* field : {ui->QueryWeb, ui->QueryKey}) {
        if (field->text().trimmed().isEmpty()) {
            MessageBox::warning(this, QStringLiteral("请填写%1。")
                                          .arg(field == ui->QueryWeb ? QStringLiteral("网址")
                                                                     : QStringLiteral("关键词")));
            field->setFocus();
            return;
        }
    }
    const Text site = qStringToGbkStrict(ui->QueryWeb->text(), QStringLiteral("The site"));
    const Text keyword = qStringToGbkStrict(ui->QueryKey->text(), QStringLiteral("The keyword"));
    // "全部", the last choice, asks every engine in turn, as a batch row of engine 0 does.
    const int engine = ui->SearcherCombox->currentIndex();
    if (engine < 0)
        return;
    const bool all = engine == ui->SearcherCombox->count() - 1;
    const DeviceChoice device = deviceChoiceAt(*ui->DeviceCombox);
    std::vector<RankQuery> queries =
        makeBatchQueries({{0, site, keyword, all ? 0 : engine + 1, device}});
    // Every engine on the phone, and none has a phone page: the table lacks them all.
    if (queries.empty()) {
        MessageBox::warning(this, noMobileMessage(currentEngineProfiles().front()));
        return;
    }
    RunRankQueries(std::move(queries));
}

void RankTab::BatchQueryClick() {
    openDialog<TBatchQueryForm>(window(), QStringLiteral("BatchQueryForm"), m_database, m_batch);
    // Taking the lists empties them: "退出" after an earlier batch must not run it again.
    const BatchLists batch = std::exchange(m_batch, {});
    // The dialog's lists become typed queries here, their one way into the program.
    if (!batch.BatchWebs.empty())
        RunRankQueries(parseQueries(batch), true);
}

void RankTab::RunRankQueries(std::vector<RankQuery> queries, bool batch) {
    // One run at a time: the buttons that start one are off until it ends.
    if (m_rankRunActive)
        return;
    loadEngines();
    // A proxy list that cannot be used stops the run before a page goes out without it.
    m_proxies = rankProxies(SettingsFile, {}, m_proxies, [this](QList<ProxyEndpoint>& proxies) {
        return askProxyPasswords(proxies, this);
    });
    m_rankRunActive = true;
    ui->QuerySortButton->setEnabled(false);
    ui->BatchQuery->setEnabled(false);
    ui->StopQueryButton->setEnabled(true);
    m_run = std::make_unique<RankRun>(browser(), m_status, SettingsFile, ProgramDir, StopRequested,
                                      *DataQuery);
    m_run->setSolveBlocks(true);
    // The phone's browser starts with the first phone query.
    m_run->setMobileLoader([this] { return &phoneBrowser(); });
    m_run->setProxies(m_proxies, rankProxyRetries(SettingsFile));
    m_run->setShuffle(batch && Settings::ShuffleBatch.read(SettingsFile));
    // Each stored rank shows at once, not only at the end of a long batch.
    // The refresh leaves the query fields as typed: the user may be preparing the next query.
    connect(m_run.get(), &RankRun::stored, this, [this] {
        if (!m_closed)
            m_history->refreshKeepingPlace();
    });
    connect(m_run.get(), &RankRun::verificationNeeded, this, &RankTab::showVerification);
    connect(m_run.get(), &RankRun::verificationPassed, this, &RankTab::hideVerification);
    connect(m_run.get(), &RankRun::verificationSkipped, this, &RankTab::hideVerification);
    // Queries that share a keyword and an engine are scanned together: the progress counts the
    // queries that have ended, so a batch ends at its number of queries.
    connect(m_run.get(), &RankRun::progress, this, [this](int, int queries, int page) {
        m_rankQueries = queries;
        m_rankQuery = std::min(m_tally.done + 1, queries);
        m_rankPage = page;
        m_rankPause = QDeadlineTimer();
        showRankProgress();
    });
    // A long pause is shown counting down: the run is waiting on purpose, not stuck.
    connect(m_run.get(), &RankRun::pausing, this, [this](int milliseconds, bool) {
        m_rankPause.setRemainingTime(milliseconds);
        showRankProgress();
    });
    connect(m_run.get(), &RankRun::queryFinished, this, [this](const RankOutcome& outcome) {
        switch (outcome.result.outcome) {
        case Outcome::Ranked:
            ++m_tally.ranked;
            break;
        case Outcome::NotFound:
            ++m_tally.notFound;
            break;
        case Outcome::Blocked:
            ++m_tally.blocked;
            break;
        case Outcome::Failed:
            ++m_tally.failed;
            break;
        case Outcome::Stopped:
            return;
        }
        ++m_tally.done;
        m_outcomes.push_back(outcome);
        m_lastOutcome = outcome;
        m_rankQuery = m_tally.done;
        showRankProgress();
    });
    // The report is a modal message and the pause after it handles events: both wait until
    // the run's own signal has returned.
    connect(m_run.get(), &RankRun::finished, this, &RankTab::rankRunFinished, Qt::QueuedConnection);
    m_rankQuery = 0;
    m_rankQueries = static_cast<int>(queries.size());
    m_tally = {};
    m_outcomes.clear();
    m_lastOutcome.reset();
    m_rankElapsed.start();
    m_rankClock->start();
    m_run->start(std::move(queries));
}

QString RankTab::runEndText(bool stopped) const {
    if (!m_run->error().isEmpty())
        return QStringLiteral("查询出错，已中止：%1").arg(m_run->error());
    if (stopped)
        return QStringLiteral("已停止：完成 %1/%2 个查询").arg(m_tally.done).arg(m_rankQueries);
    if (m_rankQueries == 1 && m_lastOutcome)
        return outcomeLine(*m_lastOutcome);
    return QStringLiteral("完成：%1 个查询，%2 个有排名，%3 个未找到，%4 个遇到验证，%5 个失败")
        .arg(m_tally.done)
        .arg(m_tally.ranked)
        .arg(m_tally.notFound)
        .arg(m_tally.blocked)
        .arg(m_tally.failed);
}

void RankTab::rankRunFinished(bool stopped) {
    struct Reenable {
        RankTab* tab;
        ~Reenable() {
            tab->hideVerification();
            tab->m_run.reset();
            // The panel keeps the run's last count and time.
            tab->m_rankClock->stop();
            tab->m_rankRunActive = false;
            tab->ui->QuerySortButton->setEnabled(true);
            tab->ui->BatchQuery->setEnabled(true);
            tab->ui->StopQueryButton->setEnabled(false);
        }
    } reenable{this};
    // Nothing runs in a window that is gone.
    if (m_closed)
        return;
    m_rankPage = 0;
    showRankProgress();
    // The status line says how the run ended, whatever the page it was on said last.
    m_status.SetStatusText(qStringToGbk(runEndText(stopped)));
    noticeRunEnd(stopped);
    // Said once, in the run's one message; the ranks stand without the copy of the pages.
    const QString fileError =
        m_run->fileError().isEmpty() ? QString() : m_run->fileError() + QLatin1Char('.');
    if (!m_run->error().isEmpty()) {
        MessageBox::error(
            this, m_run->error() + QLatin1Char('.') +
                      (fileError.isEmpty() ? QString() : QStringLiteral("\r\n") + fileError));
        return;
    }
    if (m_outcomes.size() > kOutcomesInBox) {
        // Every query in a table that scrolls and sorts, the sites not found included.
        RunResultsDialog::showResults(
            window(), {m_outcomes, runEndText(stopped), m_run->fileError()}, ProgramDir);
    } else if (m_run->warns() || !fileError.isEmpty()) {
        // A block or a failure is no result: the report says so in a warning.
        MessageBox::warning(this, m_run->report() + fileError);
    } else if (!m_run->report().isEmpty()) {
        MessageBox::information(this, m_run->report());
    }
    PumpWait(1000);
    if (!m_closed)
        m_history->refreshKeepingPlace();
}

// Said on the desktop too, for a person who went away from a long run; a click brings the
// window back.
void RankTab::noticeRunEnd(bool stopped) {
    int rises = 0;
    int drops = 0;
    for (const RankOutcome& o : m_outcomes) {
        if (!o.result.stored)
            continue;
        const int move = rankMove(o.result.rank, o.result.previous);
        rises += move > 0 ? 1 : 0;
        drops += move < 0 ? 1 : 0;
    }
    m_notifier->notify(stopped ? QStringLiteral("排名查询已停止") : QStringLiteral("排名查询完成"),
                       QStringLiteral("▲%1 ▼%2 · 遇到验证 %3 · 失败 %4 · 共 %5 个查询")
                           .arg(rises)
                           .arg(drops)
                           .arg(m_tally.blocked)
                           .arg(m_tally.failed)
                           .arg(m_tally.done),
                       [this] { emit showRequested(); });
}

// A batch the command line ran (a schedule's) while the window is open: said on the desktop, and
// the history shows its ranks.
void RankTab::lastRunChanged() {
    const QString path = ProgramDir + DataFiles::LastRun;
    const QDateTime stamp = QFileInfo(path).lastModified();
    if (!stamp.isValid() || stamp == m_lastRunStamp)
        return;
    m_lastRunStamp = stamp;
    std::optional<LastRun> run;
    try {
        run = readLastRun(ProgramDir);
    } catch (const AppError&) {
        return; // half a file, or another's: the next change tells
    }
    if (!run || !run->ended.isValid() || run->ended == m_lastRunEnded)
        return;
    m_lastRunEnded = run->ended;
    m_notifier->notify(QStringLiteral("定时查询完成"),
                       QStringLiteral("▲%1 ▼%2 · 遇到验证 %3 · 失败 %4 · 排名 %5 · 未找到 %6")
                           .arg(run->rises)
                           .arg(run->drops)
                           .arg(run->blocked)
                           .arg(run->failed)
                           .arg(run->ranked)
                           .arg(run->notFound),
                       [this] { emit showRequested(); });
    if (!m_closed && !m_rankRunActive)
        m_history->refreshKeepingPlace();
}

void RankTab::showVerification(const QString& engineName, Device device) {
    if (!m_verificationBanner) {
        // Said in the view itself, with the way out for a person who cannot pass it now.
        auto* banner = new QWidget(ui->SortWebTabSheet);
        banner->setObjectName(QStringLiteral("VerificationBanner"));
        auto* row = new QHBoxLayout(banner);
        auto* words =
            new QLabel(QStringLiteral("搜索引擎显示了验证页面：请在下方完成验证，完成后查询"
                                      "自动继续。不能验证时点“跳过”，本条查询记为遇到验证。"),
                       banner);
        words->setWordWrap(true);
        row->addWidget(words, 1);
        auto* skip = new QPushButton(QStringLiteral("跳过"), banner);
        skip->setObjectName(QStringLiteral("SkipVerificationButton"));
        skip->setToolTip(QStringLiteral("放弃这条查询（记为遇到验证），继续下一条"));
        connect(skip, &QPushButton::clicked, this, [this] {
            if (m_run)
                m_run->skipVerification();
        });
        row->addWidget(skip);
        static_cast<QVBoxLayout*>(ui->SortWebTabSheet->layout())->addWidget(banner);
        m_verificationBanner = banner;
    }
    // The page that asks: the desktop's, or the phone's at a phone's width.
    const bool phone = device == Device::Mobile;
    QWidget*& view = phone ? m_phoneView : m_browserView;
    if (!view) {
        view = createBrowserView(phone ? phoneBrowser() : browser(), ui->SortWebTabSheet);
        view->setObjectName(phone ? QStringLiteral("PhoneBrowser") : QStringLiteral("WebBrowser"));
        static_cast<QVBoxLayout*>(ui->SortWebTabSheet->layout())
            ->addWidget(view, 1, phone ? Qt::AlignHCenter : Qt::Alignment());
    }
    for (QWidget* shown : {m_browserView, m_phoneView})
        if (shown)
            shown->setVisible(shown == view);
    // Shown where the person works: this tab, below the query fields, the window in front.
    emit showRequested();
    const int tab = ui->SortPageControl->indexOf(ui->SortWebTabSheet);
    ui->SortPageControl->setTabVisible(tab, true);
    ui->SortPageControl->setCurrentIndex(tab);
    QWidget* top = window();
    top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->raise();
    top->activateWindow();
    QApplication::alert(top);
    // The person may be away from the screen altogether.
    sendDesktopNotice(
        QStringLiteral("排名查询需要验证"),
        QStringLiteral("%1 显示了验证页面，第 %2/%3 个查询在等待：请回到窗口完成验证，"
                       "或点“跳过”。")
            .arg(engineName)
            .arg(m_rankQuery + 1)
            .arg(m_rankQueries));
}

void RankTab::hideVerification() {
    const int tab = ui->SortPageControl->indexOf(ui->SortWebTabSheet);
    if (!ui->SortPageControl->isTabVisible(tab))
        return;
    ui->SortPageControl->setCurrentWidget(m_history);
    ui->SortPageControl->setTabVisible(tab, false);
}

void RankTab::stopQueryButtonClick() {
    if (m_run)
        m_run->stop();
}

void RankTab::showRankProgress() {
    if (!m_run || m_rankQuery == 0)
        return;
    const qint64 seconds = m_rankElapsed.elapsed() / 1000;
    // Page 0: the run has ended, and its time is the run's.
    QString page = m_rankPage > 0 ? QStringLiteral(" · 第 %1 页").arg(m_rankPage) : QString();
    if (m_rankPage > 0 && !m_rankPause.isForever() && !m_rankPause.hasExpired())
        page += QStringLiteral(" · 休息 %1 秒").arg((m_rankPause.remainingTime() + 999) / 1000);
    m_rankProgressPanel->setText(QStringLiteral("查询 %1/%2%3 · %4:%5")
                                     .arg(m_rankQuery)
                                     .arg(m_rankQueries)
                                     .arg(page)
                                     .arg(seconds / 60)
                                     .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void RankTab::showCompetitors() {
    m_history->showCompetitors();
}
