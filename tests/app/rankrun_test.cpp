// A rank run in the window with a real pause between pages: the window stays responsive, 停止
// and closing end the run after the page under way, Settings does not stall it, and a
// verification page is passed in a view of the browser.
#include "app/mainform.h"
#include "app/messagebox.h"
#include "app/runresultsdialog.h"
#include "fakeengine.h"
#include "rank/pageloader.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "testsupport.h"
#include "text/codepage.h"
#include "text/inifile.h"
#include "windowparts.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

using Plan = FakeEngine::TodayPlan;
using Trouble = FakeEngine::Trouble;

QString report(const QString& site, const QString& keyword, int rank) {
    return QStringLiteral("\"%1\" 在 百度 关键词 \"%2\" 查询中排名第 %3 位（新）\r\n")
        .arg(site, keyword)
        .arg(rank);
}

// Runs on the UI thread as soon as it is free.
template <typename F> void onUiThread(QObject* context, F f) {
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

} // namespace

class RankRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIntValue("MT_SKIP_BROWSER_TESTS") == 1)
            QSKIP("MT_SKIP_BROWSER_TESTS=1: the browser tests are switched off");
    }

    void init() {
        MessageBox::takeShown();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(writeFileBytes(m_dir->filePath("Url.txt"), {}));
        m_engine = std::make_unique<FakeEngine>();
        m_engine->setMarkup(FakeEngine::Markup::Today);
        QVERIFY(writeEngineSettings(m_dir->path(), m_engine->address(), true, false));
        // A real pause between result pages.
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 300);
    }

    void cleanup() {
        m_engine.reset();
        // The browser profile writes its last files after the window has gone.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_dir->path()).removeRecursively(), 10000);
        m_dir.reset();
    }

    // A timer keeps its time while pages load and while the scan pauses between them.
    void windowStaysResponsive() {
        m_engine->plan("seo", Plan{.lastPage = 4});
        // Pauses long enough that one slept on the UI thread stands far above a loaded
        // machine's noise (a sanitizer build beside other builds has been seen at 226 ms).
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 2000);
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        int ticks = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last - 10);
            last = now;
            ++ticks;
        });
        rankTab(form).RunRankQueries({{"www.target.cn", "seo", 0}});
        clock.start();
        tick.start();
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 120000);
        tick.stop();

        QCOMPARE(m_engine->pagesServed(), 4);
        qInfo("worst timer lateness during the run: %lld ms over %d ticks", worst, ticks);
        // A pause slept on the UI thread would hold a tick back by the whole 2000 ms; the bound
        // leaves room for a loaded test machine (the benchmarks measure the lateness itself).
        QVERIFY2(worst < 1000, qPrintable(QStringLiteral("a tick was %1 ms late").arg(worst)));
        QCOMPARE(MessageBox::takeShown().size(), 0);
    }

    // 停止 while page 3 of query 2 loads: the run ends after that page; query 2 stores
    // nothing, the report lists query 1, query 3 never runs.
    void stopEndsTheRunAfterThePage() {
        m_engine->plan("k1", Plan{.placed = {{{1, 4}, "https://www.one.cn/"}}});
        m_engine->plan("k2", Plan{.placed = {{{6, 0}, "https://www.two.cn/"}}});
        m_engine->plan("k3", Plan{.placed = {{{1, 0}, "https://www.three.cn/"}}});
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* stop = findControl<QPushButton>(&form, "StopQueryButton");
        QVERIFY(!stop->isEnabled());
        bool enabledDuringRun = false;
        QString progress;
        QStringList historyDuringRun;
        m_engine->setOnPage([&](const FakeEngine::Request& r) {
            if (r.keyword == "k2" && r.page == 3)
                onUiThread(&form, [&] {
                    enabledDuringRun = stop->isEnabled();
                    progress = rankProgressText(form);
                    historyDuringRun = gridRows(findControl<QTableView>(&form, "SortDBGrid"));
                    QTest::mouseClick(stop, Qt::LeftButton);
                });
        });
        rankTab(form).RunRankQueries(
            {{"www.one.cn", "k1", 0}, {"www.two.cn", "k2", 0}, {"www.three.cn", "k3", 0}});
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 120000);

        QVERIFY(enabledDuringRun);
        // Each rank shows in the history as it is stored, not only at the end of the run.
        QCOMPARE(historyDuringRun.size(), 1);
        QVERIFY2(historyDuringRun[0].startsWith(QStringLiteral("www.one.cn|k1|百度|电脑|5|")),
                 qPrintable(historyDuringRun.join('\n')));
        QVERIFY2(progress.startsWith(QStringLiteral("查询 2/3 · 第 3 页 · 0:0")),
                 qPrintable(progress));
        QVERIFY(!stop->isEnabled());
        QVERIFY(findControl<QPushButton>(&form, "QuerySortButton")->isEnabled());
        QCOMPARE(served(m_engine->served()), QStringLiteral("0:1:k1 0:1:k2 0:2:k2 0:3:k2"));
        QCOMPARE(storedRanks(m_dir->path()), QStringList{stored("www.one.cn", "k1", 0, 5)});
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, report("www.one.cn", "k1", 5));
        QVERIFY(!rankTab(form).stopRequested());
    }

    // Closed in the pause between two pages: the run ends at once, nothing is stored, the
    // window goes without a message.
    void closingInThePauseEndsCleanly() {
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 3000);
        m_engine->plan("seo", Plan{.placed = {{{2, 0}, "https://www.target.cn/"}}});
        auto form = std::make_unique<TMainForm>(m_dir->path());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        rankTab(*form).RunRankQueries({{"www.target.cn", "seo", 0}});
        // Page 1 has loaded when the pause begins.
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*form) == QStringLiteral("在第 1 页中查找") &&
                                     m_engine->pagesServed() == 1,
                                 60000);
        QTest::qWait(1000);
        QElapsedTimer clock;
        clock.start();
        form->close();
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(*form).rankRunActive(), 10000);
        QVERIFY2(clock.elapsed() < 2000, "the close waited for the pause");
        QCOMPARE(m_engine->pagesServed(), 1);
        QCOMPARE(storedRanks(m_dir->path()), QStringList());
        QCOMPARE(MessageBox::takeShown().size(), 0);
        form.reset();
    }

    // Settings opened in the middle of a run: the run goes on under the dialog and ends.
    void settingsDoNotStallTheRun() {
        m_engine->plan("seo", Plan{.placed = {{{3, 1}, "https://www.target.cn/"}}});
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        bool endedUnderTheDialog = false;
        ModalDriver settings([&](QDialog* dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 60000);
            endedUnderTheDialog = dialog->isVisible();
            click(dialog, "QuitButton");
        });
        rankTab(form).RunRankQueries({{"www.target.cn", "seo", 0}});
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->pagesServed() == 1, 60000);
        triggerMenu(form, "SettingMenu");
        QVERIFY(settings.ran());
        QVERIFY(endedUnderTheDialog);
        QCOMPARE(storedRanks(m_dir->path()), QStringList{stored("www.target.cn", "seo", 0, 22)});
        QCOMPARE(MessageBox::takeShown().size(), 1);
    }

    // The engine shows its verification page: the window shows the page, the person submits
    // its form, and the query goes on and ranks. The cookie stays, so the next query passes.
    void verificationIsPassedInTheView() {
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 0);
        m_engine->plan("k1", Plan{.placed = {{{2, 3}, "https://www.target.cn/"}},
                                  .trouble = {{2, Trouble::CaptchaUntilPassed}}});
        m_engine->plan("k2", Plan{.placed = {{{1, 1}, "https://www.target.cn/"}},
                                  .trouble = {{1, Trouble::CaptchaUntilPassed}}});
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        rankTab(form).RunRankQueries({{"www.target.cn", "k1", 0}});

        const QString ask = QStringLiteral("请在下方完成验证，完成后查询自动继续");
        QTRY_COMPARE_WITH_TIMEOUT(statusText(form), ask, 60000);
        QCOMPARE(findControl<QTabWidget>(&form, "SEOPageControl")->currentIndex(), 1);
        auto* tabs = findControl<QTabWidget>(&form, "SortPageControl");
        QWidget* view = form.findChild<QWidget*>("WebBrowser");
        QVERIFY(view && view->isVisible());
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("SortWebTabSheet"));
        QVERIFY(tabs->isTabVisible(tabs->currentIndex()));
        // It waits for the person, however long that takes.
        QTest::qWait(1500);
        QVERIFY(rankTab(form).rankRunActive());
        QCOMPARE(statusText(form), ask);
        QVERIFY(saveScreenshot(&form, "verification", ShotWindow::Maximised));

        // What a person does: submit the form the engine shows.
        rankTab(form).browser().runScript(
            QStringLiteral("document.getElementById('verify').submit()"), [](const QString&) {});
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 60000);
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("SortGrid"));
        QVERIFY(!tabs->isTabVisible(tabs->indexOf(tabs->findChild<QWidget*>("SortWebTabSheet"))));
        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, report("www.target.cn", "k1", 14));

        // The engine's cookie stays in the profile: the next query is let through.
        const int before = m_engine->pagesServed();
        rankTab(form).RunRankQueries({{"www.target.cn", "k2", 0}});
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 60000);
        QCOMPARE(m_engine->pagesServed() - before, 1);
        shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, report("www.target.cn", "k2", 2));
        QCOMPARE(storedRanks(m_dir->path()), (QStringList{stored("www.target.cn", "k1", 0, 14),
                                                          stored("www.target.cn", "k2", 0, 2)}));
    }

    // 全部 in the device field asks the desktop's page and the phone's. The phone's verification
    // page shows in the phone's own browser at the phone's width; passed there, the phone's
    // query ranks, a row of its own beside the desktop's.
    void phonePagesFromTheQueryFields() {
        QVERIFY(writeEngineSettings(m_dir->path(), m_engine->address(), true, false,
                                    "BaiduMobileAddress=" + m_engine->mobileAddress() + "\r\n"));
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 0);
        m_engine->plan("k1", Plan{.placed = {{{1, 3}, "https://www.target.cn/"}}});
        m_engine->planMobile("k1", Plan{.placed = {{{1, 0}, "https://www.target.cn/m"}},
                                        .trouble = {{1, Trouble::CaptchaUntilPassed}}});
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        findControl<QTabWidget>(&form, "SEOPageControl")->setCurrentIndex(1);
        findControl<QLineEdit>(&form, "QueryWeb")->setText(QStringLiteral("www.target.cn"));
        findControl<QLineEdit>(&form, "QueryKey")->setText(QStringLiteral("k1"));
        findControl<QComboBox>(&form, "SearcherCombox")->setCurrentIndex(0);
        auto* devices = findControl<QComboBox>(&form, "DeviceCombox");
        QCOMPARE(devices->count(), 3);
        QCOMPARE(devices->itemText(2), QStringLiteral("全部"));
        devices->setCurrentIndex(2);
        QTest::mouseClick(findControl<QPushButton>(&form, "QuerySortButton"), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(form.findChild<QWidget*>("PhoneBrowser") &&
                                     form.findChild<QWidget*>("PhoneBrowser")->isVisible(),
                                 60000);
        QCOMPARE(form.findChild<QWidget*>("PhoneBrowser")->width(), 412);
        // The desktop's page ranked without one: its view was never made.
        QVERIFY(!form.findChild<QWidget*>("WebBrowser"));
        QVERIFY(saveScreenshot(&form, "verification-phone", ShotWindow::Maximised));
        rankTab(form).phoneBrowser().runScript(
            QStringLiteral("document.getElementById('verify').submit()"), [](const QString&) {});
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 60000);

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        const QStringList lines = shown[0].text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(QStringLiteral("在 百度 关键词")) &&
                     lines[0].contains(QStringLiteral("第 4 位")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(QStringLiteral("在 百度（手机） 关键词")) &&
                     lines[1].contains(QStringLiteral("第 1 位")),
                 qPrintable(lines[1]));
        RankDatabase db(DatabaseAddress::file(m_dir->filePath("Sort.mdb")));
        QStringList rows;
        for (const RankDatabase::HistoryRow& row : db.historyRows(10))
            rows << deviceKey(row.device) + QLatin1Char(':') + QString::number(row.rank);
        rows.sort();
        QCOMPARE(rows, (QStringList{"mobile:1", "pc:4"}));
        // Every phone page was asked for by the phone's browser, none by the desktop's.
        QCOMPARE(m_engine->sentToDesktop(), 0);
    }

    // A person who cannot pass the page now clicks "跳过": that query ends as blocked, the
    // view goes, and the run goes on with the next query.
    void skipEndsTheQueryAsBlocked() {
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 0);
        m_engine->plan("k1", Plan{.placed = {{{1, 3}, "https://www.target.cn/"}},
                                  .trouble = {{1, Trouble::CaptchaUntilPassed}}});
        m_engine->plan("k2", Plan{.placed = {{{1, 1}, "https://www.other.cn/"}}});
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        findControl<QTabWidget>(&form, "SEOPageControl")->setCurrentIndex(0);
        rankTab(form).RunRankQueries({{"www.target.cn", "k1", 0}, {"www.other.cn", "k2", 0}});

        QTRY_VERIFY_WITH_TIMEOUT(
            form.findChild<QWidget*>("SkipVerificationButton") &&
                form.findChild<QWidget*>("SkipVerificationButton")->isVisible(),
            60000);
        // The person is shown the page where it is.
        QCOMPARE(findControl<QTabWidget>(&form, "SEOPageControl")->currentIndex(), 1);
        QTest::mouseClick(findControl<QPushButton>(&form, "SkipVerificationButton"),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 60000);

        auto* tabs = findControl<QTabWidget>(&form, "SortPageControl");
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("SortGrid"));
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].kind == MessageBox::Kind::Warning);
        QVERIFY2(shown[0].text.contains(QStringLiteral("遇到验证页面，没有结果: 验证页面已跳过")),
                 qPrintable(shown[0].text));
        QCOMPARE(storedRanks(m_dir->path()), QStringList{stored("www.other.cn", "k2", 0, 2)});
        QCOMPARE(statusText(form),
                 QStringLiteral("完成：2 个查询，1 个有排名，0 个未找到，1 个遇到验证，0 个失败"));
    }

    void manyQueriesEndInTheResultsDialog_data() {
        QTest::addColumn<int>("queries");
        QTest::newRow("5: the message box") << 5;
        QTest::newRow("6: the results dialog") << 6;
    }

    // Up to five finished queries are reported in the message box as ever; more in the results
    // dialog, which lists the sites not found as well.
    void manyQueriesEndInTheResultsDialog() {
        QFETCH(int, queries);
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 0);
        m_engine->plan("k1", Plan{.placed = {{{1, 0}, "https://www.a.cn/"},
                                             {{1, 2}, "https://www.b.cn/x"},
                                             {{1, 5}, "https://www.c.cn/"}},
                                  .lastPage = 1});
        m_engine->plan("k2", Plan{.trouble = {{1, Trouble::ServerError}}});
        std::vector<RankQuery> run{{"www.a.cn", "k1", 0}, {"www.b.cn", "k1", 0},
                                   {"www.c.cn", "k1", 0}, {"www.d.cn", "k1", 0},
                                   {"www.e.cn", "k2", 0}, {"www.f.cn", "k1", 0}};
        run.resize(static_cast<size_t>(queries));
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        rankTab(form).RunRankQueries(run);
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 120000);

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        auto* dialog = form.findChild<RunResultsDialog*>("RunResultsDialog");
        if (queries == 5) {
            QVERIFY(!dialog);
            QCOMPARE(shown.size(), 1);
            QVERIFY(shown[0].kind == MessageBox::Kind::Warning);
            QCOMPARE(shown[0].text,
                     report("www.a.cn", "k1", 1) + report("www.b.cn", "k1", 3) +
                         report("www.c.cn", "k1", 6) +
                         QStringLiteral("\"www.e.cn\" 在 百度 关键词 \"k2\" 查询失败，没有结果: "
                                        "第 1 页: HTTP 状态 500\r\n"));
            return;
        }
        QCOMPARE(shown.size(), 0);
        QVERIFY(dialog && dialog->isVisible());
        const QString summary =
            QStringLiteral("完成：6 个查询，3 个有排名，2 个未找到，0 个遇到验证，1 个失败");
        QCOMPARE(findControl<QLabel>(dialog, "RunSummaryLabel")->text(), summary);
        QCOMPARE(statusText(form), summary);
        QStringList rows = gridRows(findControl<QTableView>(dialog, "RunResultsGrid"));
        QCOMPARE(rows.size(), 6);
        rows.sort();
        QCOMPARE(rows, (QStringList{"www.a.cn|k1|百度|电脑|排名第 1 位|新|https://www.a.cn/",
                                    "www.b.cn|k1|百度|电脑|排名第 3 位|新|https://www.b.cn/x",
                                    "www.c.cn|k1|百度|电脑|排名第 6 位|新|https://www.c.cn/",
                                    "www.d.cn|k1|百度|电脑|未找到|—|",
                                    "www.e.cn|k2|百度|电脑|失败：第 1 页: HTTP 状态 500||",
                                    "www.f.cn|k1|百度|电脑|未找到|—|"}));
        click(dialog, "CloseResultsButton");
        drainEvents();
        QVERIFY(!form.findChild<RunResultsDialog*>("RunResultsDialog"));
    }

    // The window removes the lists older than the settings keep as the history first shows,
    // and a run from the query fields keeps the list it read.
    void aRunKeepsItsListAndOldOnesGo() {
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "SnapshotDays", 30);
        IniFile(m_dir->filePath("Setting.ini")).writeInteger("SortQuery", "QuerySleep", 0);
        m_engine->plan("k1", Plan{.placed = {{{1, 1}, "https://www.target.cn/"}}, .lastPage = 1});
        const ListKey key{"k1", 0, Device::Pc};
        const QDate today = QDate::currentDate();
        {
            RankDatabase db(DatabaseAddress::file(m_dir->filePath("Sort.mdb")));
            for (const int age : {31, 30}) {
                db.setToday([&] { return today.addDays(-age); });
                ResultLists(db).store(key, {{1, QStringLiteral("https://old.cn/"), {}, {}}},
                                      LockWait{});
            }
        }
        auto days = [&] {
            RankDatabase db(DatabaseAddress::file(m_dir->filePath("Sort.mdb")));
            return ResultLists(db).days(key);
        };
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(days().size(), 2u); // start-up alone leaves the file alone
        findControl<QTabWidget>(&form, "SEOPageControl")->setCurrentIndex(1);
        QTRY_COMPARE(days(), std::vector<QDate>{today.addDays(-30)});

        findControl<QLineEdit>(&form, "QueryWeb")->setText(QStringLiteral("www.target.cn"));
        findControl<QLineEdit>(&form, "QueryKey")->setText(QStringLiteral("k1"));
        findControl<QComboBox>(&form, "SearcherCombox")->setCurrentIndex(0);
        QTest::mouseClick(findControl<QPushButton>(&form, "QuerySortButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 60000);
        MessageBox::takeShown();
        QCOMPARE(days(), (std::vector<QDate>{today, today.addDays(-30)}));
        RankDatabase db(DatabaseAddress::file(m_dir->filePath("Sort.mdb")));
        const std::vector<ListedResult> list = ResultLists(db).list(key, today);
        QCOMPARE(list.size(), 10u);
        QCOMPARE(list[1].url, QStringLiteral("https://www.target.cn/"));
    }

    // For the documentation: a run under way, with its progress in the status bar.
    void screenshots() {
        if (screenshotDir().isEmpty())
            QSKIP("MT_SCREENSHOT_DIR is not set");
        // The verification view is taken where a run meets it.
        verificationIsPassedInTheView();
        if (QTest::currentTestFailed())
            return;
        cleanup();
        init();
        phonePagesFromTheQueryFields();
        if (QTest::currentTestFailed())
            return;
        cleanup();
        init();
        m_engine->plan("seo 优化", Plan{.lastPage = 3});
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        findControl<QTabWidget>(&form, "SEOPageControl")->setCurrentIndex(1);
        findControl<QLineEdit>(&form, "QueryWeb")->setText(QStringLiteral("www.example.com"));
        findControl<QLineEdit>(&form, "QueryKey")->setText(QStringLiteral("seo 优化"));
        rankTab(form).RunRankQueries(
            {{"www.example.com", qStringToGbk(QStringLiteral("seo 优化")), 0},
             {"www.example.org", "seo", 0}});
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->pagesServed() == 2, 60000);
        QVERIFY(saveScreenshot(&form, "rank-run", ShotWindow::Maximised));
        click(&form, "StopQueryButton");
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 60000);
        MessageBox::takeShown();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeEngine> m_engine;
};

std::unique_ptr<QObject> makeRankRunTest() {
    return std::make_unique<RankRunTest>();
}

#include "rankrun_test.moc"
