/*
 * Checks the dialog that shows a stored search-result list for one row of the rank history: its
 * title, columns, each result's move against the previous stored list, the marking of the user's
 * own hosts, stepping between days and opening a result. Each slot builds a main window over a
 * fresh temporary folder and fills the rank tab's database through storeFixture. That helper pins
 * the database's "today" to chosen days while it stores, then gives the real clock back. The slot
 * then shows the rank tab and opens the dialog from the history grid's context-menu action or its
 * shortcut. The helpers find the dialog and its controls by object name and turn grid rows and
 * cell looks into strings for comparison, while init and cleanup make any message box or opened
 * address a slot did not take itself fail it.
 */
#include "app/historymodel.h"
#include "app/mainform.h"
#include "app/messagebox.h"
#include "app/searchresultsdialog.h"
#include "app/urlopener.h"
#include "historysupport.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "testsupport.h"
#include "text/codepage.h"
#include "windowparts.h"

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// Recent days: lists older than [SortQuery] SnapshotDays go as the history first shows.
const QDate kDay = QDate::currentDate().addDays(-10);

// Gives kDay moved by `after` days in ISO form, as the dialog's title and note print it;
// dayText(2) is the day of the last desktop list.
QString dayText(int after) {
    return kDay.addDays(after).toString(Qt::ISODate);
}

// One result as the fixture writes it, so listOf can take brace lists of plain C strings.
struct Listed {
    int position;
    const char* url;
    const char* title;
};

// Builds the stored form of a list, decoding url and title as UTF-8 and leaving the last member of
// each ListedResult default-constructed.
std::vector<ListedResult> listOf(std::initializer_list<Listed> entries) {
    std::vector<ListedResult> results;
    for (const Listed& e : entries)
        results.push_back({e.position, QString::fromUtf8(e.url), QString::fromUtf8(e.title), {}});
    return results;
}

// mine.com's "seo" on Baidu's desktop page on kDay and two days later (none the day between),
// the phone's page on the later day; a batch site of the user's; "other" ranked, never listed.
void storeFixture(RankDatabase& db) {
    QDate day = kDay;
    // The clock is captured by reference, so each later assignment to day moves the database's
    // today; which day a rank or a list belongs to depends on the order of the assignments and
    // stores below.
    db.setToday([&day] { return day; });
    ResultLists lists(db);
    const ListKey desktop{"seo", 0, Device::Pc};
    db.StoreRank("mine.com", "seo", 0, 2, QStringLiteral("https://www.mine.com/a"));
    lists.store(desktop,
                listOf({{1, "https://x.com/1", "X one"},
                        {2, "https://www.mine.com/a", "Mine A"},
                        {3, "https://y.com/", "Y"},
                        {4, "https://blog.mine.com/p", "Mine's blog"}}),
                LockWait{});
    // The day between gets only the rank of "other" and no list, so the list of kDay+2 is compared
    // with kDay's, not with kDay+1.
    day = kDay.addDays(1);
    db.StoreRank("mine.com", "other", 0, 4);
    day = kDay.addDays(2);
    // Now rank 1, agreeing with first place in the second desktop list; from 2 to 1 is the ↑1 the
    // dialog shows.
    db.StoreRank("mine.com", "seo", 0, 1, QStringLiteral("https://www.mine.com/a"));
    lists.store(desktop,
                listOf({{1, "https://www.mine.com/a", "Mine A"},
                        {2, "https://x.com/1", "X one"},
                        {3, "https://z.com/", "Z <new>"},
                        {4, "https://y.com/", "Y"},
                        {5, "https://notmine.com/", "Not mine"},
                        {6, "https://batch.org/p", "Batch"}}),
                LockWait{});
    // The phone's rank is stored with 0 and no address; its list, stored under Device::Mobile, is
    // the only one for that device, so its row shows no move.
    db.StoreRank("mine.com", "seo", 0, 0, {}, Device::Mobile);
    lists.store({"seo", 0, Device::Mobile}, listOf({{1, "https://m.x.com/", "X phone"}}),
                LockWait{});
    // batch.org becomes a site of the user's here, which is why its row is marked in the dialog
    // though it shares nothing with mine.com.
    db.insertBatch("batch.org", "seo", 1);
    // The real clock is put back before the form reads anything, so the stored days lie in the
    // past.
    db.setToday([] { return QDate::currentDate(); });
}

// The history row of this keyword and device.
int rowOf(TMainForm& form, const QString& keyword, const QString& device) {
    // Compares the displayed keyword and device texts row by row; gives -1 when no row matches.
    const QAbstractItemModel* model = historyGrid(form)->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, HistoryModel::SearchKey).data().toString() == keyword &&
            model->index(r, HistoryModel::DeviceColumn).data().toString() == device)
            return r;
    return -1;
}

SearchResultsDialog* shownDialog(TMainForm& form) {
    // When several dialogs are visible the last one found is returned, and nullptr when none is,
    // which the callers' QVERIFY catches; a closed dialog is hidden and so skipped.
    SearchResultsDialog* shown = nullptr;
    for (SearchResultsDialog* dialog : form.findChildren<SearchResultsDialog*>())
        if (dialog->isVisible())
            shown = dialog;
    return shown;
}

// Opens "搜索结果" of a history row from the grid's context menu.
SearchResultsDialog* openResults(TMainForm& form, int row) {
    QTableView* grid = historyGrid(form);
    // The context-menu action works on the grid's current row; the Web column is only a cell of
    // that row to make it current.
    grid->setCurrentIndex(grid->model()->index(row, HistoryModel::Web));
    // The action is triggered directly, without popping up the menu; the lookup after it expects
    // the dialog to be visible by the time trigger returns.
    findControl<QAction>(&form, "SearchResultsMenu")->trigger();
    return shownDialog(form);
}

QTableView* resultsGrid(QWidget* dialog) {
    return findControl<QTableView>(dialog, "SearchResultsGrid");
}

QString titleOf(QWidget* dialog) {
    return findControl<QLabel>(dialog, "ResultTitleLabel")->text();
}

QString noteOf(QWidget* dialog) {
    return findControl<QLabel>(dialog, "ResultNoteLabel")->text();
}

// The hosts of the rows that stand out as the user's own: bold on their background.
QStringList ownRows(QTableView* grid) {
    // Each cell is read as "own" (bold and with a background), "-" (neither) or "mixed" (one
    // without the other).
    QStringList own;
    const QAbstractItemModel* model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList looks;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex cell = model->index(r, c);
            // A cell with no font role gives a default QFont, which is not bold.
            const bool bold = cell.data(Qt::FontRole).value<QFont>().bold();
            // Any background brush counts; its colour is not checked.
            const bool background = cell.data(Qt::BackgroundRole).isValid();
            looks << (bold && background ? "own" : !bold && !background ? "-" : "mixed");
        }
        // removeDuplicates leaves one word for a row whose cells look alike, so a wholly marked
        // row reads "host:own" and a partly marked one e.g. "host:own,-"; wholly plain rows are
        // left out.
        looks.removeDuplicates();
        if (looks != QStringList{"-"})
            own << model->index(r, SearchResultsDialog::Host).data().toString() + ":" +
                       looks.join(',');
    }
    return own;
}

bool enabled(QWidget* dialog, const char* name) {
    // isEnabled is false also when a parent widget is disabled.
    return findControl<QWidget>(dialog, name)->isEnabled();
}

} // namespace

// QtTest calls init before each private slot and cleanup after it.
class SearchResultsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MessageBox::setTestMode(true);
        UrlOpener::setTestMode(true);
        // A new folder per slot; replacing the pointer destroys the previous QTemporaryDir, which
        // by default removes its folder.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // An empty Url.txt, so the form starts with no sites.
        QVERIFY(writeFileBytes(m_dir->filePath("Url.txt"), {}));
    }
    void cleanup() {
        // takeShown and takeOpened hand over and clear what was recorded, so a slot that expects a
        // box or an opened address must take it itself before it returns.
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(UrlOpener::takeOpened(), QList<QUrl>());
    }

    // A row's list of its day: each result with its move since the list before (two days
    // earlier: the day between has none), its host, title and address; the first list moves
    // nowhere. The user's sites (of the history and of the batch, subdomains too) stand out.
    void listOfTheRowsDay() {
        TMainForm form(m_dir->path());
        // The fixture goes into the rank tab's own database before the tab is shown.
        storeFixture(rankTab(form).dataQuery());
        showRankTab(form);
        // The dialog opens on the row's last day, kDay+2, not on kDay.
        SearchResultsDialog* dialog = openResults(form, rowOf(form, "seo", "电脑"));
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("SearchResultsDialog"));
        QCOMPARE(titleOf(dialog), QStringLiteral("seo · 百度 · 电脑 · ") + dayText(2));
        QCOMPARE(findControl<QDateEdit>(dialog, "ResultDayEdit")->date(), kDay.addDays(2));
        QTableView* grid = resultsGrid(dialog);
        QStringList titles;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        // Position, move, site, title and address, in that order.
        QCOMPARE(titles, (QStringList{"位置", "变化", "网站", "标题", "网址"}));
        QCOMPARE(gridRows(grid), (QStringList{
                                     "1|↑1|www.mine.com|Mine A|https://www.mine.com/a",
                                     "2|↓1|x.com|X one|https://x.com/1",
                                     "3|新|z.com|Z <new>|https://z.com/",
                                     "4|↓1|y.com|Y|https://y.com/",
                                     "5|新|notmine.com|Not mine|https://notmine.com/",
                                     "6|新|batch.org|Batch|https://batch.org/p",
                                 }));
        // notmine.com ends in mine.com's letters yet stays plain, while batch.org, a site only
        // through insertBatch, is marked.
        QCOMPARE(ownRows(grid), (QStringList{"www.mine.com:own", "batch.org:own"}));
        // The count is of the rows shown, and the compared day is kDay itself, the day between
        // having no list.
        QCOMPARE(noteOf(dialog),
                 QStringLiteral("共 6 条结果；变化与 %1 的结果相比。").arg(dayText(0)));
        // A rise in green, a fall in red.
        QCOMPARE(grid->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::darkGreen));
        // Row 1 is x.com, which fell one place.
        QCOMPARE(grid->model()->index(1, 1).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::red));

        // The phone's row: the phone's list.
        dialog->close();
        // The first dialog was closed and so hidden, so shownDialog finds only the new one.
        dialog = openResults(form, rowOf(form, "seo", "手机"));
        QVERIFY(dialog);
        QCOMPARE(titleOf(dialog), QStringLiteral("seo · 百度 · 手机 · ") + dayText(2));
        // The phone's list has nothing before it, so the move cell is empty.
        QCOMPARE(gridRows(resultsGrid(dialog)), QStringList{"1||m.x.com|X phone|https://m.x.com/"});
        dialog->close();
    }

    // 前一次 and 后一次 go to the days with a list; the picker goes to any day, and a day
    // without a list says so. The first list moves nowhere.
    void stepsThroughTheDays() {
        TMainForm form(m_dir->path());
        storeFixture(rankTab(form).dataQuery());
        // The window must be active for the click to give the history grid focus and for Ctrl+R to
        // reach it.
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        showRankTab(form);
        QTableView* history = historyGrid(form);
        // Any cell of the row will do; the click makes the row current for the shortcut.
        const QModelIndex seo = history->model()->index(rowOf(form, "seo", "电脑"), 1);
        QTest::mouseClick(history->viewport(), Qt::LeftButton, {},
                          history->visualRect(seo).center());
        QTRY_VERIFY(history->hasFocus());
        // The key the menu names beside its item.
        QCOMPARE(findControl<QAction>(&form, "SearchResultsMenu")->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_R));
        // The shortcut opens the same dialog as the menu item, for the current row.
        QTest::keyClick(history, Qt::Key_R, Qt::ControlModifier);
        SearchResultsDialog* dialog = shownDialog(form);
        QVERIFY(dialog);
        auto* dayEdit = findControl<QDateEdit>(dialog, "ResultDayEdit");

        // One row per user step: step names a button, or is empty to set the picker to kDay+pick;
        // shown is the day then displayed, older and newer the expected state of the previous and
        // next buttons, rows the grid's row count.
        const struct {
            const char* step; // a button, or "" to pick the day
            int pick;         // the day picked, after kDay
            int shown;
            bool older;
            bool newer;
            int rows; // -1: the day has no list
        } steps[] = {
            {"PreviousDayButton", 0, 0, false, true, 4}, {"", 1, 1, true, true, -1},
            {"NextDayButton", 0, 2, true, false, 6},     {"", 1, 1, true, true, -1},
            {"PreviousDayButton", 0, 0, false, true, 4}, {"", 30, 30, true, false, -1},
            {"PreviousDayButton", 0, 2, true, false, 6},
        };
        // Traced: from kDay+2 the previous button skips kDay+1, which has no list, to kDay, the
        // first list (no older one, 4 rows); picking kDay+1 shows an empty day with lists both
        // ways; next from there reaches kDay+2, the last (6 rows); kDay+30 lies after every list,
        // so only the previous button works, and it returns to kDay+2.
        for (const auto& s : steps) {
            if (*s.step)
                click(dialog, s.step);
            else
                dayEdit->setDate(kDay.addDays(s.pick));
            const QString day = dayText(s.shown);
            QCOMPARE(dayEdit->date(), kDay.addDays(s.shown));
            QCOMPARE(titleOf(dialog), QStringLiteral("seo · 百度 · 电脑 · ") + day);
            QCOMPARE(enabled(dialog, "PreviousDayButton"), s.older);
            QCOMPARE(enabled(dialog, "NextDayButton"), s.newer);
            // A day without a list must show zero rows; std::max turns the -1 of such rows into 0.
            QCOMPARE(resultsGrid(dialog)->model()->rowCount(), std::max(s.rows, 0));
            if (s.rows < 0)
                QVERIFY2(noteOf(dialog).startsWith("这一天没有保存这个查询的搜索结果"),
                         qPrintable(noteOf(dialog)));
        }
        // The first list: nothing to compare with.
        click(dialog, "PreviousDayButton");
        // From kDay+2 the previous button lands on kDay, the earliest list, so every move cell is
        // empty.
        QCOMPARE(gridRows(resultsGrid(dialog)),
                 (QStringList{"1||x.com|X one|https://x.com/1",
                              "2||www.mine.com|Mine A|https://www.mine.com/a",
                              "3||y.com|Y|https://y.com/",
                              "4||blog.mine.com|Mine's blog|https://blog.mine.com/p"}));
        // blog.mine.com is marked as a subdomain of mine.com; batch.org does not occur in this
        // list.
        QCOMPARE(ownRows(resultsGrid(dialog)),
                 (QStringList{"www.mine.com:own", "blog.mine.com:own"}));
        QVERIFY2(noteOf(dialog).contains("最早"), qPrintable(noteOf(dialog)));
        dialog->close();
    }

    // A result opens in the system's browser: by the button, for the row chosen, or by a
    // double-click on a row. Nothing is chosen, nothing opens.
    void opensTheChosenResult() {
        TMainForm form(m_dir->path());
        storeFixture(rankTab(form).dataQuery());
        // Shown and exposed, so the grid has its real geometry for the clicks below.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);
        SearchResultsDialog* dialog = openResults(form, rowOf(form, "seo", "电脑"));
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Nothing is selected yet, so the button cannot be used.
        QVERIFY(!enabled(dialog, "OpenResultButton"));
        QTableView* grid = resultsGrid(dialog);
        // Row 2 of the kDay+2 list is z.com.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(2, 0)).center());
        QVERIFY(enabled(dialog, "OpenResultButton"));
        click(dialog, "OpenResultButton");
        // takeOpened also clears, so the next compare sees only what the double click opened.
        QCOMPARE(UrlOpener::takeOpened(), QList<QUrl>{QUrl("https://z.com/")});
        // Row 5, column 4 is batch.org's address cell.
        const QPoint at = grid->visualRect(grid->model()->index(5, 4)).center();
        // The single click only selects; the compare below finds exactly one address, from the
        // double click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(UrlOpener::takeOpened(), QList<QUrl>{QUrl("https://batch.org/p")});
        dialog->close();
    }

    // A query whose scans kept no list says so, and why that may be.
    void queryWithoutLists() {
        TMainForm form(m_dir->path());
        storeFixture(rankTab(form).dataQuery());
        showRankTab(form);
        // "other" has a rank on kDay+1 only and no list at all.
        SearchResultsDialog* dialog = openResults(form, rowOf(form, "other", "电脑"));
        QVERIFY(dialog);
        // The title still names the day of the row's rank.
        QCOMPARE(titleOf(dialog), QStringLiteral("other · 百度 · 电脑 · ") + dayText(1));
        const QString note = noteOf(dialog);
        // Besides saying that no list was kept, the note must name 文本标记 and 验证 as it explains why.
        QVERIFY2(note.startsWith("没有保存这个查询的搜索结果") && note.contains("文本标记") &&
                     note.contains("验证"),
                 qPrintable(note));
        QCOMPARE(resultsGrid(dialog)->model()->rowCount(), 0);
        // With no list there is no day to step to and no result to open, so all four controls are
        // off.
        for (const char* control :
             {"PreviousDayButton", "NextDayButton", "ResultDayEdit", "OpenResultButton"})
            QVERIFY2(!enabled(dialog, control), control);
        dialog->close();
    }

    // For the documentation: set MT_SCREENSHOT_DIR to a folder to get the picture.
    void screenshots() {
        // Without MT_SCREENSHOT_DIR the slot is skipped, not failed.
        if (screenshotDir().isEmpty())
            QSKIP("MT_SCREENSHOT_DIR is not set");
        TMainForm form(m_dir->path());
        RankDatabase& db = rankTab(form).dataQuery();
        QDate day = kDay;
        // Today is pinned the same way as in storeFixture.
        db.setToday([&day] { return day; });
        const QString keyword = QStringLiteral("seo 优化");
        const char* const hosts[] = {"www.example.com",   "seo.example.org", "zhihu.com",
                                     "baike.example.net", "blog.example.cn", "news.example.com",
                                     "tools.example.io",  "www.example.org", "learn.example.edu",
                                     "docs.example.dev"};
        for (int d = 0; d < 2; ++d) {
            day = kDay.addDays(d);
            std::vector<ListedResult> results;
            for (int i = 0; i < 10; ++i) {
                const int from = (i + d * 3) % 10;
                const QString host = QString::fromUtf8(hosts[from]);
                results.push_back(
                    {i + 1,
                     QStringLiteral("https://%1/page%2").arg(host).arg(from),
                     QStringLiteral("%1 - 搜索引擎优化入门第 %2 篇").arg(host).arg(from),
                     {}});
            }
            const auto own =
                std::find_if(results.begin(), results.end(), [](const ListedResult& r) {
                    return r.url.contains("www.example.com");
                });
            // The keyword goes through qStringToGbk for both the rank and the list key, so the two
            // match.
            db.StoreRank("example.com", qStringToGbk(keyword), 0, own->position, own->url);
            ResultLists(db).store({qStringToGbk(keyword), 0, Device::Pc}, results, LockWait{});
        }
        // Back to the real clock before the window loads the history.
        db.setToday([] { return QDate::currentDate(); });
        form.show();
        showRankTab(form);
        // Row 0: the only keyword stored in this folder.
        SearchResultsDialog* dialog = openResults(form, 0);
        QVERIFY(dialog);
        // A selected row, so the picture shows how a selection looks.
        resultsGrid(dialog)->selectRow(0);
        QVERIFY(saveScreenshot(dialog, "search-results", ShotWindow::Maximised));
        dialog->close();
    }

private:
    // Made anew in init for each slot.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Hands the caller a new SearchResultsTest, which it then owns.
std::unique_ptr<QObject> makeSearchResultsTest() {
    return std::make_unique<SearchResultsTest>();
}

#include "searchresults_test.moc"
