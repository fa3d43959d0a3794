// The results dialog of a rank run: every finished query in a table that sorts by its outcome,
// fits a small screen, and is copied and exported as shown.
#include "../folderstate.h"
#include "../xlsxsheet.h"
#include "app/messagebox.h"
#include "app/runresultsdialog.h"
#include "app/runresultsmodel.h"
#include "testsupport.h"
#include "text/csvtext.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>

Q_DECLARE_METATYPE(RankOutcome)

namespace {

RankOutcome outcome(const Text& site, Outcome kind, int rank = 0, QString reason = {}) {
    RankOutcome o{site, "seo", 0, {}};
    o.result.outcome = kind;
    o.result.rank = rank;
    o.result.reason = std::move(reason);
    if (kind == Outcome::Ranked) {
        o.result.url = QStringLiteral("https://%1/page").arg(QString::fromStdString(site));
        o.result.stored = true;
    }
    return o;
}

QString siteName(int i) {
    return QStringLiteral("www.site%1.cn").arg(i);
}

// A batch of 150 finished queries on the three engines: by turns two ranks (1 to 37, so a text
// sort would put 10 before 2), a site not found, a block and a failure with its reason. A
// stopped query among them is no row.
std::vector<RankOutcome> batchOutcomes() {
    std::vector<RankOutcome> outcomes;
    for (int i = 0; i < 150; ++i) {
        const Text site = siteName(i).toStdString();
        switch (i % 5) {
        case 0:
        case 1:
            outcomes.push_back(outcome(site, Outcome::Ranked, (i * 7) % 37 + 1));
            outcomes.back().result.previous = i % 3 == 0 ? std::nullopt : std::optional<int>(5);
            break;
        case 2:
            outcomes.push_back(outcome(site, Outcome::NotFound));
            break;
        case 3:
            outcomes.push_back(
                outcome(site, Outcome::Blocked, 0, QStringLiteral("验证页面已跳过")));
            break;
        default:
            outcomes.push_back(outcome(site, Outcome::Failed, 0,
                                       QStringLiteral("第 %1 页: HTTP 状态 500").arg(i % 4 + 1)));
        }
        outcomes.back().engine = i % 3;
        if (i % 4 == 3)
            outcomes.back().device = Device::Mobile;
        if (i == 75)
            outcomes.push_back(outcome("www.stopped.cn", Outcome::Stopped));
    }
    return outcomes;
}

const QString kSummary =
    QStringLiteral("完成：150 个查询，60 个有排名，30 个未找到，30 个遇到验证，30 个失败");

QTableView* gridOf(QWidget* dialog) {
    return findControl<QTableView>(dialog, "RunResultsGrid");
}

// The cells the table shows, row by row in its order.
QList<QStringList> shownCells(QTableView* grid) {
    QList<QStringList> rows;
    for (const QString& row : gridRows(grid))
        rows << row.split('|');
    return rows;
}

QStringList column(QTableView* grid, int c) {
    QStringList cells;
    for (const QStringList& row : shownCells(grid))
        cells << row[c];
    return cells;
}

// A click on a column's title, as a user sorts.
void clickTitle(QTableView* grid, int c) {
    QHeaderView* titles = grid->horizontalHeader();
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(c) + titles->sectionSize(c) / 2,
                             titles->height() / 2));
}

// A widget lies wholly inside the dialog.
bool inside(QWidget* dialog, QWidget* part) {
    return part->isVisible() &&
           dialog->rect().contains(QRect(part->mapTo(dialog, QPoint(0, 0)), part->size()));
}

const QStringList kTitles{"网址", "关键词", "搜索引擎", "设备", "结果", "变化", "结果网址"};

} // namespace

class RunResultsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        MessageBox::takeShown();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() {
        QCOMPARE(MessageBox::takeShown().size(), 0);
        m_dialog.reset();
        m_dir.reset();
    }

    // Every finished query is a row, in the order they ended, under the run's summary.
    void listsEveryFinishedQuery() {
        open(batchOutcomes(), QStringLiteral("Cannot write file /x/temp.txt: Is a directory"));
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("查询结果"));
        QCOMPARE(findControl<QLabel>(m_dialog.get(), "RunSummaryLabel")->text(), kSummary);
        QCOMPARE(findControl<QLabel>(m_dialog.get(), "RunFileErrorLabel")->text(),
                 QStringLiteral("Cannot write file /x/temp.txt: Is a directory."));
        QTableView* grid = gridOf(m_dialog.get());
        QStringList titles;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, kTitles);
        QStringList sites;
        for (int i = 0; i < 150; ++i)
            sites << siteName(i);
        QCOMPARE(column(grid, RunResultsModel::Site), sites);
        QCOMPARE(column(grid, RunResultsModel::Engine).mid(0, 4),
                 (QStringList{"百度", "搜狗", "好搜", "百度"}));
        QCOMPARE(column(grid, RunResultsModel::QueryDevice).mid(0, 4),
                 (QStringList{"电脑", "电脑", "电脑", "手机"}));

        // No file error, no line for it.
        open(batchOutcomes(), {});
        QVERIFY(!m_dialog->findChild<QLabel*>("RunFileErrorLabel"));
    }

    void showsEachOutcome_data() {
        QTest::addColumn<RankOutcome>("given");
        QTest::addColumn<QString>("shown");
        auto ranked = [](int rank, std::optional<int> previous, bool stored = true) {
            RankOutcome o = outcome("a.cn", Outcome::Ranked, rank);
            o.result.previous = previous;
            o.result.stored = stored;
            return o;
        };
        const QString url = QStringLiteral("https://a.cn/page");
        QTest::newRow("better") << ranked(3, 6) << "a.cn|seo|百度|电脑|排名第 3 位|↑3|" + url;
        QTest::newRow("worse") << ranked(8, 3) << "a.cn|seo|百度|电脑|排名第 8 位|↓5|" + url;
        QTest::newRow("same") << ranked(4, 4) << "a.cn|seo|百度|电脑|排名第 4 位|=|" + url;
        QTest::newRow("first") << ranked(2, std::nullopt)
                               << "a.cn|seo|百度|电脑|排名第 2 位|新|" + url;
        QTest::newRow("not found before")
            << ranked(2, 0) << "a.cn|seo|百度|电脑|排名第 2 位|新|" + url;
        QTest::newRow("kept nowhere")
            << ranked(2, std::nullopt, false) << "a.cn|seo|百度|电脑|排名第 2 位||" + url;
        QTest::newRow("not found")
            << outcome("a.cn", Outcome::NotFound) << QStringLiteral("a.cn|seo|百度|电脑|未找到|—|");
        QTest::newRow("blocked") << outcome("a.cn", Outcome::Blocked, 0, "验证页面已跳过")
                                 << QStringLiteral("a.cn|seo|百度|电脑|验证||");
        QTest::newRow("failed") << outcome("a.cn", Outcome::Failed, 0, "第 2 页: HTTP 状态 500")
                                << QStringLiteral(
                                       "a.cn|seo|百度|电脑|失败：第 2 页: HTTP 状态 500||");
        RankOutcome phone = ranked(3, 6);
        phone.device = Device::Mobile;
        QTest::newRow("the phone's") << phone << "a.cn|seo|百度|手机|排名第 3 位|↑3|" + url;
    }

    void showsEachOutcome() {
        QFETCH(RankOutcome, given);
        QFETCH(QString, shown);
        open({given}, {});
        QCOMPARE(gridRows(gridOf(m_dialog.get())), QStringList{shown});
    }

    // The dialog is the table's size, within the screen: a batch's table scrolls and every
    // button stays inside the dialog; a short run shows every row without scrolling.
    void fitsTheScreen_data() {
        QTest::addColumn<int>("queries");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("150 on 800×600") << 150 << QRect(0, 0, 800, 600) << true;
        QTest::newRow("150 on 1920×1080") << 150 << QRect(0, 0, 1920, 1080) << true;
        QTest::newRow("6 on 1920×1080") << 6 << QRect(0, 0, 1920, 1080) << false;
    }

    void fitsTheScreen() {
        QFETCH(int, queries);
        QFETCH(QRect, screen);
        QFETCH(bool, scrolls);
        std::vector<RankOutcome> outcomes = batchOutcomes();
        std::erase_if(outcomes,
                      [](const RankOutcome& o) { return o.result.outcome == Outcome::Stopped; });
        outcomes.resize(static_cast<size_t>(queries));
        open(outcomes, {});
        QVERIFY(screen.size().expandedTo(m_dialog->minimumSizeHint()) == screen.size());
        m_dialog->resize(m_dialog->sizeWithin(screen));
        drainEvents();

        QVERIFY2(
            m_dialog->width() <= screen.width() && m_dialog->height() <= screen.height(),
            qPrintable(QStringLiteral("%1×%2").arg(m_dialog->width()).arg(m_dialog->height())));
        for (const char* button :
             {"CopyResultsButton", "ExportResultsButton", "CloseResultsButton"})
            QVERIFY2(inside(m_dialog.get(), findControl<QWidget>(m_dialog.get(), button)), button);
        QTableView* grid = gridOf(m_dialog.get());
        QVERIFY(inside(m_dialog.get(), grid));
        QCOMPARE(grid->verticalScrollBar()->isVisible(), scrolls);
        // Every column is wide enough for its cells: nothing to scroll sideways.
        QVERIFY(!grid->horizontalScrollBar()->isVisible() || screen.width() < 1000);
    }

    // A click on 结果 puts the ranks in numeric order, then the sites not found, the blocks and
    // the failures; the row numbers keep the order the queries ran.
    void sortsByResult() {
        open(batchOutcomes(), {});
        QTableView* grid = gridOf(m_dialog.get());
        clickTitle(grid, RunResultsModel::Result);

        std::vector<int> ranks;
        QStringList failures;
        for (const RankOutcome& o : batchOutcomes()) {
            if (o.result.outcome == Outcome::Ranked)
                ranks.push_back(o.result.rank);
            if (o.result.outcome == Outcome::Failed)
                failures << QStringLiteral("失败：") + o.result.reason;
        }
        std::sort(ranks.begin(), ranks.end());
        QStringList expected;
        for (int rank : ranks)
            expected << QStringLiteral("排名第 %1 位").arg(rank);
        for (int i = 0; i < 30; ++i)
            expected << QStringLiteral("未找到");
        for (int i = 0; i < 30; ++i)
            expected << QStringLiteral("验证");
        expected << failures;
        QCOMPARE(column(grid, RunResultsModel::Result), expected);
        // The rows keep their numbers from the order the queries ran.
        const QStringList sites = column(grid, RunResultsModel::Site);
        for (int row = 0; row < sites.size(); ++row)
            QCOMPARE(siteName(grid->model()->headerData(row, Qt::Vertical).toInt() - 1),
                     sites[row]);

        // Again: the other way round.
        clickTitle(grid, RunResultsModel::Result);
        QVERIFY(column(grid, RunResultsModel::Result).first().startsWith(QStringLiteral("失败：")));
        QCOMPARE(column(grid, RunResultsModel::Result).last(), QStringLiteral("排名第 1 位"));
    }

    // A click on 变化: the biggest gain first, then the same, the losses, 新, — and the rows
    // that have no change.
    void sortsByChange() {
        auto ranked = [](int rank, std::optional<int> previous, bool stored = true) {
            RankOutcome o = outcome("a.cn", Outcome::Ranked, rank);
            o.result.previous = previous;
            o.result.stored = stored;
            return o;
        };
        open({outcome("a.cn", Outcome::NotFound), ranked(8, 3), ranked(2, 12), ranked(4, 4),
              outcome("a.cn", Outcome::Failed, 0, "x"), ranked(2, std::nullopt), ranked(3, 6),
              ranked(5, std::nullopt, false)},
             {});
        QTableView* grid = gridOf(m_dialog.get());
        clickTitle(grid, RunResultsModel::Change);
        QCOMPARE(column(grid, RunResultsModel::Change),
                 (QStringList{"↑10", "↑3", "=", "↓5", "新", "—", "", ""}));
    }

    // 复制: the titles and every row, as shown, tab-separated.
    void copiesTheRowsAsShown() {
        open(batchOutcomes(), {});
        QTableView* grid = gridOf(m_dialog.get());
        clickTitle(grid, RunResultsModel::Result);
        QGuiApplication::clipboard()->clear();
        click(m_dialog.get(), "CopyResultsButton");

        const QStringList lines =
            QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 151);
        QCOMPARE(lines[0], kTitles.join('\t'));
        QStringList shown;
        for (const QStringList& row : shownCells(grid))
            shown << row.join('\t');
        QCOMPARE(lines.mid(1), shown);
        QCOMPARE(lines[1].section('\t', 4, 4), QStringLiteral("排名第 1 位"));
        std::set<QString> sites;
        for (const QString& line : lines.mid(1))
            sites.insert(line.section('\t', 0, 0));
        QCOMPARE(sites.size(), size_t(150));
        QVERIFY(sites.count(siteName(0)) == 1 && sites.count(siteName(149)) == 1);
    }

    // 导出: the rows as shown, read back from the file; a name without an ending gets ".csv".
    void exportsTheRowsAsShown_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("CSV") << "结果.csv"
                             << "结果.csv";
        QTest::newRow("XLSX") << "结果.xlsx"
                              << "结果.xlsx";
        QTest::newRow("no ending") << "结果"
                                   << "结果.csv";
    }

    void exportsTheRowsAsShown() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        open(batchOutcomes(), {});
        QTableView* grid = gridOf(m_dialog.get());
        clickTitle(grid, RunResultsModel::Site);
        MessageBox::setNextFileName(m_dir->filePath(chosen));
        click(m_dialog.get(), "ExportResultsButton");

        QList<QStringList> expected{kTitles};
        expected << shownCells(grid);
        QCOMPARE(expected.size(), 151);
        const QString path = m_dir->filePath(written);
        if (written.endsWith(".xlsx")) {
            // The sheet leaves empty cells out: the rows end at their last text.
            for (QStringList& row : expected)
                while (!row.isEmpty() && row.last().isEmpty())
                    row.removeLast();
            QCOMPARE(xlsxSheetRows(path), expected);
        } else {
            const QByteArray bytes = readFileBytes(path);
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            QCOMPARE(readCsv(bytes), expected);
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{written});
    }

    // Sites and keywords a spreadsheet would run as formulas leave the CSV as text, and so does
    // the change "="; a workbook keeps every cell text, a keyword "007" and a site "12345" too.
    // Through a link, the file it names is written and the link stays.
    void exportsCellsAsTextThroughALink_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("CSV") << "结果.csv";
        QTest::newRow("XLSX") << "结果.xlsx";
    }

    void exportsCellsAsTextThroughALink() {
        QFETCH(QString, name);
        std::vector<RankOutcome> outcomes{
            outcome("=HYPERLINK(\"http://evil.example\",\"x\")", Outcome::Ranked, 3),
            outcome("12345", Outcome::NotFound)};
        outcomes[0].keyword = "+cmd|' /C calc'!A0";
        outcomes[0].result.previous = 3;
        outcomes[0].result.url = QStringLiteral("@SUM(1+1)");
        outcomes[1].keyword = "007";
        QVERIFY(QDir(m_dir->path()).mkdir("exports"));
        const QString target = m_dir->filePath("exports/" + name);
        QVERIFY(writeFileBytes(target, "last week's export"));
        const QString link = m_dir->filePath(name);
        QVERIFY(QFile::link("exports/" + name, link));
        open(outcomes, {});
        MessageBox::setNextFileName(link);
        click(m_dialog.get(), "ExportResultsButton");

        QCOMPARE(QFile::symLinkTarget(link), target);
        const QList<QStringList> rows{kTitles,
                                      {"=HYPERLINK(\"http://evil.example\",\"x\")",
                                       "+cmd|' /C calc'!A0", "百度", "电脑", "排名第 3 位", "=",
                                       "@SUM(1+1)"},
                                      {"12345", "007", "百度", "电脑", "未找到", "—"}};
        if (name.endsWith(".xlsx")) {
            QCOMPARE(xlsxSheetRows(target), rows);
            QCOMPARE(xlsxNumberCells(target), QStringList());
        } else {
            QCOMPARE(readFileBytes(target),
                     QStringLiteral("\xFEFF网址,关键词,搜索引擎,设备,结果,变化,结果网址\r\n"
                                    "\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\","
                                    "'+cmd|' /C calc'!A0,百度,电脑,排名第 3 位,'=,'@SUM(1+1)\r\n"
                                    "12345,007,百度,电脑,未找到,—,\r\n")
                         .toUtf8());
            QList<QStringList> withEmptyUrl = rows;
            withEmptyUrl[2] << QString();
            QCOMPARE(readCsv(readFileBytes(target)), withEmptyUrl);
        }
    }

    // A file that cannot be written is said, and nothing is left; a folder, a FIFO or a socket
    // where the file would go, or a link to one, is refused and stays as it was. A cancelled
    // choice writes nothing and says nothing.
    void refusedExportIsSaid_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stands"); // what stands at name before: nothing, a folder, ...
        QTest::addColumn<QString>("why");
        QTest::newRow("CSV") << "missing/结果.csv"
                             << "nothing"
                             << "";
        QTest::newRow("XLSX") << "missing/结果.xlsx"
                              << "nothing"
                              << "";
        QTest::newRow("a folder") << "folder.csv"
                                  << "folder"
                                  << ": it is a folder";
        QTest::newRow("a FIFO, CSV") << "pipe.csv"
                                     << "FIFO"
                                     << ": it is no regular file";
        QTest::newRow("a FIFO, XLSX") << "pipe.xlsx"
                                      << "FIFO"
                                      << ": it is no regular file";
        QTest::newRow("a socket") << "socket.xlsx"
                                  << "socket"
                                  << ": it is no regular file";
        QTest::newRow("a link to a FIFO") << "link.csv"
                                          << "link to a FIFO"
                                          << ": it is no regular file";
    }

    void refusedExportIsSaid() {
        QFETCH(QString, name);
        QFETCH(QString, stands);
        QFETCH(QString, why);
        const QString path = m_dir->filePath(name);
        if (stands == "folder") {
            QVERIFY(QDir(m_dir->path()).mkdir(name));
            QVERIFY(writeFileBytes(path + "/inside.txt", "kept"));
        } else if (stands == "FIFO") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (stands == "socket") {
            QVERIFY(makeSocket(path));
        } else if (stands == "link to a FIFO") {
            QCOMPARE(mkfifo(QFile::encodeName(m_dir->filePath("pipe")).constData(), 0600), 0);
            QVERIFY(QFile::link("pipe", path));
        }
        const QMap<QString, QByteArray> before = folderState(m_dir->path());
        open(batchOutcomes(), {});
        MessageBox::setNextFileName(path);
        click(m_dialog.get(), "ExportResultsButton");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].kind == MessageBox::Kind::Error);
        QCOMPARE(shown[0].text, QStringLiteral("Cannot create file %1%2.").arg(path, why));
        QCOMPARE(folderState(m_dir->path()), before);

        MessageBox::setNextFileName({});
        click(m_dialog.get(), "ExportResultsButton");
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(folderState(m_dir->path()), before);
    }

    // 关闭, Enter and Escape close it.
    void closes_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("关闭") << "button";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Escape") << "escape";
    }

    void closes() {
        QFETCH(QString, how);
        open(batchOutcomes(), {});
        // Keys go where the user's focus is, the table, and on to the dialog.
        if (how == "button")
            click(m_dialog.get(), "CloseResultsButton");
        else
            QTest::keyClick(gridOf(m_dialog.get()),
                            how == "enter" ? Qt::Key_Return : Qt::Key_Escape);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    }

    // For the documentation: set MT_SCREENSHOT_DIR to a folder to get the picture.
    void screenshots() {
        if (screenshotDir().isEmpty())
            QSKIP("MT_SCREENSHOT_DIR is not set");
        open(batchOutcomes(), {});
        drainEvents();
        QVERIFY(saveScreenshot(m_dialog.get(), "run-results", ShotWindow::Maximised));
    }

private:
    void open(const std::vector<RankOutcome>& outcomes, const QString& fileError) {
        m_dialog = std::make_unique<RunResultsDialog>(RunResults{outcomes, kSummary, fileError},
                                                      m_dir->path() + QLatin1Char('/'));
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RunResultsDialog> m_dialog;
};

std::unique_ptr<QObject> makeRunResultsTest() {
    return std::make_unique<RunResultsTest>();
}

#include "runresults_test.moc"
