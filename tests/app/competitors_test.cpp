#include "../xlsxsheet.h"
#include "app/competitorsdialog.h"
#include "app/historymodel.h"
#include "app/mainform.h"
#include "app/messagebox.h"
#include "historysupport.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "testsupport.h"
#include "windowparts.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

namespace {

struct Listed {
    int position;
    const char* url;
};

// Days count back from today: the dialog's period ends today.
QDate daysAgo(int days) {
    return QDate::currentDate().addDays(-days);
}

// mine.com's ranks with the lists they stood in: k1 yesterday at 12 (c.com at 11, f.com below
// it), k2 yesterday at 2, k1 today not found, k1 40 days ago at 5 (its own www. page above it);
// other.net once yesterday; batch.org only in the batch list.
void storeFixture(RankDatabase& db) {
    QDate day;
    db.setToday([&day] { return day; });
    const struct {
        int daysAgo;
        const char* site;
        const char* keyword;
        int rank;
        std::vector<Listed> list;
    } stores[] = {
        {1,
         "mine.com",
         "k1",
         12,
         {{1, "https://a.com/1"},
          {2, "https://b.com/1"},
          {11, "https://c.com/1"},
          {12, "https://mine.com/k1"},
          {13, "https://f.com/"}}},
        {1,
         "mine.com",
         "k2",
         2,
         {{1, "https://b.com/2"}, {2, "https://www.mine.com/k2"}, {3, "https://a.com/2"}}},
        {0, "mine.com", "k1", 0, {{1, "https://a.com/1"}, {12, "https://c.com/1"}}},
        {40,
         "mine.com",
         "k1",
         5,
         {{1, "https://d.com/"},
          {2, "https://a.com/1"},
          {3, "https://e.com/"},
          {4, "https://www.mine.com/other"},
          {5, "https://mine.com/k1"}}},
        {1, "other.net", "k3", 2, {{1, "https://a.com/3"}, {2, "https://other.net/"}}},
    };
    for (const auto& s : stores) {
        day = daysAgo(s.daysAgo);
        db.StoreRank(s.site, s.keyword, 0, s.rank);
        std::vector<ListedResult> results;
        for (const Listed& l : s.list)
            results.push_back({l.position, QString::fromUtf8(l.url), QStringLiteral("t"), {}});
        ResultLists(db).store({s.keyword, 0, Device::Pc}, results, LockWait{});
    }
    db.insertBatch("batch.org", "k1", 0);
    db.setToday([] { return QDate::currentDate(); });
}

CompetitorsDialog* shownDialog(QWidget& form) {
    CompetitorsDialog* shown = nullptr;
    for (CompetitorsDialog* dialog : form.findChildren<CompetitorsDialog*>())
        if (dialog->isVisible())
            shown = dialog;
    return shown;
}

int historyRowOf(TMainForm& form, const QString& site) {
    const QAbstractItemModel* model = historyGrid(form)->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, HistoryModel::Web).data().toString() == site)
            return r;
    return -1;
}

CompetitorsDialog* openFromRow(TMainForm& form, const QString& site) {
    QTableView* grid = historyGrid(form);
    grid->setCurrentIndex(grid->model()->index(historyRowOf(form, site), HistoryModel::Web));
    findControl<QAction>(&form, "CompetitorsMenu")->trigger();
    return shownDialog(form);
}

QTableView* gridOf(QWidget* dialog) {
    return findControl<QTableView>(dialog, "CompetitorsGrid");
}

void clickTitle(QTableView* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
               header->height() / 2));
}

const QString kB = QStringLiteral("b.com|2|1.5|1|1|2");
const QString kA30 = QStringLiteral("a.com|1|1.0|1|2|2");
const QString kC = QStringLiteral("c.com|1|11.5|11|2|2");
const QString kA60 = QStringLiteral("a.com|1|1.3|1|3|3");
const QString kD = QStringLiteral("d.com|1|1.0|1|1|1");
const QString kE = QStringLiteral("e.com|1|3.0|3|1|1");

} // namespace

class CompetitorsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MessageBox::setTestMode(true);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(writeFileBytes(m_dir->filePath("Url.txt"), {}));
    }
    void cleanup() { QCOMPARE(MessageBox::takeShown().size(), 0); }

    // The hosts above the row's site over the last 30 days, the most keywords first, then the
    // most days, then the better average; the keywords in the count's tooltip. A longer period
    // takes older lists in; another site, its own.
    void hostsAboveTheSite() {
        TMainForm form(m_dir->path());
        storeFixture(rankTab(form).dataQuery());
        showRankTab(form);
        CompetitorsDialog* dialog = openFromRow(form, "mine.com");
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("CompetitorsDialog"));
        auto* site = findControl<QComboBox>(dialog, "CompetitorSiteCombo");
        QStringList sites;
        for (int i = 0; i < site->count(); ++i)
            sites << site->itemText(i);
        QCOMPARE(sites, (QStringList{"batch.org", "mine.com", "other.net"}));
        QCOMPARE(site->currentText(), QStringLiteral("mine.com"));
        auto* days = findControl<QSpinBox>(dialog, "CompetitorDaysSpin");
        QCOMPARE(days->value(), 30);
        QTableView* grid = gridOf(dialog);
        QStringList titles;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"网站", "关键词数", "平均位置", "最好位置", "天数", "次数"}));
        QCOMPARE(gridRows(grid), (QStringList{kB, kA30, kC}));
        QCOMPARE(grid->model()->index(0, CompetitorsDialog::Keywords).data(Qt::ToolTipRole),
                 QVariant(QStringLiteral("k1、k2")));
        const QString note = findControl<QLabel>(dialog, "CompetitorsNoteLabel")->text();
        QVERIFY2(note.startsWith(daysAgo(29).toString(Qt::ISODate) + " 至 " +
                                 daysAgo(0).toString(Qt::ISODate)),
                 qPrintable(note));

        const struct {
            int days;
            const char* site;
            QStringList rows;
        } choices[] = {
            {60, "mine.com", {kB, kA60, kC, kD, kE}},
            {1, "mine.com", {"a.com|1|1.0|1|1|1", "c.com|1|12.0|12|1|1"}},
            {30, "other.net", {"a.com|1|1.0|1|1|1"}},
            {30, "batch.org", {}},
        };
        for (const auto& c : choices) {
            days->setValue(c.days);
            site->setCurrentText(QString::fromUtf8(c.site));
            QCOMPARE(gridRows(grid), c.rows);
        }
        QVERIFY(findControl<QLabel>(dialog, "CompetitorsNoteLabel")->text().contains("没有"));
        dialog->close();

        // From the window's menu too, for the history's current row.
        historyGrid(form)->setCurrentIndex(
            historyGrid(form)->model()->index(historyRowOf(form, "other.net"), 1));
        triggerMenu(form, "CompetitorsMainMenu");
        dialog = shownDialog(form);
        QVERIFY(dialog);
        QCOMPARE(findControl<QComboBox>(dialog, "CompetitorSiteCombo")->currentText(),
                 QStringLiteral("other.net"));
        dialog->close();
    }

    // Two pages of one host above the site in one list: one list, one time, its average over
    // both places.
    void aHostTwiceInAListCountsOnce() {
        TMainForm form(m_dir->path());
        RankDatabase& db = rankTab(form).dataQuery();
        db.StoreRank("mine.com", "k1", 0, 3);
        ResultLists(db).store({"k1", 0, Device::Pc},
                              {{1, QStringLiteral("https://a.com/x"), QStringLiteral("x"), {}},
                               {2, QStringLiteral("https://a.com/y"), QStringLiteral("y"), {}},
                               {3, QStringLiteral("https://mine.com/"), QStringLiteral("m"), {}}},
                              LockWait{});
        showRankTab(form);
        CompetitorsDialog* dialog = openFromRow(form, "mine.com");
        QVERIFY(dialog);
        QCOMPARE(gridRows(gridOf(dialog)), QStringList{"a.com|1|1.5|1|1|1"});
        dialog->close();
    }

    // A click on a title sorts by that column, numbers as numbers, and again the other way.
    void sortsByAnyColumn() {
        TMainForm form(m_dir->path());
        storeFixture(rankTab(form).dataQuery());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);
        CompetitorsDialog* dialog = openFromRow(form, "mine.com");
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        findControl<QSpinBox>(dialog, "CompetitorDaysSpin")->setValue(60);
        QTableView* grid = gridOf(dialog);
        const struct {
            int column;
            QStringList rows;
        } clicks[] = {
            {CompetitorsDialog::Average, {kD, kA60, kB, kE, kC}},
            {CompetitorsDialog::Average, {kC, kE, kB, kA60, kD}},
            {CompetitorsDialog::Host, {kA60, kB, kC, kD, kE}},
            {CompetitorsDialog::Times, {kD, kE, kB, kC, kA60}},
        };
        for (const auto& c : clicks) {
            clickTitle(grid, c.column);
            // Ties keep no promised order: only the column's values are compared.
            QStringList shown = gridRows(grid);
            QStringList expected = c.rows;
            for (QStringList* rows : {&shown, &expected})
                for (QString& row : *rows)
                    row = row.section('|', c.column, c.column);
            QCOMPARE(shown, expected);
        }
        dialog->close();
    }

    // The rows as shown go to CSV (UTF-8 with its byte-order mark) or to a spreadsheet whose
    // counts are numbers.
    void exportsTheRowsShown() {
        TMainForm form(m_dir->path());
        storeFixture(rankTab(form).dataQuery());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);
        CompetitorsDialog* dialog = openFromRow(form, "mine.com");
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        clickTitle(gridOf(dialog), CompetitorsDialog::Average);

        const QString csv = m_dir->filePath("competitors.csv");
        MessageBox::setNextFileName(csv);
        click(dialog, "ExportCompetitorsCsvButton");
        QCOMPARE(readFileBytes(csv),
                 QStringLiteral("\xFEFF网站,关键词数,平均位置,最好位置,天数,次数\r\n"
                                "a.com,1,1.0,1,2,2\r\n"
                                "b.com,2,1.5,1,1,2\r\n"
                                "c.com,1,11.5,11,2,2\r\n")
                     .toUtf8());

        const QString xlsx = m_dir->filePath("competitors.xlsx");
        MessageBox::setNextFileName(xlsx);
        click(dialog, "ExportCompetitorsXlsxButton");
        QCOMPARE(xlsxSheetRows(xlsx),
                 (QList<QStringList>{{"网站", "关键词数", "平均位置", "最好位置", "天数", "次数"},
                                     {"a.com", "1", "1.0", "1", "2", "2"},
                                     {"b.com", "2", "1.5", "1", "1", "2"},
                                     {"c.com", "1", "11.5", "11", "2", "2"}}));
        QCOMPARE(xlsxNumberCells(xlsx).size(), 12);
        QVERIFY(!xlsxNumberCells(xlsx).contains("C2"));

        // A place the file cannot be written is said; cancelled, nothing is written.
        MessageBox::setNextFileName(m_dir->path());
        click(dialog, "ExportCompetitorsCsvButton");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].kind == MessageBox::Kind::Error);
        MessageBox::setNextFileName({});
        click(dialog, "ExportCompetitorsXlsxButton");
        QCOMPARE(QDir(m_dir->path()).entryList({"competitors*"}, QDir::Files),
                 (QStringList{"competitors.csv", "competitors.xlsx"}));
        dialog->close();
    }

    // For the documentation: set MT_SCREENSHOT_DIR to a folder to get the picture.
    void screenshots() {
        if (screenshotDir().isEmpty())
            QSKIP("MT_SCREENSHOT_DIR is not set");
        TMainForm form(m_dir->path());
        RankDatabase& db = rankTab(form).dataQuery();
        QDate day;
        db.setToday([&day] { return day; });
        const char* const hosts[] = {"zhihu.com",         "baike.example.net", "blog.example.cn",
                                     "news.example.com",  "tools.example.io",  "www.example.org",
                                     "learn.example.edu", "docs.example.dev"};
        const char* const keywords[] = {"seo", "seo \xD3\xC5\xBB\xAF", "\xB9\xD8\xBC\xFC\xB4\xCA",
                                        "\xCD\xE2\xC1\xB4"};
        for (int d = 0; d < 20; ++d) {
            day = daysAgo(d);
            for (int k = 0; k < 4; ++k) {
                const int rank = 3 + (d + k * 3) % 6;
                std::vector<ListedResult> results;
                for (int i = 0; i < 10; ++i) {
                    const QString host = i + 1 == rank
                                             ? QStringLiteral("www.example.com")
                                             : QString::fromUtf8(hosts[(i * 3 + d * (k + 1)) % 8]);
                    results.push_back(
                        {i + 1, QStringLiteral("https://%1/p%2").arg(host).arg(i), "t", {}});
                }
                db.StoreRank("example.com", keywords[k], 0, rank);
                ResultLists(db).store({keywords[k], 0, Device::Pc}, results, LockWait{});
            }
        }
        db.setToday([] { return QDate::currentDate(); });
        showRankTab(form);
        CompetitorsDialog* dialog = openFromRow(form, "example.com");
        QVERIFY(dialog);
        QVERIFY(saveScreenshot(dialog, "competitors", ShotWindow::Maximised));
        dialog->close();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

std::unique_ptr<QObject> makeCompetitorsTest() {
    return std::make_unique<CompetitorsTest>();
}

#include "competitors_test.moc"
