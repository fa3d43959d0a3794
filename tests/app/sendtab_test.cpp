/*
 * Drives the send tab of the main window through its widgets: editing the site list and its file
 * Url.txt, sending link templates from SL.txt to a local TestServer, the report table and files a
 * run leaves, verifying the last run's links from SendLog.txt, cleaning dead templates, and the
 * questions asked on stop or close. Most slots write the input files into a temporary folder
 * before constructing TMainForm on it, so the window loads them at start. The server's handler
 * decides from the request line whether a page names its site, is missing or never answers. Runs
 * go on in the background, so slots wait on the start button or isRunning and then drain events
 * before reading results. cleanup fails any slot that left a message box untaken.
 */
#include "../folderstate.h"
#include "app/mainform.h"
#include "app/messagebox.h"
#include "testserver.h"
#include "testsupport.h"
#include "windowparts.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Reads the display text of every row of UrlList; blank lines of Url.txt show up as empty strings.
QStringList sites(const TMainForm& form) {
    QStringList sites;
    const QAbstractItemModel* model = form.findChild<QListView*>("UrlList")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        sites << model->index(row, 0).data().toString();
    return sites;
}

// Types into the Url field and clicks the add button; the callers check right after, so the add
// happens within the click.
void add(TMainForm& form, const QString& typed) {
    auto* url = form.findChild<QLineEdit*>("Url");
    url->setText(typed);
    QTest::mouseClick(form.findChild<QPushButton*>("AddUrlButton"), Qt::LeftButton);
}

// One thing a user does to the window, as a row of a table.
using Step = std::function<void(TMainForm&)>;

QListView* listOf(TMainForm& form) {
    return findControl<QListView>(&form, "UrlList");
}

// Clicks the centre of a row; with Qt::ControlModifier the row joins the selection instead of
// replacing it.
void clickRow(TMainForm& form, int row, Qt::KeyboardModifiers modifiers = {}) {
    QListView* list = listOf(form);
    const QRect place = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, place.center());
}

// The open in-place editor takes the text in place of its own and Enter commits it.
void typeIntoEditor(const QString& text) {
    // The editor must be the focus widget, as F2 or the edit menu leaves it; selectAll makes the
    // typed text replace the old site rather than join it.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// A page that names the site of its request's last path segment in a link, or never names it.
TestResponse pageFor(const std::string& request, bool linked,
                     std::chrono::milliseconds delay = {}) {
    // The request starts with "GET <path> HTTP/1.1"; the path runs from the fifth character to the
    // next space, and the site is its last segment. For "GET /link/whois/a.example HTTP/1.1" the
    // path is "/link/whois/a.example" and the site "a.example".
    const size_t end = request.find(' ', 4);
    const std::string path = request.substr(4, end - 4);
    const std::string site = path.substr(path.rfind('/') + 1);
    const std::string body = linked ? "<p>See <a href=\"http://" + site + "/\">" + site + "</a></p>"
                                    : std::string("<p>Nothing here.</p>");
    // Content-Length is the body's size, so the client knows where the page ends; the delay, zero
    // unless given, is handed to then() with the headers and body.
    return std::move(TestResponse::raw("HTTP/1.1 200 OK\r\n")
                         .then("Content-Type: text/html\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body,
                               delay));
}

// A server whose /link/ pages name their site in a link, /none/ pages never name it and /gone/
// pages are not found.
void serveProofPages(TestServer& server, std::chrono::milliseconds delay = {}) {
    // Requests are told apart by the start of their request line: /gone/ gets an empty 404, /link/
    // a page naming the site, and anything else, /none/ included, a page naming nothing.
    server.setHandler([delay](const std::string& request) {
        if (request.find("GET /gone/") == 0)
            return TestResponse::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return pageFor(request, request.find("GET /link/") == 0, delay);
    });
}

QTableView* reportGrid(TMainForm& form) {
    return findControl<QTableView>(&form, "ReportGrid");
}

QString reportPath(TMainForm& form) {
    return findControl<QLabel>(&form, "ReportPathLabel")->text();
}

// A send run from the button, to its end.
void sendAndWait(TMainForm& form) {
    auto* start = findControl<QPushButton>(&form, "StartButton");
    QTest::mouseClick(start, Qt::LeftButton);
    // The button turns off within the click, so a run that fails to start is caught here rather
    // than passing as an instant end.
    QVERIFY(!start->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);
    // Pending events are processed before the caller reads the table and the status line.
    drainEvents();
}

// Joins the texts of the boxes with '|'; no box gives an empty string, which cleanup expects.
QString shown(const QList<MessageBox::Shown>& shown) {
    QStringList texts;
    for (const auto& s : shown)
        texts << s.text;
    return texts.join('|');
}

} // namespace

// Registers the std::function type as a metatype, which QTest::addColumn and QFETCH need to carry
// it in data rows.
Q_DECLARE_METATYPE(Step)

// What a row makes of the program folder before the window opens.
using Prepare = std::function<void(const QDir&)>;
// The same for Prepare, the per-row setup of startRefusedKeepsTheLastRun.
Q_DECLARE_METATYPE(Prepare)

class SendTabTest : public QObject {
    Q_OBJECT

private slots:
    // Drops boxes left from before, so a slot sees only its own.
    void init() { MessageBox::takeShown(); }
    // Any box a slot did not take fails it here, its text shown in the comparison.
    void cleanup() { QCOMPARE(shown(MessageBox::takeShown()), QString()); }

    void addingSites() {
        QTemporaryDir dir;
        // The file has LF endings, a blank line and a trailing slash, all of which the list keeps
        // as read.
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "old.example\n\nx.example/\n"));
        TMainForm form(dir.path());
        auto* url = form.findChild<QLineEdit*>("Url");

        // Surrounding blanks are trimmed and the field is emptied on success.
        add(form, QStringLiteral("  example.com  "));
        QCOMPARE(url->text(), QString());
        add(form, QStringLiteral("中文.com"));
        // The same site again is refused, the field kept to mend.
        add(form, QStringLiteral("EXAMPLE.com"));
        QCOMPARE(url->text(), QStringLiteral("EXAMPLE.com"));
        // The status names the site already listed, example.com, not the capitals typed.
        QCOMPARE(statusText(form), QStringLiteral("example.com 已在列表中，没有重复加入"));
        // Characters GBK lacks: in GB18030's four bytes each.
        add(form, QStringLiteral("naïve😀.cn"));
        // The blank line and x.example/ are kept as loaded; the list is not tidied here.
        QCOMPARE(sites(form), QStringList({"old.example", "", "x.example/", "example.com",
                                           "中文.com", "naïve😀.cn"}));
        // Each add rewrites the whole file with CRLF endings; the Chinese site is written as the
        // bytes kGbkChinese holds followed by .com, not in UTF-8.
        QCOMPARE(readFileBytes(dir.filePath("Url.txt")),
                 QByteArray("old.example\r\n\r\nx.example/\r\nexample.com\r\n") + kGbkChinese +
                     ".com\r\nna\x81\x30\x8A\x37ve\x94\x39\xFC\x36.cn\r\n");

        // Blanks only: the field is emptied, nothing else happens.
        add(form, QStringLiteral(" \t "));
        QCOMPARE(url->text(), QString());
        // Still the six sites from before.
        QCOMPARE(sites(form).size(), 6);
    }

    // Half of a surrogate pair is no character: refused by name rather than saved as "?".
    void siteWithHalfACharacterIsRefused() {
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "old.example\r\n"));
        TMainForm form(dir.path());
        // A lone high surrogate in the middle of the site.
        const QString typed = QStringLiteral("a") + QChar(0xD800) + QStringLiteral(".example");
        add(form, typed);
        // The message names the code point and says why it is refused.
        QCOMPARE(shown(MessageBox::takeShown()),
                 QStringLiteral("The site holds U+D800 (half of a surrogate pair), which is no "
                                "character."));
        // List, field and file keep what they had.
        QCOMPARE(sites(form), QStringList{"old.example"});
        QCOMPARE(form.findChild<QLineEdit*>("Url")->text(), typed);
        QCOMPARE(readFileBytes(dir.filePath("Url.txt")), QByteArray("old.example\r\n"));
    }

    // A control character inside one site is refused, the text kept to mend (line breaks make
    // lines, each a site: see editingTheSiteList).
    void siteWithControlCharactersIsRefused() {
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "old.example\r\n"));
        TMainForm form(dir.path());
        for (const QString& typed :
             {QStringLiteral("a\tb"), QStringLiteral("a\x7F") + QStringLiteral("b.example")}) {
            add(form, typed);
            // Each round takes its own box, so cleanup finds none; the field keeps the text with
            // its control character.
            QCOMPARE(shown(MessageBox::takeShown()),
                     QStringLiteral("网址不能包含换行符等控制字符。"));
            QCOMPARE(sites(form), QStringList{"old.example"});
            QCOMPARE(form.findChild<QLineEdit*>("Url")->text(), typed);
        }
        QCOMPARE(readFileBytes(dir.filePath("Url.txt")), QByteArray("old.example\r\n"));
    }

    // The list stays as the file has it; the field keeps the site for another try.
    void refusedSaveLeavesTheListAsTheFileHasIt() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Url.txt")); // nothing can replace a directory
        TMainForm form(dir.path());
        MessageBox::takeShown(); // the failed load at start-up
        add(form, QStringLiteral("example.com"));
        // Adding tries to write Url.txt, which is a folder; the message names the path.
        QCOMPARE(
            shown(MessageBox::takeShown()),
            QStringLiteral("Cannot create file %1: it is a folder.").arg(dir.filePath("Url.txt")));
        // Nothing was loaded and nothing was added.
        QCOMPARE(sites(form), QStringList());
        // The typed site stays in the field.
        QCOMPARE(form.findChild<QLineEdit*>("Url")->text(), QStringLiteral("example.com"));
    }

    // Each edit as a user makes it: the list, "Url.txt" (saved at once, whole) and the word on
    // the status line after it.
    void editingTheSiteList_data() {
        // Each row: a Step run on a window whose list is a, b and c, then the list and file
        // expected after it, the Url field's text and the status line.
        QTest::addColumn<Step>("step");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("said");
        const QStringList start{"a.example", "b.example", "c.example"};
        // Blanks around the site are trimmed and the field is emptied.
        QTest::newRow("add trims and empties the field")
            << Step([](TMainForm& f) { add(f, "  d.example  "); })
            << (start + QStringList{"d.example"}) << QString()
            << QStringLiteral("已加入 d.example");
        // Enter in the field adds as the button does.
        QTest::newRow("Enter adds") << Step([](TMainForm& f) {
            auto* url = findControl<QLineEdit>(&f, "Url");
            url->setText("d.example");
            QTest::keyClick(url, Qt::Key_Return);
        }) << (start + QStringList{"d.example"})
                                    << QString() << QStringLiteral("已加入 d.example");
        // Matched against b.example ignoring case and the trailing slash; the field keeps the
        // trimmed text, B.Example/, to mend.
        QTest::newRow("same site in capitals with a slash")
            << Step([](TMainForm& f) { add(f, " B.Example/ "); }) << start
            << QStringLiteral("B.Example/") << QStringLiteral("b.example 已在列表中，没有重复加入");
        // CRLF and LF both end lines. Traced: d.example and e.example are added; A.EXAMPLE repeats
        // a.example and d.example/ repeats the d.example added from the same paste, the two
        // duplicates; x<TAB>y has a control character; the blank line is not counted. So 2 are
        // added and 3 skipped.
        QTest::newRow("lines pasted into the field")
            << Step([](TMainForm& f) {
                   add(f, "d.example\r\n\r\n A.EXAMPLE\ne.example\nd.example/\nx\ty");
               })
            << (start + QStringList{"d.example", "e.example"}) << QString()
            << QStringLiteral(
                   "已加入 2 个网址，跳过 3 行（2 行已在列表中，1 行含控制字符等无效字符）");
        // Ctrl+V in the list takes the clipboard as lines: f.example is added, c.example skipped
        // as listed; the final line break makes no extra line.
        QTest::newRow("Ctrl+V in the list")
            << Step([](TMainForm& f) {
                   QGuiApplication::clipboard()->setText("f.example\nc.example\n");
                   QTest::keyClick(listOf(f), Qt::Key_V, Qt::ControlModifier);
               })
            << (start + QStringList{"f.example"}) << QString()
            << QStringLiteral("已加入 1 个网址，跳过 1 行（1 行已在列表中）");
        // Delete removes the current row, b.example.
        QTest::newRow("Delete key") << Step([](TMainForm& f) {
            clickRow(f, 1);
            QTest::keyClick(listOf(f), Qt::Key_Delete);
        }) << QStringList{"a.example", "c.example"}
                                    << QString() << QStringLiteral("已删除 b.example");
        // Ctrl-click adds c.example to the selection and the menu deletes both; the status counts
        // them rather than naming them.
        QTest::newRow("delete two from the menu") << Step([](TMainForm& f) {
            clickRow(f, 0);
            clickRow(f, 2, Qt::ControlModifier);
            triggerMenu(f, "DeleteSiteMenu");
        }) << QStringList{"b.example"} << QString()
                                                  << QStringLiteral("已删除 2 个网址");
        // F2 opens the editor on b.example; the new text keeps its capitals.
        QTest::newRow("edit in place") << Step([](TMainForm& f) {
            clickRow(f, 1);
            QTest::keyClick(listOf(f), Qt::Key_F2);
            typeIntoEditor("B2.example");
        }) << QStringList{"a.example", "B2.example", "c.example"}
                                       << QString() << QStringLiteral("已改为 B2.example");
        // The menu item opens the same editor; the blanks typed are trimmed.
        QTest::newRow("edit from the menu") << Step([](TMainForm& f) {
            clickRow(f, 2);
            triggerMenu(f, "EditSiteMenu");
            typeIntoEditor(" d.example ");
        }) << QStringList{"a.example", "b.example", "d.example"}
                                            << QString() << QStringLiteral("已改为 d.example");
        // A.example is a.example ignoring case, so the edit is refused and the list stays.
        QTest::newRow("edit into another site") << Step([](TMainForm& f) {
            clickRow(f, 1);
            QTest::keyClick(listOf(f), Qt::Key_F2);
            typeIntoEditor("A.example");
        }) << start << QString() << QStringLiteral("a.example 已在列表中，没有修改");
        // A site edited into blanks is not deleted; the status points to the Delete key.
        QTest::newRow("edit into blanks") << Step([](TMainForm& f) {
            clickRow(f, 1);
            QTest::keyClick(listOf(f), Qt::Key_F2);
            typeIntoEditor("   ");
        }) << start << QString() << QStringLiteral("网址不能为空，没有修改；要删除请按 Delete 键");
        // Its own site in other capitals is no duplicate of itself: the edit is taken as typed.
        QTest::newRow("edit into its own site in capitals") << Step([](TMainForm& f) {
            clickRow(f, 1);
            QTest::keyClick(listOf(f), Qt::Key_F2);
            typeIntoEditor("B.EXAMPLE");
        }) << QStringList{"a.example", "B.EXAMPLE", "c.example"}
                                                            << QString()
                                                            << QStringLiteral("已改为 B.EXAMPLE");
    }

    void editingTheSiteList() {
        QFETCH(Step, step);
        QFETCH(QStringList, after);
        QFETCH(QString, field);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\nb.example\r\nc.example\r\n"));
        TMainForm form(dir.path());
        // Shown, active and with focus on the list, so key clicks and the list's shortcuts reach
        // it.
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        listOf(form)->setFocus();
        QTRY_VERIFY(listOf(form)->hasFocus());
        step(form);
        // Lets pending events finish before the list and file are read.
        drainEvents();
        QCOMPARE(sites(form), after);
        // Each site followed by CRLF, nothing for an empty list; the sites here are ASCII, so
        // toUtf8 gives the same bytes the file holds.
        QCOMPARE(readFileBytes(dir.filePath("Url.txt")),
                 (after.join("\r\n") + (after.isEmpty() ? "" : "\r\n")).toUtf8());
        QCOMPARE(findControl<QLineEdit>(&form, "Url")->text(), field);
        QCOMPARE(statusText(form), said);
    }

    // For the documentation: set MT_SCREENSHOT_DIR to a folder to get the picture of a run under
    // way, its progress bar with the time left.
    void screenshots() {
        if (screenshotDir().isEmpty())
            QSKIP("MT_SCREENSHOT_DIR is not set");
        TestServer server;
        // 40 ms per answer keeps the run going long enough to picture its progress.
        serveProofPages(server, 40ms);
        QTemporaryDir dir;
        QByteArray sites;
        // Forty sites, so the run lasts.
        for (int i = 0; i < 40; ++i)
            sites += "site" + QByteArray::number(i) + ".example.com\r\n";
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), sites));
        const std::string base = server.url("");
        // Three templates: /link/whois/ names its site, since pageFor takes the last path segment;
        // /none/site/ names nothing; /gone/ is not found.
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"),
                               QByteArray::fromStdString("9" + base + "/link/whois/{@url}\r\n9" +
                                                         base + "/none/site/{_url}\r\n9" + base +
                                                         "/gone/{@url}\r\n")));
        TMainForm form(dir.path());
        form.findChild<QSpinBox*>("ThreadCount")->setValue(2);
        form.findChild<QSpinBox*>("SendCount")->setValue(3);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.findChild<QPushButton*>("StartButton"), Qt::LeftButton);
        // Waits until the progress text shows 剩余, the time left, then a little longer before the
        // picture.
        QTRY_VERIFY_WITH_TIMEOUT(sendProgressText(form).contains(QStringLiteral("剩余")), 20000);
        QTest::qWait(300);
        QVERIFY(saveScreenshot(&form, "send-run", ShotWindow::Maximised));
        // Its end: the table of the report, a template of each verdict.
        QTRY_VERIFY_WITH_TIMEOUT(!sendTab(form).isRunning(), 60000);
        drainEvents();
        QVERIFY(saveScreenshot(&form, "send-report", ShotWindow::Maximised));
    }

    // The end of a run fills the table, one row per template, with where its file is; a column's
    // title sorts by it.
    void reportTableAfterARun() {
        TestServer server;
        serveProofPages(server);
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\nb.example\r\n"));
        const std::string base = server.url("");
        const std::string linked = "9" + base + "/link/{@url}";
        const std::string unnamed = "9" + base + "/none/{@url}";
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"),
                               QByteArray::fromStdString(linked + "\r\n# notes\r\n" + unnamed)));
        TMainForm form(dir.path());
        // With a send count of 1 the status counts 4 tasks, two sites for each of the two
        // templates.
        form.findChild<QSpinBox*>("SendCount")->setValue(1);
        auto* pages = findControl<QTabWidget>(&form, "SendPages");
        // The sites page shows first and the table is empty before any run.
        QCOMPARE(pages->currentWidget(), findControl<QWidget>(&form, "SitesPage"));
        QCOMPARE(reportGrid(form)->model()->rowCount(), 0);

        sendAndWait(form);
        // All four requests succeed; only the linked template's two pages name their site, hence 2
        // valid links.
        QCOMPARE(statusText(form),
                 QStringLiteral("完成: 成功 4 / 共 4; 有效外链 2; 失效模板 0 个"));
        // The end of the run switches to the report page.
        QCOMPARE(pages->currentWidget(), findControl<QWidget>(&form, "ReportPage"));
        // The label gives SendReport.csv in the program folder with native separators.
        QCOMPARE(reportPath(form),
                 QStringLiteral("报告文件：") +
                     QDir::toNativeSeparators(QDir(dir.path()).filePath("SendReport.csv")));
        QStringList titles;
        for (int c = 0; c < reportGrid(form)->model()->columnCount(); ++c)
            titles << reportGrid(form)->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, QStringList({"行号", "模板", "任务", "成功", "有效", "判定"}));
        // Rows read line|template|tasks|succeeded|valid|verdict; the line numbers are of SL.txt,
        // the comment line counted.
        const QString validRow = QString::fromStdString("1|" + linked + "|2|2|2|有效");
        // The unnamed template's pages all opened but none named its site: 0 valid, 无效.
        const QString unnamedRow = QString::fromStdString("3|" + unnamed + "|2|2|0|无效");
        QCOMPARE(gridRows(reportGrid(form)), QStringList({validRow, unnamedRow}));

        // 判定 from the best; once more, the other way.
        QHeaderView* header = reportGrid(form)->horizontalHeader();
        // Clicks the middle of a section, in the header viewport's coordinates.
        const auto clickTitle = [header](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2));
        };
        // The header needs its laid-out geometry for the clicks to land.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Which order the first click gives is not fixed here; the second click must reverse it.
        clickTitle(5);
        const QStringList firstOrder = gridRows(reportGrid(form));
        clickTitle(5);
        QCOMPARE(gridRows(reportGrid(form)), QStringList({firstOrder[1], firstOrder[0]}));
        // Sorting by line number gives the file's order back.
        clickTitle(0);
        QCOMPARE(gridRows(reportGrid(form)), QStringList({validRow, unnamedRow}));
        // Ascending by valid count puts the unnamed row, with 0, first.
        clickTitle(4);
        QCOMPARE(gridRows(reportGrid(form)).first(),
                 header->sortIndicatorOrder() == Qt::AscendingOrder ? unnamedRow : validRow);
    }

    // "清理失效模板" asks with a choice, unticked at first, to take the 无效 templates too; the
    // messages and the status line count each kind as it went.
    void cleaningTakesUnnamedOnlyWhenTicked_data() {
        // withDead adds a /gone/ template; ticked is the answer given to the question's check box.
        QTest::addColumn<bool>("withDead");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("asked");    // part of the question
        QTest::addColumn<QStringList>("kept"); // of link, none, gone
        QTest::addColumn<QString>("said");     // empty: nothing after the question
        QTest::addColumn<QString>("status");
        // Three templates on two sites make 6 tasks; the /gone/ one fails on both and 4 succeed.
        // Unticked, only it is removed and a backup is kept.
        QTest::newRow("dead only, as by default")
            << true << false << QStringLiteral("对所有网址都失败的 1 个模板")
            << QStringList{"link", "none"}
            << QStringLiteral("已删除 1 个失效模板；原文件保存为 SL.txt.bak。")
            << QStringLiteral("完成: 成功 4 / 共 6; 有效外链 2; 失效模板 0 个 (已清理 1 个)");
        // Ticked, the /none/ template goes too and the status adds its count.
        QTest::newRow("dead and 无效, ticked")
            << true << true << QStringLiteral("另有 1 个无效模板") << QStringList{"link"}
            << QStringLiteral("已删除 1 个失效模板和 1 个无效模板；原文件保存为 SL.txt.bak。")
            << QStringLiteral("完成: 成功 4 / 共 6; 有效外链 2; 失效模板 0 个 (已清理 1 个); "
                              "无效模板已清理 1 个");
        // With no dead template the question still comes, saying the last run had none; left
        // unticked, nothing follows and SL.txt stays without a backup.
        QTest::newRow("no dead one, left unticked")
            << false << false << QStringLiteral("上次群发没有失效的模板。")
            << QStringList{"link", "none"} << QString()
            << QStringLiteral("完成: 成功 4 / 共 4; 有效外链 2; 失效模板 0 个");
        // Ticked with no dead template, the /none/ one is still removed and the counts show 0
        // dead.
        QTest::newRow("no dead one, 无效 ticked")
            << false << true << QStringLiteral("上次群发没有失效的模板。") << QStringList{"link"}
            << QStringLiteral("已删除 0 个失效模板和 1 个无效模板；原文件保存为 SL.txt.bak。")
            << QStringLiteral("完成: 成功 4 / 共 4; 有效外链 2; 失效模板 0 个 (已清理 0 个); "
                              "无效模板已清理 1 个");
    }

    void cleaningTakesUnnamedOnlyWhenTicked() {
        QFETCH(bool, withDead);
        QFETCH(bool, ticked);
        QFETCH(QString, asked);
        QFETCH(QStringList, kept);
        QFETCH(QString, said);
        QFETCH(QString, status);
        TestServer server;
        serveProofPages(server);
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\nb.example\r\n"));
        const std::string base = server.url("");
        // One template line per kind; the expected file below is built with the same lambda, so
        // order and CRLF match.
        auto line = [&](const char* kind) { return "9" + base + "/" + kind + "/{@url}\r\n"; };
        const QByteArray templates = QByteArray::fromStdString(
            line("link") + line("none") + (withDead ? line("gone") : std::string()));
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"), templates));
        TMainForm form(dir.path());
        form.findChild<QSpinBox*>("SendCount")->setValue(1);
        sendAndWait(form);

        // The check box answer for the next box asked.
        MessageBox::setNextCheck(ticked);
        triggerMenu(form, "CleanTemplatesMenu");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        // One box when nothing is done, else the question and then what was done.
        QCOMPARE(shown.size(), said.isEmpty() ? 1 : 2);
        QVERIFY(shown[0].kind == MessageBox::Kind::Question);
        QVERIFY2(shown[0].text.contains(asked), qPrintable(shown[0].text));
        QCOMPARE(shown[0].check, QStringLiteral("同时清理无效模板（能打开但从不提及网址）"));
        if (!said.isEmpty())
            QCOMPARE(shown[1].text, said);
        QByteArray left;
        for (const QString& kind : kept)
            left += line(qPrintable(kind));
        QCOMPARE(readFileBytes(dir.filePath("SL.txt")), left);
        // readFileBytes gives "<missing>" for a file that does not exist: no backup when nothing
        // was removed.
        QCOMPARE(readFileBytes(dir.filePath("SL.txt.bak")),
                 said.isEmpty() ? QByteArray("<missing>") : templates);
        QCOMPARE(statusText(form), status);
    }

    // "验证外链…" fetches the last run's links again: the table and the status line tell what
    // they show now, "VerifyReport.csv" keeps it, and the log stays. Neither run can be started
    // while one goes.
    void verifyingTheLastRun() {
        TestServer server;
        serveProofPages(server);
        QTemporaryDir dir;
        // The second site has a trailing slash in the file.
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\nb.example/\r\n"));
        const std::string base = server.url("");
        const std::string linked = "9" + base + "/link/{@url}";
        const std::string unnamed = "9" + base + "/none/{@url}";
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"),
                               QByteArray::fromStdString(linked + "\r\n" + unnamed + "\r\n")));
        TMainForm form(dir.path());
        form.findChild<QSpinBox*>("SendCount")->setValue(1);
        sendAndWait(form);
        QCOMPARE(statusText(form),
                 QStringLiteral("完成: 成功 4 / 共 4; 有效外链 2; 失效模板 0 个"));
        // One link has gone since, and one line of the log is no template's of today.
        server.setHandler([](const std::string& request) {
            // Only request lines starting with GET /link/b.example get a 404 from here; other
            // pages answer as before.
            if (request.find("GET /link/b.example") == 0)
                return TestResponse::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return pageFor(request, request.find("GET /link/") == 0);
        });
        // Four lines: one per template and site.
        QByteArray log = readFileBytes(dir.filePath("SendLog.txt"));
        QCOMPARE(log.count("\r\n"), 4);
        // An extra line for c.example, which is not in the site list.
        log += QByteArray::fromStdString(base + "/link/c.example\t10:00:00\r\n");
        QVERIFY(writeFileBytes(dir.filePath("SendLog.txt"), log));
        // No verify report exists yet.
        QVERIFY(!QFile::exists(dir.filePath("VerifyReport.csv")));

        auto* verify = form.findChild<QAction*>("VerifyLinksMenu");
        auto* start = findControl<QPushButton>(&form, "StartButton");
        QVERIFY(verify->isEnabled());
        // Counted before, so the difference below is the verify's own fetches.
        const int connections = server.connectionCount();
        verify->trigger();
        // The verify is running as soon as trigger returns; while it goes, neither verify nor
        // start can be used, only stop.
        QVERIFY(sendTab(form).isRunning());
        QVERIFY(!verify->isEnabled() && !start->isEnabled());
        QVERIFY(findControl<QPushButton>(&form, "StopButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!sendTab(form).isRunning(), 20000);
        drainEvents();
        QVERIFY(verify->isEnabled() && start->isEnabled());

        // Five fetches: the four logged links and the extra line, which is fetched but left out of
        // the four tasks and counted as one record that matches no template and site.
        QCOMPARE(server.connectionCount() - connections, 5);
        QCOMPARE(statusText(form), QStringLiteral("完成: 成功 3 / 共 4; 有效外链 1; 失效模板 0 个; "
                                                  "1 条记录对不上现在的模板和网址"));
        QCOMPARE(sendProgressText(form), QStringLiteral("5/5"));
        QCOMPARE(reportPath(form),
                 QStringLiteral("报告文件：") +
                     QDir::toNativeSeparators(QDir(dir.path()).filePath("VerifyReport.csv")));
        // The linked template now has 2 tasks, 1 succeeded and 1 valid; the unnamed one is as
        // before.
        QCOMPARE(gridRows(reportGrid(form)),
                 QStringList({QString::fromStdString("1|" + linked + "|2|1|1|有效"),
                              QString::fromStdString("2|" + unnamed + "|2|2|0|无效")}));
        const QByteArray csv = readFileBytes(dir.filePath("VerifyReport.csv"));
        // The verify report starts with the same bytes and header as the send report.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF行号,"));
        // The 404 appears for the linked template as its reason, once.
        QVERIFY2(csv.contains(",2,1,HTTP 404,1,"), csv.constData());
        // The log, extra line and all, is left as it was.
        QCOMPARE(readFileBytes(dir.filePath("SendLog.txt")), log);
        // The cleaning goes by the send run, which had nothing dead.
        triggerMenu(form, "CleanTemplatesMenu");
        const QList<MessageBox::Shown> asked = MessageBox::takeShown();
        // One box only, the question, since nothing was dead in the send run; the 404 met while
        // verifying does not count.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].text.startsWith(QStringLiteral("上次群发没有失效的模板。")),
                 qPrintable(asked[0].text));
    }

    // Closing during a check asks, in its own words; OK ends it as "停止" would.
    void closingDuringACheckAsksFirst() {
        TestServer server;
        // The server never answers, so the verify stays under way.
        server.setDefaultResponse(TestResponse::silent());
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\n"));
        const std::string base = server.url("");
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"),
                               QByteArray::fromStdString("9" + base + "/{@url}\r\n")));
        // A log written by hand is enough to start a verify without a send run.
        QVERIFY(writeFileBytes(dir.filePath("SendLog.txt"),
                               QByteArray::fromStdString(base + "/a.example\t10:00:00\r\n")));
        auto form = std::make_unique<TMainForm>(dir.path());
        form->show();
        triggerMenu(*form, "VerifyLinksMenu");
        QVERIFY(sendTab(*form).isVerifying());
        // The fetch is in progress before the window is asked to close.
        QVERIFY(server.waitForConnections(1, 5s));
        const QString question =
            QStringLiteral("验证外链正在进行，关闭窗口将停止验证。确定要关闭吗？");
        // Cancel: the close is refused and the verify goes on.
        MessageBox::setTestMode(true, MessageBox::Answer::Cancel);
        QVERIFY(!form->close());
        QCOMPARE(shown(MessageBox::takeShown()), question);
        QVERIFY(sendTab(*form).isVerifying());
        // OK: the window closes and the verify ends.
        MessageBox::setTestMode(true, MessageBox::Answer::Ok);
        QVERIFY(form->close());
        QCOMPARE(shown(MessageBox::takeShown()), question);
        QVERIFY(!sendTab(*form).isRunning());
        // The form is destroyed and pending events run before the log is read.
        form.reset();
        drainEvents();
        // Verifying reads the log and leaves it as it was.
        QCOMPARE(readFileBytes(dir.filePath("SendLog.txt")),
                 QByteArray::fromStdString(base + "/a.example\t10:00:00\r\n"));
    }

    // Without a log to go by nothing starts, and the user is told why.
    void verifyingWithoutALog_data() {
        QTest::addColumn<QByteArray>("log"); // "<missing>": no file
        // A missing file, an empty file and blank lines all count as no log.
        QTest::newRow("no log") << QByteArray("<missing>");
        QTest::newRow("an empty log") << QByteArray();
        QTest::newRow("blank lines only") << QByteArray("\r\n\r\n");
    }

    void verifyingWithoutALog() {
        QFETCH(QByteArray, log);
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\n"));
        // Its address is never contacted, as nothing starts.
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"), "5http://127.0.0.1:1/{@url}\r\n"));
        // "<missing>" rows write no file.
        if (log != "<missing>")
            QVERIFY(writeFileBytes(dir.filePath("SendLog.txt"), log));
        TMainForm form(dir.path());
        triggerMenu(form, "VerifyLinksMenu");
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].kind == MessageBox::Kind::Information);
        // The message names the log's path in native form.
        QCOMPARE(shown[0].text,
                 QStringLiteral("还没有群发记录（%1 不存在或是空的）：群发一次后，才能验证它生成的"
                                "外链。")
                     .arg(QDir::toNativeSeparators(QDir(dir.path()).filePath("SendLog.txt"))));
        QVERIFY(!sendTab(form).isRunning());
        QVERIFY(!QFile::exists(dir.filePath("VerifyReport.csv")));
        // For "<missing>", readFileBytes gives that same text, so this also checks that no log was
        // created.
        QCOMPARE(readFileBytes(dir.filePath("SendLog.txt")), log);
    }

    void wholeRunFromTheButton() {
        TestServer server;
        QTemporaryDir dir;
        // A trailing slash on one site, which the run tidies away.
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example/\r\nwww.b.example\r\n"));
        const std::string base = server.url("");
        QVERIFY(writeFileBytes(
            dir.filePath("SL.txt"),
            QByteArray::fromStdString("9" + base + "/p/{@url}\r\n1" + base + "/q/{_url}\r\n")));
        // A line from an earlier run, which the new log replaces.
        QVERIFY(writeFileBytes(dir.filePath("SendLog.txt"), "from an earlier run\r\n"));
        TMainForm form(dir.path());
        form.findChild<QSpinBox*>("ThreadCount")->setValue(8);
        form.findChild<QSpinBox*>("SendCount")->setValue(2);
        auto* start = form.findChild<QPushButton*>("StartButton");

        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(!start->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);
        drainEvents();

        // All 6 tasks succeed and none gives a valid link.
        QCOMPARE(statusText(form),
                 QStringLiteral("完成: 成功 6 / 共 6; 有效外链 0; 失效模板 0 个"));
        QCOMPARE(sendProgressText(form), QStringLiteral("6/6"));
        QVERIFY(readFileBytes(dir.filePath("SendReport.csv")).startsWith("\xEF\xBB\xBF行号,"));
        // One connection per task.
        QCOMPARE(server.connectionCount(), 6);
        // One log line per task and the earlier line gone: the log is written anew for each run.
        QCOMPARE(readFileBytes(dir.filePath("SendLog.txt")).count("\r\n"), 6);
        QVERIFY(!readFileBytes(dir.filePath("SendLog.txt")).contains("earlier"));
        // The two spin boxes are saved to Setting.ini with CRLF endings.
        QCOMPARE(readFileBytes(dir.filePath("Setting.ini")),
                 QByteArray("[Setting]\r\nThreadCount=8\r\nSendCount=2\r\n"));
        // The list is tidied for the run; the file keeps what the user saved.
        QCOMPARE(sites(form), QStringList({"a.example", "www.b.example"}));
        QCOMPARE(readFileBytes(dir.filePath("Url.txt")),
                 QByteArray("a.example/\r\nwww.b.example\r\n"));
    }

    // After a run, "清理失效模板" takes the templates that failed for every site out of "SL.txt",
    // once the user agrees, and keeps the old file; before a run there is nothing to go by.
    void deadTemplatesLeaveFromTheMenu() {
        TestServer server;
        // Only /gone/ fails; every other page, /ok/ included, names its site.
        server.setHandler([](const std::string& request) {
            return request.find("GET /gone/") == 0
                       ? TestResponse::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                       : pageFor(request, true);
        });
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\nb.example\r\n"));
        const std::string base = server.url("");
        const QByteArray templates =
            QByteArray::fromStdString("9" + base + "/ok/{@url}\r\n9" + base + "/gone/{@url}\r\n");
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"), templates));
        TMainForm form(dir.path());
        auto* clean = form.findChild<QAction*>("CleanTemplatesMenu");
        // The action is visible before any run; triggering it then only says that no run has been
        // made.
        QVERIFY(clean && clean->isVisible());
        clean->trigger();
        QCOMPARE(shown(MessageBox::takeShown()),
                 QStringLiteral("还没有群发过：群发一次后，才知道哪些模板失效。"));

        form.findChild<QSpinBox*>("SendCount")->setValue(1);
        auto* start = form.findChild<QPushButton*>("StartButton");
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);
        drainEvents();
        // The /gone/ template fails on both sites: 2 of 4 succeed and it counts as one dead
        // template.
        QCOMPARE(statusText(form),
                 QStringLiteral("完成: 成功 2 / 共 4; 有效外链 2; 失效模板 1 个"));

        // Cancel: only the question is shown and SL.txt is unchanged.
        MessageBox::setTestMode(true, MessageBox::Answer::Cancel);
        clean->trigger();
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QCOMPARE(readFileBytes(dir.filePath("SL.txt")), templates);
        MessageBox::setTestMode(true, MessageBox::Answer::Ok);
        clean->trigger();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[0].kind == MessageBox::Kind::Question);
        QVERIFY2(shown[0].text.contains(QStringLiteral("对所有网址都失败的 1 个模板")),
                 qPrintable(shown[0].text));
        QCOMPARE(shown[1].text, QStringLiteral("已删除 1 个失效模板；原文件保存为 SL.txt.bak。"));
        // The /ok/ line stays; SL.txt.bak holds the file as it was.
        QCOMPARE(readFileBytes(dir.filePath("SL.txt")),
                 QByteArray::fromStdString("9" + base + "/ok/{@url}\r\n"));
        QCOMPARE(readFileBytes(dir.filePath("SL.txt.bak")), templates);
        // The status line counts what is left; a second cleaning knows the first.
        QCOMPARE(statusText(form),
                 QStringLiteral("完成: 成功 2 / 共 4; 有效外链 2; 失效模板 0 个 (已清理 1 个)"));
        clean->trigger();
        // ::shown names the helper, since the local list named shown hides it in this scope.
        QCOMPARE(::shown(MessageBox::takeShown()),
                 QStringLiteral("上次群发的失效模板已经清理过了。"));
        QCOMPARE(readFileBytes(dir.filePath("SL.txt")),
                 QByteArray::fromStdString("9" + base + "/ok/{@url}\r\n"));

        // A new run is a new account: nothing dead in it.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);
        drainEvents();
        // Only /ok/ is left, so the new run has 2 tasks and nothing dead.
        QCOMPARE(statusText(form),
                 QStringLiteral("完成: 成功 2 / 共 2; 有效外链 2; 失效模板 0 个"));
        clean->trigger();
        QCOMPARE(::shown(MessageBox::takeShown()), QStringLiteral("上次群发没有失效的模板。"));
    }

    // The dead lines changed by hand since the run: nothing left to take, and none is said
    // taken.
    void cleaningAfterTheTemplatesChanged() {
        TestServer server;
        // Every request is a 404, so the one template fails on its one site.
        server.setDefaultResponse(
            TestResponse::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
        QTemporaryDir dir;
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\n"));
        const QByteArray templates = QByteArray::fromStdString("9" + server.url("/gone/{@url}"));
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"), templates));
        TMainForm form(dir.path());
        form.findChild<QSpinBox*>("SendCount")->setValue(1);
        auto* start = form.findChild<QPushButton*>("StartButton");
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);
        drainEvents();
        // SL.txt changed by hand after the run, the dead line gone.
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"), "9http://mended.example/{@url}\r\n"));
        triggerMenu(form, "CleanTemplatesMenu");
        const QList<MessageBox::Shown> said = MessageBox::takeShown();
        // The question, then the notice that nothing was left to take.
        QCOMPARE(said.size(), 2);
        QCOMPARE(said[1].text,
                 QStringLiteral("SL.txt 在群发后改过，已没有上次失效的模板；文件没有改动。"));
        QCOMPARE(readFileBytes(dir.filePath("SL.txt")),
                 QByteArray("9http://mended.example/{@url}\r\n"));
        // No backup is made when nothing changes.
        QVERIFY(!QFile::exists(dir.filePath("SL.txt.bak")));
        QCOMPARE(statusText(form),
                 QStringLiteral("完成: 成功 0 / 共 1; 有效外链 0; 失效模板 0 个 (已清理 0 个)"));
    }

    // "停止" ends the run: the log keeps what was written, the report counts what was done, the
    // status line says it was stopped. The list cannot be edited meanwhile, only added to.
    void stoppingARun() {
        TestServer server;
        // The first three requests are answered; the rest never are.
        for (int i = 0; i < 3; ++i)
            server.queueResponse(TestResponse::raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
        server.setDefaultResponse(TestResponse::silent());
        QTemporaryDir dir;
        QByteArray list;
        for (int i = 0; i < 40; ++i)
            list += "s" + QByteArray::number(i) + ".example\r\n";
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), list));
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"),
                               QByteArray::fromStdString("5" + server.url("/{@url}"))));
        TMainForm form(dir.path());
        // One thread: three answered requests and a fourth that hangs make the four connections
        // waited for below.
        form.findChild<QSpinBox*>("ThreadCount")->setValue(1);
        form.findChild<QSpinBox*>("SendCount")->setValue(1);
        auto* start = findControl<QPushButton>(&form, "StartButton");
        auto* stop = findControl<QPushButton>(&form, "StopButton");
        auto* remove = form.findChild<QAction*>("DeleteSiteMenu");
        auto* edit = form.findChild<QAction*>("EditSiteMenu");
        QVERIFY(!stop->isEnabled());
        // A selected row makes delete and edit usable before the run.
        clickRow(form, 0);
        QVERIFY(remove->isEnabled() && edit->isEnabled());

        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(stop->isEnabled() && !start->isEnabled());
        // During the run the list cannot be changed by delete, edit or its edit triggers.
        QVERIFY(!remove->isEnabled() && !edit->isEnabled());
        QCOMPARE(listOf(form)->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(server.waitForConnections(4, 10s));
        // Adding still works while the run goes: 41 sites.
        add(form, "late.example");
        QCOMPARE(sites(form).size(), 41);

        QTest::mouseClick(stop, Qt::LeftButton);
        // Stop turns off within the click; the run then ends and start comes back.
        QVERIFY(!stop->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 20000);
        drainEvents();
        QVERIFY(!sendTab(form).isRunning());
        QVERIFY(!stop->isEnabled());
        QVERIFY(remove->isEnabled() && edit->isEnabled());
        // Only the three answered requests are counted; the hanging one is not.
        QCOMPARE(statusText(form), QStringLiteral("已停止: 成功 3 / 共 3; 有效外链 0"));
        QCOMPARE(readFileBytes(dir.filePath("SendLog.txt")).count("\r\n"), 3);
        // The report row has 3 tasks, 3 succeeded and no failure reason.
        QVERIFY(readFileBytes(dir.filePath("SendReport.csv")).contains(",3,3,,"));
        // No request starts after stop.
        QCOMPARE(server.connectionCount(), 4);

        // Three sites reached say nothing of the other 38.
        triggerMenu(form, "CleanTemplatesMenu");
        QCOMPARE(shown(MessageBox::takeShown()),
                 QStringLiteral("上次群发没有做完（已停止），不知道哪些模板对所有网址都失败；"
                                "请完整群发一次后再清理。"));
    }

    // A disk that fills during a run ends it; the window says which file and why in an error box,
    // and the summary counts only what the log holds.
    void fullDiskIsSaidAtTheEnd() {
        TestServer server;
        QTemporaryDir dir;
        QByteArray sites;
        // 200 sites, so the log grows past the size limit set below.
        for (int i = 0; i < 200; ++i)
            sites += "s" + QByteArray::number(i) + ".example\r\n";
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), sites));
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"),
                               QByteArray::fromStdString("5" + server.url("/{@url}"))));
        TMainForm form(dir.path());
        form.findChild<QSpinBox*>("SendCount")->setValue(1);
        auto* start = form.findChild<QPushButton*>("StartButton");
        // RLIMIT_FSIZE caps the size of any file the process writes; with SIGXFSZ ignored a write
        // past it fails with EFBIG, "File too large", instead of ending the process.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // 2048 bytes for the run; the hard limit stays as it was.
        small.rlim_cur = 2048;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QTest::mouseClick(start, Qt::LeftButton);
        const bool ended = QTest::qWaitFor([start] { return start->isEnabled(); }, 20000);
        // The old limit and handler come back before QVERIFY, which returns from the slot on
        // failure and would otherwise leave them set.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(ended);
        drainEvents();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].kind == MessageBox::Kind::Error);
        // One error box naming the log and the system's reason.
        QCOMPARE(shown[0].text, QStringLiteral("Cannot write file %1: File too large.")
                                    .arg(dir.filePath("SendLog.txt")));
        const QByteArray log = readFileBytes(dir.filePath("SendLog.txt"));
        // The log ends on a whole line.
        QVERIFY(log.endsWith("\r\n"));
        // The summary's success count equals the number of lines in the log.
        QVERIFY2(statusText(form).startsWith(
                     QStringLiteral("出错中止: 成功 %1 / ").arg(log.count("\r\n"))),
                 qPrintable(statusText(form)));
    }

    // Nothing to send (no template, no site) is a warning that says where the file goes; a list
    // that cannot be read is an error box. Either way nothing is sent and the last run's log and
    // report stay exactly as they were; the settings are saved first, as ever.
    void startRefusedKeepsTheLastRun_data() {
        // Each row spoils the folder in one way, then says whether a warning or an error box
        // follows, and its text.
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<bool>("warning"); // else an error box
        QTest::addColumn<QString>("said"); // "{dir}" stands for the program folder
        const QString noTemplates = QStringLiteral(
            "没有链接模板，无法群发。请把链接模板写进 {dir}/SL.txt：每行一个模板，先写一个数字"
            "（模板适用的最高网址类型，5 到 9 适用于所有网址），紧接着写网址，用 {_url} 或 {@url} "
            "代表您的网址，例如 5http://www.example.com/whois/{@url}");
        const QString noSites = QStringLiteral(
            "没有网址，无法群发。请先加入要推广的网址：每行一个，保存在 {dir}/Url.txt");
        const QString siteListUnreadable = QStringLiteral("Cannot open file {dir}/Url.txt.");
        const QString siteListNoFile =
            QStringLiteral("Cannot open file {dir}/Url.txt: it is no regular file.");
        QTest::newRow("no templates file")
            << Prepare([](const QDir& d) { QFile::remove(d.filePath("SL.txt")); }) << true
            << noTemplates;
        // A blank line, a comment and a line without the leading number: no template line.
        QTest::newRow("no template line") << Prepare([](const QDir& d) {
            writeFileBytes(d.filePath("SL.txt"), "\r\n# notes\r\nhttp://x/{@url}\r\n");
        }) << true << noTemplates;
        // A FIFO at SL.txt is refused as no regular file, an error rather than a warning.
        QTest::newRow("templates in a FIFO") << Prepare([](const QDir& d) {
            QFile::remove(d.filePath("SL.txt"));
            mkfifo(QFile::encodeName(d.filePath("SL.txt")).constData(), 0600);
        }) << false << QStringLiteral("Cannot open file {dir}/SL.txt: it is no regular file.");
        QTest::newRow("no site list")
            << Prepare([](const QDir& d) { QFile::remove(d.filePath("Url.txt")); }) << true
            << noSites;
        QTest::newRow("an empty site list")
            << Prepare([](const QDir& d) { writeFileBytes(d.filePath("Url.txt"), ""); }) << true
            << noSites;
        // A folder named Url.txt cannot be opened.
        QTest::newRow("the site list is a folder") << Prepare([](const QDir& d) {
            QFile::remove(d.filePath("Url.txt"));
            d.mkdir("Url.txt");
        }) << false << siteListUnreadable;
        QTest::newRow("the site list is a FIFO") << Prepare([](const QDir& d) {
            QFile::remove(d.filePath("Url.txt"));
            mkfifo(QFile::encodeName(d.filePath("Url.txt")).constData(), 0600);
        }) << false << siteListNoFile;
        // The link leads to a device, which is refused as no regular file.
        QTest::newRow("the site list links to /dev/zero") << Prepare([](const QDir& d) {
            QFile::remove(d.filePath("Url.txt"));
            QFile::link("/dev/zero", d.filePath("Url.txt"));
        }) << false << siteListNoFile;
        // A dangling link cannot be opened.
        QTest::newRow("the site list links nowhere") << Prepare([](const QDir& d) {
            QFile::remove(d.filePath("Url.txt"));
            QFile::link("gone.txt", d.filePath("Url.txt"));
        }) << false << siteListUnreadable;
        // Root reads a file whatever its mode: this row is skipped then (the command line's
        // table runs the same case as another user).
        QTest::newRow("the site list may not be read")
            << Prepare([](const QDir& d) { QFile::setPermissions(d.filePath("Url.txt"), {}); })
            << false << siteListUnreadable;
    }

    void startRefusedKeepsTheLastRun() {
        QFETCH(Prepare, prepare);
        QFETCH(bool, warning);
        QFETCH(QString, said);
        // An effective user id of 0 is root, for whom the mode would not stop the read.
        if (QString(QTest::currentDataTag()) == "the site list may not be read" && geteuid() == 0)
            QSKIP("root reads a file whatever its mode");
        QTemporaryDir temporary;
        const QDir dir(temporary.path());
        // A runnable folder first: one site, one template, a five-line log and a report from an
        // earlier run.
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), "a.example\r\n"));
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"), "5http://127.0.0.1:1/{@url}\r\n"));
        QVERIFY(writeFileBytes(dir.filePath("SendLog.txt"),
                               "http://x.example/1\t10:00:01\r\nhttp://x.example/2\t10:00:02\r\n"
                               "http://x.example/3\t10:00:03\r\nhttp://x.example/4\t10:00:04\r\n"
                               "http://x.example/5\t10:00:05\r\n"));
        QVERIFY(writeFileBytes(dir.filePath("SendReport.csv"),
                               "\xEF\xBB\xBF行号,模板,任务,成功,主要失败原因,次数\r\n"
                               "1,5http://x.example/{@url},5,5,,\r\n"));
        // prepare then spoils one part of it.
        prepare(dir);
        TMainForm form(dir.path());
        MessageBox::takeShown(); // a list that cannot be read is said at start-up too
        // Each file's bytes before the click, to compare afterwards.
        QMap<QString, QByteArray> before = folderState(dir.path());
        QTest::mouseClick(form.findChild<QPushButton*>("StartButton"), Qt::LeftButton);
        drainEvents();

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        // Exactly one of warning or error, as the row says.
        QCOMPARE(shown[0].kind == MessageBox::Kind::Warning, warning);
        QCOMPARE(shown[0].kind == MessageBox::Kind::Error, !warning);
        QCOMPARE(shown[0].text, QString(said).replace("{dir}", dir.path()));
        QVERIFY(!sendTab(form).isRunning());
        QVERIFY(form.findChild<QPushButton*>("StartButton")->isEnabled());
        QMap<QString, QByteArray> after = folderState(dir.path());
        // Setting.ini is written even though nothing is sent, so it is dropped from both maps; all
        // else must match byte for byte.
        QVERIFY(after.contains("Setting.ini"));
        after.remove("Setting.ini");
        before.remove("Setting.ini");
        QCOMPARE(after, before);
    }

    // Closing during a run asks first: Cancel keeps the window and the run, OK ends the run's
    // workers and the window.
    void closingDuringARunAsksFirst_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("Cancel") << false;
        QTest::newRow("OK") << true;
    }

    void closingDuringARunAsksFirst() {
        QFETCH(bool, agree);
        TestServer server;
        // The server never answers, so the run stays under way.
        server.setDefaultResponse(TestResponse::silent());
        QTemporaryDir dir;
        QByteArray sites;
        for (int i = 0; i < 40; ++i)
            sites += "s" + QByteArray::number(i) + ".example\r\n";
        QVERIFY(writeFileBytes(dir.filePath("Url.txt"), sites));
        QVERIFY(writeFileBytes(dir.filePath("SL.txt"),
                               QByteArray::fromStdString("5" + server.url("/{@url}"))));
        auto form = std::make_unique<TMainForm>(dir.path());
        form->show();
        QTest::mouseClick(form->findChild<QPushButton*>("StartButton"), Qt::LeftButton);
        // Eight requests in progress, all waiting on the silent server.
        QVERIFY(server.waitForConnections(8, 5s));

        // The answer the close question gets.
        MessageBox::setTestMode(true, agree ? MessageBox::Answer::Ok : MessageBox::Answer::Cancel);
        const bool closed = form->close();
        const QList<MessageBox::Shown> asked = MessageBox::takeShown();
        // Back to OK right away, so any box shown later gets OK.
        MessageBox::setTestMode(true, MessageBox::Answer::Ok);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].kind == MessageBox::Kind::Question);
        QCOMPARE(asked[0].text, QStringLiteral("群发正在进行，关闭窗口将停止群发（已写入的日志"
                                               "保留）。确定要关闭吗？"));
        // close returns false on Cancel, and the window stays shown with the run going.
        QCOMPARE(closed, agree);
        QCOMPARE(form->isVisible(), !agree);
        QCOMPARE(sendTab(*form).isRunning(), !agree);
        if (!agree) {
            // Still sending: stopped from its button, it ends as any stopped run.
            QTest::mouseClick(form->findChild<QPushButton*>("StopButton"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!sendTab(*form).isRunning(), 20000);
            // A run stopped after a refused close ends like any stopped run.
            QVERIFY(statusText(*form).startsWith(QStringLiteral("已停止: ")));
            // With no run the window closes without a question.
            QVERIFY(form->close());
        }
        // The form is destroyed and pending events run before the slot ends.
        form.reset();
        drainEvents();
    }
};

// Hands the caller a new SendTabTest, which it then owns.
std::unique_ptr<QObject> makeSendTabTest() {
    return std::make_unique<SendTabTest>();
}

#include "sendtab_test.moc"
