/*
 * Drives the batch rank-query dialog through its real widgets, both on its own and as opened from
 * the main window. It checks what the grid shows against what lands in the BatchQuery and
 * QuerySort tables of a throw-away "Sort.mdb". Each test gets a fresh ProgramDir from init(), and
 * seed() writes rows straight into that database. The dialog is built on the same connection,
 * together with a BatchLists that 开始查询 fills, and stored()/storedRanks() read the tables back
 * through a separate SQLite connection. Message boxes run in test mode, and each test must take
 * every box it causes through shownMessages(), because cleanup() fails on any that are left.
 */
#include "app/batchqueryform.h"
#include "app/mainform.h"
#include "app/messagebox.h"
#include "fakeengine.h"
#include "store/rankdb.h"
#include "testsupport.h"
#include "text/codepage.h"
#include "windowparts.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QTableView* gridOf(QWidget* dialog) {
    return findControl<QTableView>(dialog, "BatchQueryGrid");
}

// Collects the header titles of the visible columns only, in model order, so any column the view
// hides stays out of the list; addTrimsAndKeepsTheTexts expects exactly four titles.
QStringList gridTitles(QTableView* grid) {
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    return titles;
}

void clickRow(QTableView* grid, int row) {
    // Clicks a cell of column 1; with rows selected whole, which cell is clicked makes no
    // difference to the row chosen, as gridSelectsWholeRowsAndEditsNothing checks.
    const QModelIndex cell = grid->model()->index(row, 1);
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the view
    // itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

// Printable ASCII is typed key by key; anything else arrives as a paste would leave it.
void type(QWidget* dialog, const char* edit, const QString& text) {
    auto* box = findControl<QLineEdit>(dialog, edit);
    // Cleared first, so typed keys replace whatever an earlier step left in the field instead of
    // adding to it.
    box->clear();
    bool plain = true;
    for (QChar c : text)
        plain = plain && c.unicode() > 0x20 && c.unicode() < 0x7F;
    if (plain)
        QTest::keyClicks(box, text);
    else
        box->setText(text);
}

// Ctrl+V into a field, the clipboard holding text, as a user pastes it.
void paste(QWidget* dialog, const char* edit, const QString& text) {
    // The text, line breaks included, is put on the system clipboard and reaches the field only
    // through the Ctrl+V key, so whatever the dialog does on a paste runs just as it would for a
    // user.
    QGuiApplication::clipboard()->setText(text);
    auto* box = findControl<QLineEdit>(dialog, edit);
    // The field gets the focus first, as a user's click would give it, before the key is sent to
    // it.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

QString statusOf(QWidget* dialog) {
    return findControl<QLabel>(dialog, "BatchStatus")->text();
}

QString editText(QWidget* dialog, const char* edit) {
    return findControl<QLineEdit>(dialog, edit)->text();
}

// Each message box as "<kind>:<text>", kind E(rror), I(nformation) or Q(uestion).
QStringList shownMessages() {
    // Each test reads its boxes through this function, and cleanup() calls it once more expecting
    // nothing, so a test that causes a box it does not take fails there.
    QStringList out;
    for (const MessageBox::Shown& shown : MessageBox::takeShown()) {
        // Any kind other than Error and Information falls to "Q:", which is the form the
        // Ctrl+Delete question takes in deletes.
        const char* kind = shown.kind == MessageBox::Kind::Error         ? "E:"
                           : shown.kind == MessageBox::Kind::Information ? "I:"
                                                                         : "Q:";
        out << QLatin1String(kind) + shown.text;
    }
    return out;
}

// Copies every byte, 0xFF separators and GB18030 text included, so the handed-over lists compare
// byte for byte with the expected QByteArray values.
QByteArray bytes(const Text& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The program folder: an empty site list, so start-up reports nothing, and "Sort.mdb".
struct ProgramDir {
    // Url.txt is created holding no bytes at all.
    ProgramDir() { writeFileBytes(dir.filePath("Url.txt"), {}); }

    QString path() const { return dir.path(); }
    // The dialogs and the main window open the database through this address; select() opens the
    // same file again by its path.
    DatabaseAddress connection() const { return DatabaseAddress::file(dir.filePath("Sort.mdb")); }

    // Rows as "site|keyword|engine code", added in that order.
    void seed(const QStringList& rows) const {
        // Rows are inserted one by one in list order; the tests compare stored() with that same
        // list, so the order in which the rows come back matters.
        RankDatabase db(connection());
        // Each row is split at '|'. Site and keyword are converted to GB18030 by qStringToGbk, and
        // the code is read with toInt, where a non-number gives 0. When parseDeviceChoice gives
        // nothing for the fourth part, as for a row that has none, the row is stored as
        // DeviceChoice::Pc.
        for (const QString& row : rows)
            db.insertBatch(qStringToGbk(row.section('|', 0, 0)),
                           qStringToGbk(row.section('|', 1, 1)), row.section('|', 2, 2).toInt(),
                           parseDeviceChoice(row.section('|', 3, 3)).value_or(DeviceChoice::Pc));
    }

    // Straight from the file, in the order the database returns them: site|keyword|code, and
    // |mobile or |all for a row not of the desktop alone.
    QStringList stored() const {
        QStringList rows = select("select Web, SearchKey, SearcherType, Device from BatchQuery");
        // Only a trailing "|pc" is cut. "a.com|seo|1|pc" therefore reads "a.com|seo|1" and matches
        // the three-part rows the tests write, while "|mobile" and "|all" stay on.
        for (QString& row : rows)
            if (row.endsWith(QLatin1String("|pc")))
                row.chop(3);
        return rows;
    }
    QStringList storedRanks() const {
        // Ordered by id, so ranks come back in the order they were stored, as
        // batchRunsThroughTheBrowser compares them.
        return select("select Web, SearchKey, SearcherType, SortNum from QuerySort order by id");
    }

    QStringList select(const char* sql) const {
        // Uses a connection name of its own, added and removed on every call, so reading the
        // tables back leaves no connection behind between tests.
        const QString name = QStringLiteral("batchquery-check");
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath("Sort.mdb"));
            // A file that cannot be opened gives no rows rather than an error, so a broken
            // database shows up as a wrong list in the caller's comparison.
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(QLatin1String(sql));
                while (query.next()) {
                    QStringList cells;
                    // Every column of a result row is joined with '|', so the column order of the
                    // select sets the format, for example "Web|SearchKey|SearcherType|Device".
                    for (int c = 0; c < query.record().count(); ++c)
                        cells << query.value(c).toString();
                    rows << cells.join('|');
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    // QTemporaryDir removes the folder when it is destroyed; cleanup() also empties it itself
    // first, retrying for up to ten seconds.
    QTemporaryDir dir;
};

// The engine names the grid shows for the codes 0-3.
const QString kCodeNames[] = {QStringLiteral("全部"), QStringLiteral("百度"),
                              QStringLiteral("搜狗"), QStringLiteral("好搜")};

// "site|keyword|code" as the grid shows it.
QString asShown(const QString& row) {
    const int code = row.section('|', 2, 2).toInt();
    // The device word comes from deviceChoiceName; a row with no fourth part counts as desktop,
    // matching how seed() stored it.
    return row.section('|', 0, 1) + '|' + (code >= 0 && code < 4 ? kCodeNames[code] : QString()) +
           '|' +
           deviceChoiceName(parseDeviceChoice(row.section('|', 3, 3)).value_or(DeviceChoice::Pc));
}

QStringList asShown(const QStringList& rows) {
    QStringList out;
    for (const QString& row : rows)
        out << asShown(row);
    return out;
}

void showRankTab(TMainForm& form) {
    // The tab is found through its page, not by its position, and then clicked on the tab bar the
    // way a user would click it, rather than switched with setCurrentIndex.
    auto* pages = form.findChild<QTabWidget*>("SEOPageControl");
    const int tab = pages->indexOf(form.findChild<QWidget*>("QuerySortTabSheet"));
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(tab).center());
}

// Right-click on the grid, then "删除" in the menu that pops up.
void deleteThroughPopup(QWidget* dialog) {
    QTableView* grid = gridOf(dialog);
    // With no current row, the menu is asked for at (20,20) in the viewport; this is how the
    // empty-list case reaches the menu at all.
    const QModelIndex current = grid->currentIndex();
    const QPoint at = current.isValid() ? grid->visualRect(current).center() : QPoint(20, 20);
    // The event carries both the viewport position and the matching global point, as a real
    // right-click would, and it is sent straight to the viewport with no mouse press before it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid->viewport(), &event);
    auto* menu = findControl<QMenu>(dialog, "SortGridPopupMenu");
    // QTRY_VERIFY keeps the event loop running while it waits, so a menu that opens later through
    // the event queue is still seen.
    QTRY_VERIFY(menu->isVisible());
    // The menu must hold exactly one action, named "DeleteMenu" and labelled 删除.
    QCOMPARE(menu->actions().size(), 1);
    QAction* action = menu->actions().first();
    QCOMPARE(action->objectName(), QStringLiteral("DeleteMenu"));
    QCOMPARE(action->text(), QStringLiteral("删除"));
    // The click lands inside the action's own rectangle; afterwards the menu must close, or the
    // following checks would find it still open.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_VERIFY(!menu->isVisible());
}

// Three rows with the engine codes 1, 0 and 3; the second has a Chinese keyword, so it passes
// through the GB18030 conversion on the way in and on the way out.
const QStringList kThree{"www.a.com|seo|1", "www.b.com|优化|0", "www.c.com|rank|3"};

} // namespace

// The batch list dialog alone, and through the main window's "批量查询".
class BatchQueryTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Message boxes are recorded instead of shown, from the very start of each test.
        MessageBox::setTestMode(true);
        // A fresh folder and database for every test, so seeded rows never carry over from one
        // test to the next.
        m_dir = std::make_unique<ProgramDir>();
        QVERIFY(m_dir->dir.isValid());
    }

    void cleanup() {
        // A test fails here if it leaves any box untaken or leaves a modal window open.
        QCOMPARE(shownMessages(), QStringList());
        // Called again with a single argument, as in init(), because deletes passes an answer of
        // its own for its question.
        MessageBox::setTestMode(true);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // The browser profile writes its last files after the window has gone.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_dir->path()).removeRecursively(), 10000);
        // Reset only after the folder is gone, so the removal QTemporaryDir does itself finds
        // nothing left.
        m_dir.reset();
    }

    void opensFromTheMainWindowWithTheStoredList() {
        // The fifth row has code 7, outside the engine list, and "o'b.com" carries a quote
        // character; both must come through to the grid unchanged.
        const QStringList rows{"www.a.com|seo|0", "www.b.com|优化|1", "o'b.com|k2|2",
                               "www.d.com|k3|3", "www.e.com|k4|7"};
        m_dir->seed(rows);
        // The main window is built on the program folder and opens the same Sort.mdb that seed()
        // wrote.
        TMainForm form(m_dir->path());
        // Where the centred dialog fits on the small offscreen screen, which would push it in.
        form.move(40, 40);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);

        QStringList seen;
        QString name;
        QString caption;
        QString engine;
        bool ownedModal = false;
        QPoint offCentre;
        // The driver's function runs while the dialog is open. It records what it sees and then
        // leaves with 退出, so the checks below run only after the dialog is gone.
        ModalDriver driver([&](QDialog* dialog) {
            name = dialog->objectName();
            caption = dialog->windowTitle();
            ownedModal = dialog->parentWidget() == &form && dialog->isModal();
            // The difference between the two centres; a dialog centred over the main window gives
            // (0,0), and up to 2 pixels off in total is allowed.
            offCentre = dialog->geometry().center() - form.geometry().center();
            engine = findControl<QComboBox>(dialog, "SearcherCombox")->currentText();
            seen = gridRows(gridOf(dialog));
            click(dialog, "QuitButton");
        });
        // The dialog is opened through the main window's button named "BatchQuery" rather than
        // built directly.
        click(&form, "BatchQuery");
        QVERIFY(driver.ran());
        QVERIFY(!driver.leftOpen());

        QCOMPARE(name, QStringLiteral("BatchQueryForm"));
        QCOMPARE(caption, QStringLiteral("排名批量查询"));
        QVERIFY(ownedModal);
        QVERIFY2(offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
        // The engine box starts at 全部 whatever codes the stored rows use.
        QCOMPARE(engine, QStringLiteral("全部"));
        QCOMPARE(seen, (QStringList{"www.a.com|seo|全部|电脑", "www.b.com|优化|百度|电脑",
                                    "o'b.com|k2|搜狗|电脑", "www.d.com|k3|好搜|电脑",
                                    "www.e.com|k4||电脑"}));
        // Each opening makes a new dialog; the closed one is gone.
        drainEvents();
        QVERIFY(form.findChildren<TBatchQueryForm*>().isEmpty());
        // Opening the dialog and quitting it removes no stored row.
        QCOMPARE(m_dir->stored().size(), rows.size());
    }

    void controlsInPlace() {
        BatchLists lists;
        // Built with no parent; the rectangles below are positions inside the dialog.
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        const struct {
            const char* name;
            const char* text;
            QRect place;
        } controls[] = {
            {"Label2", "网址：http://", {20, 20, 90, 21}},
            {"QueryWeb", "", {118, 20, 238, 21}},
            {"Label6", "关键词：", {379, 20, 60, 21}},
            {"QueryKey", "", {439, 20, 169, 21}},
            {"Label5", "搜索引擎：", {39, 59, 71, 21}},
            {"SearcherCombox", "全部", {118, 59, 120, 24}},
            {"DeviceLabel", "设备：", {246, 59, 43, 21}},
            {"DeviceCombox", "电脑", {297, 59, 76, 24}},
            {"AddBatchListButton", "加入批量查询列表", {442, 59, 168, 41}},
            {"Label1", "批量查询列表：", {30, 128, 109, 21}},
            {"BatchQueryGrid", "", {30, 158, 572, 257}},
            {"StartQueryButton", "开始查询", {345, 433, 89, 41}},
            {"QuitButton", "退出", {473, 433, 89, 41}},
        };
        // The layouts place the controls when the dialog shows.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Once shown, the dialog takes exactly its designed size of 629 by 492.
        QCOMPARE(dialog.size(), QSize(629, 492));
        // The designed size is the smallest; the dialog can grow.
        QCOMPARE(dialog.minimumSize(), QSize(629, 492));
        QVERIFY(dialog.maximumSize().width() > 629);
        QStringList focusOrder;
        for (const auto& c : controls) {
            auto* control = findControl<QWidget>(&dialog, c.name);
            const QRect at = control->geometry();
            // Position and width must match exactly; only the height has some slack.
            QCOMPARE(at.topLeft(), c.place.topLeft());
            QCOMPARE(at.width(), c.place.width());
            // An edit box may stand a few pixels taller, so its text is not clipped.
            QVERIFY2(at.height() >= c.place.height() && at.height() <= c.place.height() + 4,
                     c.name);
            QString text;
            // Reads the text of a label, button, combo box or edit; any other control, such as the
            // grid, keeps an empty text and so matches "".
            if (auto* label = qobject_cast<QLabel*>(control))
                text = label->text();
            else if (auto* button = qobject_cast<QPushButton*>(control))
                text = button->text();
            else if (auto* box = qobject_cast<QComboBox*>(control))
                text = box->currentText();
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                text = edit->text();
            QCOMPARE(text, QString::fromUtf8(c.text));
            // Only controls that take focus from Tab join the expected order, so labels drop out
            // of it.
            if (control->focusPolicy() & Qt::TabFocus)
                focusOrder << control->objectName();
        }
        auto* engines = findControl<QComboBox>(&dialog, "SearcherCombox");
        QStringList items;
        for (int i = 0; i < engines->count(); ++i)
            items << engines->itemText(i);
        QCOMPARE(items, (QStringList{"全部", "百度", "搜狗", "好搜"}));
        // Not editable, so the box offers only the four engines.
        QCOMPARE(engines->isEditable(), false);

        // Tab visits the controls in this order.
        QStringList walked;
        QWidget* w = findControl<QWidget>(&dialog, "QueryWeb");
        // Walks from QueryWeb along the focus chain for at most 200 steps, so a chain that never
        // reaches some control cannot loop for ever. Each Tab-focusable name is recorded at its
        // first visit, and the walk stops once all of them have been seen.
        for (int step = 0; step < 200 && walked.size() < focusOrder.size(); ++step) {
            if (focusOrder.contains(w->objectName()) && !walked.contains(w->objectName()))
                walked << w->objectName();
            w = w->nextInFocusChain();
        }
        QCOMPARE(walked, (QStringList{"QueryWeb", "QueryKey", "SearcherCombox", "DeviceCombox",
                                      "AddBatchListButton", "BatchQueryGrid", "StartQueryButton",
                                      "QuitButton"}));
    }

    void addRefusesBlankFields_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("siteAfter");
        QTest::addColumn<QString>("keywordAfter");
        // The two information texts the dialog shows for a blank site and for a blank keyword.
        const QString noSite = QStringLiteral("查询网址不能为空");
        const QString noKey = QStringLiteral("查询的关键词不能为空");
        // The site is checked first; the keyword is not even trimmed then.
        QTest::newRow("spaces-only site") << "   "
                                          << " seo " << noSite << "QueryWeb"
                                          << ""
                                          << " seo ";
        // An empty site is refused just like a blank one: the field is emptied, the focus goes to
        // it, and the keyword stays exactly as typed.
        QTest::newRow("empty site") << ""
                                    << "seo" << noSite << "QueryWeb"
                                    << ""
                                    << "seo";
        QTest::newRow("tab and spaces site") << "\t \t"
                                             << "seo" << noSite << "QueryWeb"
                                             << ""
                                             << "seo";
        // With both fields blank, only the site is reported, and the keyword's two spaces stay as
        // they are.
        QTest::newRow("both blank") << "  "
                                    << "  " << noSite << "QueryWeb"
                                    << ""
                                    << "  ";
        QTest::newRow("spaces-only keyword") << " www.a.com "
                                             << "    " << noKey << "QueryKey"
                                             << "www.a.com"
                                             << "";
        QTest::newRow("empty keyword") << "www.a.com"
                                       << "" << noKey << "QueryKey"
                                       << "www.a.com"
                                       << "";
        QTest::newRow("tab keyword") << "www.a.com"
                                     << "\t" << noKey << "QueryKey"
                                     << "www.a.com"
                                     << "";
    }

    void addRefusesBlankFields() {
        QFETCH(QString, site);
        QFETCH(QString, keyword);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QFETCH(QString, siteAfter);
        QFETCH(QString, keywordAfter);
        // One stored row, so the checks below show that a refusal neither adds a row nor removes
        // one.
        m_dir->seed({"www.kept.com|seo|2"});
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        type(&dialog, "QueryWeb", site);
        type(&dialog, "QueryKey", keyword);
        // Neither edit box has the focus when the button is clicked.
        findControl<QComboBox>(&dialog, "SearcherCombox")->setFocus();
        click(&dialog, "AddBatchListButton");

        // Exactly one information box, carrying this case's text.
        QCOMPARE(shownMessages(), QStringList{"I:" + message});
        QVERIFY(dialog.focusWidget());
        // The focus moves to the field that failed, even though the combo box held it before the
        // click.
        QCOMPARE(dialog.focusWidget()->objectName(), focus);
        QCOMPARE(editText(&dialog, "QueryWeb"), siteAfter);
        QCOMPARE(editText(&dialog, "QueryKey"), keywordAfter);
        QCOMPARE(gridRows(gridOf(&dialog)), QStringList{"www.kept.com|seo|搜狗|电脑"});
        // The database is unchanged by a refused addition.
        QCOMPARE(m_dir->stored(), QStringList{"www.kept.com|seo|2"});
        QVERIFY(dialog.isVisible());
    }

    void addTrimsAndKeepsTheTexts() {
        const struct {
            const char* site; // null: as the previous addition left it
            const char* keyword;
            int engine;
            int device;      // 电脑, 手机, 全部
            const char* row; // as the grid shows it
            const char* stored;
        } additions[] = {
            {"  www.a.com  ", " seo ", 1, 0, "www.a.com|seo|百度|电脑", "www.a.com|seo|1"},
            {nullptr, nullptr, 0, 0, "www.a.com|seo|全部|电脑", "www.a.com|seo|0"},
            {nullptr, nullptr, 3, 0, "www.a.com|seo|好搜|电脑", "www.a.com|seo|3"},
            {nullptr, nullptr, 3, 1, "www.a.com|seo|好搜|手机", "www.a.com|seo|3|mobile"},
            {nullptr, nullptr, 0, 2, "www.a.com|seo|全部|全部", "www.a.com|seo|0|all"},
            {"o'brien.com", "50%'s", 2, 0, "o'brien.com|50%'s|搜狗|电脑", "o'brien.com|50%'s|2"},
            {"\twww.中文.com ", "中文 优化\t", 3, 0, "www.中文.com|中文 优化|好搜|电脑",
             "www.中文.com|中文 优化|3"},
        };
        // Declared outside the block, so it outlives the first dialog and is checked against the
        // second.
        BatchLists lists;
        QStringList shown;
        QStringList stored;
        {
            // The first dialog lives only inside this block and is destroyed before "again" is
            // built, so the second dialog can learn the list only from the database.
            TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(gridTitles(gridOf(&dialog)),
                     (QStringList{"网址", "关键词", "搜索引擎", "设备"}));
            QCOMPARE(gridRows(gridOf(&dialog)), QStringList());
            for (const auto& a : additions) {
                if (a.site) {
                    type(&dialog, "QueryWeb", QString::fromUtf8(a.site));
                    type(&dialog, "QueryKey", QString::fromUtf8(a.keyword));
                }
                findControl<QComboBox>(&dialog, "SearcherCombox")->setCurrentIndex(a.engine);
                // Device indexes 0, 1 and 2 stand for 电脑, 手机 and 全部, and stored() shows them as no
                // suffix, "|mobile" and "|all".
                findControl<QComboBox>(&dialog, "DeviceCombox")->setCurrentIndex(a.device);
                click(&dialog, "AddBatchListButton");
                shown << QString::fromUtf8(a.row);
                stored << QString::fromUtf8(a.stored);
                QCOMPARE(gridRows(gridOf(&dialog)), shown);
                QCOMPARE(editText(&dialog, "QueryWeb"),
                         QString::fromUtf8(a.row).section('|', 0, 0));
                QCOMPARE(editText(&dialog, "QueryKey"),
                         QString::fromUtf8(a.row).section('|', 1, 1));
            }
            QCOMPARE(m_dir->stored(), stored);
            // The columns keep their proportions: 28, 28 and 10 characters for the first three.
            QHeaderView* header = gridOf(&dialog)->horizontalHeader();
            QCOMPARE(header->sectionSize(0), header->sectionSize(1));
            // Uses integer arithmetic. Worked example: a third column 100 pixels wide gives
            // 100*28/10 = 280, so the first column may be from 252 to 308 pixels wide.
            QVERIFY(header->sectionSize(2) * 28 / 10 >= header->sectionSize(0) - 28);
            QVERIFY(header->sectionSize(2) * 28 / 10 <= header->sectionSize(0) + 28);
        }
        // The list stands: the next opening shows it again.
        TBatchQueryForm again(m_dir->connection(), lists, nullptr);
        // The second dialog shows the same rows in the same order.
        QCOMPARE(gridRows(gridOf(&again)), shown);
        // Nothing is handed over because 开始查询 was never pressed; the three lists stay empty.
        QCOMPARE(bytes(lists.BatchWebs) + bytes(lists.BatchKeys) + bytes(lists.BatchEngines),
                 QByteArray());
    }

    // A list pasted into the site or the keyword field adds a row for each line at once, with
    // the other field and the engine chosen; rows the list holds and lines given twice are
    // skipped, and the label above the grid counts both. One line only fills the field.
    void pastedListAddsARowPerLine_data() {
        QTest::addColumn<QStringList>("seeded");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("siteAfter");
        QTest::addColumn<QString>("keywordAfter");
        // In "a.com\r\n\r\n  b.com  \nc.com\n", CR LF and LF both end a line, the blank line and
        // the final break add no row, and "  b.com  " is trimmed. The result is three rows under
        // engine 1 and an emptied site field.
        QTest::newRow("sites, one a line")
            << QStringList() << ""
            << "seo" << 1 << "QueryWeb"
            << "a.com\r\n\r\n  b.com  \nc.com\n"
            << QStringList{"a.com|seo|1", "b.com|seo|1", "c.com|seo|1"}
            << QStringLiteral("已加入 3 行") << ""
            << "seo";
        // A lone CR also ends a line; here the keyword field is the one emptied, and the site
        // stays.
        QTest::newRow("keywords, one a line")
            << QStringList() << "www.a.com"
            << "" << 0 << "QueryKey" << QStringLiteral("seo\n优化\r排名")
            << QStringList{"www.a.com|seo|0", "www.a.com|优化|0", "www.a.com|排名|0"}
            << QStringLiteral("已加入 3 行") << "www.a.com"
            << "";
        // Worked example: with a.com|seo|2 and b.com|seo|1 seeded, a paste under engine 2 skips
        // a.com, adds b.com (its engine differs), adds d.com, and then skips " d.com ", which
        // trims to the d.com just added. That makes two added and two skipped, and the status
        // counts the repeated line as already in the list.
        QTest::newRow("rows listed already and lines twice")
            << QStringList{"a.com|seo|2", "b.com|seo|1"} << ""
            << "seo" << 2 << "QueryWeb"
            << "a.com\nb.com\nd.com\n d.com "
            << QStringList{"a.com|seo|2", "b.com|seo|1", "b.com|seo|2", "d.com|seo|2"}
            << QStringLiteral("已加入 2 行，跳过 2 行（2 行已在列表中）") << ""
            << "seo";
        // A line of 201 characters is skipped and counted as too long, while the lines around it
        // are still added.
        QTest::newRow("a site too long")
            << QStringList() << ""
            << "seo" << 3 << "QueryWeb"
            << "ok.com\n" + QString(201, 's') + "\nalso.com"
            << QStringList{"ok.com|seo|3", "also.com|seo|3"}
            << QStringLiteral("已加入 2 行，跳过 1 行（1 行过长）") << ""
            << "seo";
        // Even when nothing is added, the status shows the count.
        QTest::newRow("every line listed already")
            << QStringList{"a.com|seo|1"} << ""
            << "seo" << 1 << "QueryWeb"
            << "a.com\na.com" << QStringList{"a.com|seo|1"}
            << QStringLiteral("已加入 0 行，跳过 2 行（2 行已在列表中）") << ""
            << "seo";
        // A paste without a line break goes into the field untouched, spaces kept; nothing is
        // stored and the status stays empty.
        QTest::newRow("one line fills the field only")
            << QStringList() << ""
            << "seo" << 1 << "QueryWeb"
            << "  e.com  " << QStringList() << QString() << "  e.com  "
            << "seo";
    }

    void pastedListAddsARowPerLine() {
        QFETCH(QStringList, seeded);
        QFETCH(QString, site);
        QFETCH(QString, keyword);
        QFETCH(int, engine);
        QFETCH(QString, field);
        QFETCH(QString, clipboard);
        QFETCH(QStringList, stored);
        QFETCH(QString, said);
        QFETCH(QString, siteAfter);
        QFETCH(QString, keywordAfter);
        m_dir->seed(seeded);
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        type(&dialog, "QueryWeb", site);
        type(&dialog, "QueryKey", keyword);
        findControl<QComboBox>(&dialog, "SearcherCombox")->setCurrentIndex(engine);
        // qPrintable's pointer lives only until the end of the full expression, which is long
        // enough for paste() to look up the field.
        paste(&dialog, qPrintable(field), clipboard);

        // A pasted list shows no box, either for rows it adds or for lines it skips.
        QCOMPARE(shownMessages(), QStringList());
        QCOMPARE(m_dir->stored(), stored);
        QCOMPARE(gridRows(gridOf(&dialog)), asShown(stored));
        QCOMPARE(statusOf(&dialog), said);
        QCOMPARE(editText(&dialog, "QueryWeb"), siteAfter);
        QCOMPARE(editText(&dialog, "QueryKey"), keywordAfter);
        // When something was added, the current row is the last stored one, which is the newest.
        if (stored.size() > seeded.size())
            QCOMPARE(gridOf(&dialog)->currentIndex().row(), stored.size() - 1);

        // The next single row is added as before, and the count goes.
        type(&dialog, "QueryWeb", "z.com");
        type(&dialog, "QueryKey", "k");
        click(&dialog, "AddBatchListButton");
        QCOMPARE(shownMessages(), QStringList());
        // The engine chosen before the paste still applies to the next single addition.
        QCOMPARE(m_dir->stored(), stored + QStringList{QStringLiteral("z.com|k|%1").arg(engine)});
        QCOMPARE(statusOf(&dialog), QString());
    }

    // Sites pasted before the keyword is typed: the same word as the button's, the lines wait in
    // the field, and the button adds them once the keyword is there.
    void pastedListWaitsForTheKeyword() {
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The site lines are pasted while the keyword field is still empty.
        paste(&dialog, "QueryWeb", "a.com\nb.com\n");
        QCOMPARE(shownMessages(), QStringList{QStringLiteral("I:查询的关键词不能为空")});
        QCOMPARE(dialog.focusWidget()->objectName(), QStringLiteral("QueryKey"));
        QCOMPARE(m_dir->stored(), QStringList());
        // The raw text, line breaks included, stays in the field, ready for the button.
        QCOMPARE(editText(&dialog, "QueryWeb"), QStringLiteral("a.com\nb.com\n"));

        type(&dialog, "QueryKey", "seo");
        click(&dialog, "AddBatchListButton");
        QCOMPARE(shownMessages(), QStringList());
        QCOMPARE(m_dir->stored(), (QStringList{"a.com|seo|0", "b.com|seo|0"}));
        // The button adds the waiting lines as a list, shows their count and empties the site
        // field, while the keyword stays.
        QCOMPARE(statusOf(&dialog), QStringLiteral("已加入 2 行"));
        QCOMPARE(editText(&dialog, "QueryWeb"), QString());
        QCOMPARE(editText(&dialog, "QueryKey"), QStringLiteral("seo"));
    }

    // The database refusing one row of a pasted list: the error is said, none of the rows goes
    // in, and the lines stay in the field to be added again.
    void pastedListFailingToStoreAddsNothing() {
        m_dir->seed({"a.com|seo|0"});
        {
            // A trigger is added through a connection of its own; it aborts any insert of the site
            // "bad.com".
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "trigger");
            db.setDatabaseName(m_dir->dir.filePath("Sort.mdb"));
            QVERIFY(db.open());
            QSqlQuery trigger(db);
            QVERIFY2(trigger.exec("CREATE TRIGGER refuse AFTER INSERT ON BatchQuery WHEN "
                                  "NEW.Web = 'bad.com' BEGIN SELECT RAISE(ABORT, 'no'); END"),
                     qPrintable(trigger.lastError().text()));
        }
        // Removed after the block has destroyed db and trigger, as in ProgramDir::select().
        QSqlDatabase::removeDatabase("trigger");
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        type(&dialog, "QueryKey", "seo");
        // The second of three lines fails, after b.com has already been offered.
        paste(&dialog, "QueryWeb", "b.com\nbad.com\nc.com");
        const QStringList shown = shownMessages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith("E:"), qPrintable(shown[0]));
        // Only the seeded row remains: b.com, which came before the failing line, did not stay
        // either, so the lines go in all together or not at all.
        QCOMPARE(m_dir->stored(), QStringList{"a.com|seo|0"});
        QCOMPARE(gridRows(gridOf(&dialog)), QStringList{"a.com|seo|全部|电脑"});
        QCOMPARE(editText(&dialog, "QueryWeb"), QStringLiteral("b.com\nbad.com\nc.com"));
        // No count is shown after the failure.
        QCOMPARE(statusOf(&dialog), QString());
    }

    void gridSelectsWholeRowsAndEditsNothing() {
        m_dir->seed(kThree);
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTableView* grid = gridOf(&dialog);
        clickRow(grid, 2);
        QCOMPARE(grid->currentIndex().row(), 2);
        // Four selected indexes with one selected row means the whole row of four columns is
        // selected.
        QCOMPARE(grid->selectionModel()->selectedIndexes().size(), 4);
        QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
        const QModelIndex cell = grid->model()->index(2, 1);
        // A double click, F2 and a typed key are three usual ways to open a cell editor; each one
        // is tried.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(grid, "x");
        // No cell editor opened.
        for (QWidget* child : grid->viewport()->findChildren<QWidget*>())
            QVERIFY(!child->isVisible());
        // The model itself marks the cell as not editable.
        QVERIFY(!(grid->model()->flags(cell) & Qt::ItemIsEditable));
        QCOMPARE(gridRows(grid), asShown(kThree));
        // Grid and database are unchanged after the attempts.
        QCOMPARE(m_dir->stored(), kThree);
    }

    void tooLongTextsAreRefused_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("accepted");
        const QString site = QStringLiteral("www.b.com");
        // The keyword limit is 30 characters. The same count holds for Chinese characters, so the
        // limit is not counted in bytes.
        QTest::newRow("keyword of 30") << site << QString(30, 'k') << true;
        QTest::newRow("keyword of 31") << site << QString(31, 'k') << false;
        QTest::newRow("keyword of 30 Chinese") << site << QString(30, QChar(0x4E2D)) << true;
        QTest::newRow("keyword of 31 Chinese") << site << QString(31, QChar(0x4E2D)) << false;
        // The site limit is 200 characters, as in the paste case.
        QTest::newRow("site of 200") << QString(200, 's') << "seo" << true;
        QTest::newRow("site of 201") << QString(201, 's') << "seo" << false;
    }

    void tooLongTextsAreRefused() {
        QFETCH(QString, site);
        QFETCH(QString, keyword);
        QFETCH(bool, accepted);
        m_dir->seed({"www.a.com|seo|1", "www.c.com|k|0"});
        const QStringList before = asShown(m_dir->stored());
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        type(&dialog, "QueryWeb", site);
        type(&dialog, "QueryKey", keyword);
        findControl<QComboBox>(&dialog, "SearcherCombox")->setCurrentIndex(2);
        click(&dialog, "AddBatchListButton");

        const QStringList shown = shownMessages();
        // The expected new row under 搜狗, which is index 2 of the engine box.
        const QString added = site + '|' + keyword + QStringLiteral("|搜狗|电脑");
        if (accepted) {
            QCOMPARE(shown, QStringList());
            QCOMPARE(gridRows(gridOf(&dialog)), before + QStringList{added});
            QCOMPARE(m_dir->stored().size(), 3);
        } else {
            QCOMPARE(shown.size(), 1);
            // The error text ends with exactly one full stop.
            QVERIFY2(shown[0].startsWith("E:") && shown[0].size() > 3, qPrintable(shown[0]));
            QVERIFY2(shown[0].endsWith('.') && !shown[0].endsWith(".."), qPrintable(shown[0]));
            QCOMPARE(gridRows(gridOf(&dialog)), before);
            QCOMPARE(asShown(m_dir->stored()), before);
            QVERIFY(dialog.isVisible());
        }
        // Both fields keep their text whether the addition was accepted or refused.
        QCOMPARE(editText(&dialog, "QueryWeb"), site);
        QCOMPARE(editText(&dialog, "QueryKey"), keyword);
    }

    void deletes_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("select");      // the row clicked first; -1 none
        QTest::addColumn<bool>("ctrlDelete"); // else "删除" from the popup menu
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("left");
        // The question that Ctrl+Delete asks before it deletes.
        const QString question = QStringLiteral("Q:Delete record?");
        // Two identical rows; only one of them may go.
        const QStringList same{"www.same.com|seo|2", "www.same.com|seo|2"};
        QTest::newRow("menu deletes the selected row without asking")
            << kThree << 1 << false << true << QStringList() << QStringList{kThree[0], kThree[2]};
        QTest::newRow("menu deletes the last row")
            << kThree << 2 << false << true << QStringList() << QStringList{kThree[0], kThree[1]};
        QTest::newRow("menu deletes the first row")
            << kThree << 0 << false << true << QStringList() << QStringList{kThree[1], kThree[2]};
        QTest::newRow("menu deletes one of two identical rows")
            << same << 1 << false << true << QStringList() << QStringList{same[0]};
        // On an empty list the menu is refused with an error box, and nothing is asked.
        QTest::newRow("menu on an empty list is refused")
            << QStringList() << -1 << false << true
            << QStringList{"E:Cannot perform this operation on an empty dataset."} << QStringList();
        QTest::newRow("Ctrl+Delete, Cancel keeps the row")
            << kThree << 1 << true << false << QStringList{question} << kThree;
        QTest::newRow("Ctrl+Delete, OK deletes the selected row")
            << kThree << 1 << true << true << QStringList{question}
            << QStringList{kThree[0], kThree[2]};
        QTest::newRow("Ctrl+Delete deletes one of two identical rows")
            << same << 0 << true << true << QStringList{question} << QStringList{same[0]};
    }

    void deletes() {
        QFETCH(QStringList, rows);
        QFETCH(int, select);
        QFETCH(bool, ctrlDelete);
        QFETCH(bool, confirm);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, left);
        m_dir->seed(rows);
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTableView* grid = gridOf(&dialog);
        QCOMPARE(gridRows(grid), asShown(rows));
        // For -1 no row is clicked; the grid is only given the focus.
        if (select >= 0)
            clickRow(grid, select);
        else
            grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());

        // The answer the question box gives in test mode for this case: OK, or Cancel to keep the
        // row.
        MessageBox::setTestMode(true,
                                confirm ? MessageBox::Answer::Ok : MessageBox::Answer::Cancel);
        if (ctrlDelete)
            QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        else
            deleteThroughPopup(&dialog);
        // A failed QTRY_VERIFY or QCOMPARE inside deleteThroughPopup returns only from that
        // helper, so the test stops here itself.
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(shownMessages(), messages);
        QCOMPARE(gridRows(grid), asShown(left));
        QCOMPARE(m_dir->stored(), left);
        QVERIFY(dialog.isVisible());
    }

    void startQueryHandsOverTheLists_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QByteArray>("webs");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QByteArray>("engines");
        QTest::addColumn<QByteArray>("devices");
        // Worked example: code 0 (全部) becomes three entries with the engines "0", "1" and "2",
        // with site and keyword repeated, all joined by the 0xFF byte that text.h names
        // kItemSeparator.
        QTest::newRow("one row for all engines")
            << QStringList{"site|kw|0"} << QByteArray("site\xFFsite\xFFsite")
            << QByteArray("kw\xFFkw\xFFkw")
            << QByteArray("0\xFF"
                          "1\xFF"
                          "2")
            << QByteArray("pc\xFFpc\xFFpc");
        // Code 2 (搜狗) is handed over as "1", one below its grid code, and the 全部 row that follows
        // expands in place into three entries.
        QTest::newRow("Sogou, then all engines") << QStringList{"a.com|k1|2", "b.com|k2|0"}
                                                 << QByteArray("a.com\xFF"
                                                               "b.com\xFF"
                                                               "b.com\xFF"
                                                               "b.com")
                                                 << QByteArray("k1\xFFk2\xFFk2\xFFk2")
                                                 << QByteArray("1\xFF"
                                                               "0\xFF"
                                                               "1\xFF"
                                                               "2")
                                                 << QByteArray("pc\xFFpc\xFFpc\xFFpc");
        // List order is kept rather than sorted by engine: 好搜, 百度 and 搜狗 are handed over as "2",
        // "0" and "1".
        QTest::newRow("one engine each, in list order")
            << QStringList{"c.com|k3|3", "a.com|k1|1", "b.com|中文|2"}
            << QByteArray("c.com\xFF"
                          "a.com\xFF"
                          "b.com")
            << QByteArray("k3\xFFk1\xFF") + kGbkChinese
            << QByteArray("2\xFF"
                          "0\xFF"
                          "1")
            << QByteArray("pc\xFFpc\xFFpc");
        // A single entry carries no separator at all.
        QTest::newRow("one Haosou row") << QStringList{"d.com|k|3"} << QByteArray("d.com")
                                        << QByteArray("k") << QByteArray("2") << QByteArray("pc");
        // Both devices: the desktop's query, then the phone's; every engine on the phone: those
        // with a phone page (搜狗 has none).
        QTest::newRow("devices") << QStringList{"a.com|k|1|all", "b.com|k|0|mobile"}
                                 << QByteArray("a.com\xFF"
                                               "a.com\xFF"
                                               "b.com\xFF"
                                               "b.com")
                                 << QByteArray("k\xFFk\xFFk\xFFk")
                                 << QByteArray("0\xFF"
                                               "0\xFF"
                                               "0\xFF"
                                               "2")
                                 << QByteArray("pc\xFFmobile\xFFmobile\xFFmobile");
        // An empty list clears what the earlier batch left behind.
        QTest::newRow("empty list empties the lists")
            << QStringList() << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    }

    void startQueryHandsOverTheLists() {
        QFETCH(QStringList, rows);
        QFETCH(QByteArray, webs);
        QFETCH(QByteArray, keys);
        QFETCH(QByteArray, engines);
        QFETCH(QByteArray, devices);
        m_dir->seed(rows);
        // What an earlier batch left behind.
        BatchLists lists{"old\xFFold", "k\xFFk",
                         "0\xFF"
                         "1",
                         "pc\xFFmobile"};
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        // The driver presses 开始查询, which ends the dialog's exec().
        ModalDriver driver([](QDialog* d) { click(d, "StartQueryButton"); });
        dialog.exec();
        QVERIFY(driver.ran());
        QVERIFY(!driver.leftOpen());
        // 开始查询 also closes the dialog.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(bytes(lists.BatchWebs), webs);
        QCOMPARE(bytes(lists.BatchKeys), keys);
        QCOMPARE(bytes(lists.BatchEngines), engines);
        QCOMPARE(bytes(lists.BatchDevices), devices);
        // The list stands for the next batch.
        QCOMPARE(m_dir->stored(), rows);
    }

    void quitLeavesTheLists_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("退出") << false;
        QTest::newRow("close box") << true;
    }

    void quitLeavesTheLists() {
        QFETCH(bool, closeBox);
        m_dir->seed(kThree);
        // Lists an earlier batch left; leaving the dialog must not touch them.
        BatchLists lists{"old.com", "k", "1", "mobile"};
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        ModalDriver driver([closeBox](QDialog* d) {
            if (closeBox)
                d->close();
            else
                click(d, "QuitButton");
        });
        dialog.exec();
        QVERIFY(driver.ran());
        QVERIFY(!driver.leftOpen());
        // Every list, devices included, is still the earlier batch's.
        QCOMPARE(bytes(lists.BatchWebs), QByteArray("old.com"));
        QCOMPARE(bytes(lists.BatchKeys), QByteArray("k"));
        QCOMPARE(bytes(lists.BatchEngines), QByteArray("1"));
        QCOMPARE(bytes(lists.BatchDevices), QByteArray("mobile"));
        QCOMPARE(m_dir->stored(), kThree);
    }

    // Nothing to run: no page is asked for and the history stays as it was.
    void emptyListRunsNothing() {
        FakeEngine engine;
        // The engine settings point at the fake engine, so any page request would be counted by
        // it.
        QVERIFY(writeEngineSettings(m_dir->path(), engine.address()));
        {
            RankDatabase db(m_dir->connection());
            // One rank row in the history, which must still be there unchanged afterwards.
            db.StoreRank("www.old.com", "seo", 1, 4);
        }
        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);
        auto* history = form.findChild<QTableView*>("SortDBGrid");
        const QStringList historyBefore = gridRows(history);
        QCOMPARE(historyBefore.size(), 1);
        const QString statusBefore = statusText(form);

        // A placeholder that differs from an empty list, so a driver that never ran shows up as a
        // mismatch.
        QStringList listed{"<not opened>"};
        ModalDriver driver([&listed](QDialog* d) {
            listed = gridRows(gridOf(d));
            click(d, "StartQueryButton");
        });
        click(&form, "BatchQuery");
        // Lets anything queued after the dialog closed run before the checks.
        drainEvents();
        QVERIFY(driver.ran());
        QCOMPARE(listed, QStringList());
        QCOMPARE(engine.pagesServed(), 0);
        QCOMPARE(statusText(form), statusBefore);
        QCOMPARE(gridRows(history), historyBefore);
        QCOMPARE(m_dir->storedRanks(), QStringList{"www.old.com|seo|1|4"});
        // No temp.txt appears in the program folder.
        QVERIFY(!QFileInfo::exists(m_dir->dir.filePath("temp.txt")));
    }

    // The whole way: rows added in the dialog, run through the real browser against the fake
    // engines, reported in row and engine order and kept in the history; "退出" afterwards runs
    // nothing again.
    void batchRunsThroughTheBrowser() {
        // The sanitizer run sets this: Chromium's own libraries do not run under it.
        if (qEnvironmentVariableIntValue("MT_SKIP_BROWSER_TESTS") == 1)
            QSKIP("browser tests are switched off in this build");
        FakeEngine engine;
        QVERIFY(writeEngineSettings(m_dir->path(), engine.address()));
        // Places the two keywords on the fake engine; the fields are used as given.
        engine.place("k1", {"www.a-one.cn", 1, 2, false});
        engine.place("k2", {"www.b-two.cn", 2, 0, false});

        TMainForm form(m_dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        showRankTab(form);
        ModalDriver batch([](QDialog* d) {
            type(d, "QueryWeb", "www.a-one.cn");
            type(d, "QueryKey", "k1");
            findControl<QComboBox>(d, "SearcherCombox")->setCurrentIndex(0);
            click(d, "AddBatchListButton");
            type(d, "QueryWeb", "www.b-two.cn");
            type(d, "QueryKey", "k2");
            findControl<QComboBox>(d, "SearcherCombox")->setCurrentIndex(2);
            click(d, "AddBatchListButton");
            click(d, "StartQueryButton");
        });
        click(&form, "BatchQuery");
        // Waits for up to 180000 ms for the rank run to end.
        QTRY_VERIFY_WITH_TIMEOUT(!rankTab(form).rankRunActive(), 180000);
        QVERIFY(batch.ran());
        QVERIFY(!batch.leftOpen());

        QStringList served;
        for (const FakeEngine::Request& r : engine.served())
            served << QStringLiteral("%1:%2:%3")
                          .arg(r.engine)
                          .arg(r.page)
                          .arg(QString::fromStdString(r.keyword));
        // Worked example: k1 under 全部 is asked for on engines 0, 1 and 2, page 1 each; k2 under 搜狗
        // (handed over as 1) is asked for on pages 1 and 2 of engine 1 before it is reported at
        // 11.
        QCOMPARE(served, (QStringList{"0:1:k1", "1:1:k1", "2:1:k1", "1:1:k2", "1:2:k2"}));
        const QString report =
            QStringLiteral("\"www.a-one.cn\" 在 百度 关键词 \"k1\" 查询中排名第 3 位（新）\r\n"
                           "\"www.a-one.cn\" 在 搜狗 关键词 \"k1\" 查询中排名第 3 位（新）\r\n"
                           "\"www.a-one.cn\" 在 好搜 关键词 \"k1\" 查询中排名第 3 位（新）\r\n"
                           "\"www.b-two.cn\" 在 搜狗 关键词 \"k2\" 查询中排名第 11 位（新）\r\n");
        // One information box, its lines in row and then engine order, each ending in CR LF.
        QCOMPARE(shownMessages(), QStringList{"I:" + report});
        const QStringList ranks{"www.a-one.cn|k1|0|3", "www.a-one.cn|k1|1|3", "www.a-one.cn|k1|2|3",
                                "www.b-two.cn|k2|1|11"};
        QCOMPARE(m_dir->storedRanks(), ranks);
        QStringList historySites;
        for (const QString& row : gridRows(form.findChild<QTableView*>("SortDBGrid")))
            historySites << row.section('|', 0, 2);
        // The history grid lists the ranks in the reverse of the order they were stored.
        QCOMPARE(historySites, (QStringList{"www.b-two.cn|k2|搜狗", "www.a-one.cn|k1|好搜",
                                            "www.a-one.cn|k1|搜狗", "www.a-one.cn|k1|百度"}));
        // The run's last word counts every query, and so does its progress.
        QCOMPARE(statusText(form),
                 QStringLiteral("完成：4 个查询，4 个有排名，0 个未找到，0 个遇到验证，0 个失败"));
        QVERIFY(findControl<QLabel>(&form, "RankProgressPanel")->text().startsWith("查询 4/4 · "));

        // The earlier batch is not run again when the dialog is left with "退出".
        QStringList listed;
        // The second opening still lists both rows, which stay stored after a run.
        ModalDriver quit([&listed](QDialog* d) {
            listed = gridRows(gridOf(d));
            click(d, "QuitButton");
        });
        click(&form, "BatchQuery");
        drainEvents();
        QVERIFY(quit.ran());
        QCOMPARE(listed, (QStringList{"www.a-one.cn|k1|全部|电脑", "www.b-two.cn|k2|搜狗|电脑"}));
        // Still five pages served, so nothing was run again.
        QCOMPARE(engine.pagesServed(), 5);
        QCOMPARE(shownMessages(), QStringList());
        QCOMPARE(m_dir->storedRanks(), ranks);
    }

    // A larger dialog gives the grid the room; the buttons keep to the right and bottom edges.
    void dialogGrows() {
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect grid = gridOf(&dialog)->geometry();
        const QRect start = findControl<QPushButton>(&dialog, "StartQueryButton")->geometry();
        // Grows the dialog by 120 by 90 pixels.
        dialog.resize(dialog.size() + QSize(120, 90));
        // QTRY_COMPARE waits for the layout to catch up with the resize.
        QTRY_COMPARE(gridOf(&dialog)->size(), grid.size() + QSize(120, 90));
        QCOMPARE(findControl<QPushButton>(&dialog, "StartQueryButton")->geometry(),
                 start.translated(120, 90));
        // The grid's top-left corner stays where it was; only its size changes.
        QCOMPARE(gridOf(&dialog)->pos(), grid.topLeft());
    }

    // For the documentation: set MT_SCREENSHOT_DIR to a folder to get the picture.
    void screenshots() {
        if (screenshotDir().isEmpty())
            QSKIP("MT_SCREENSHOT_DIR is not set");
        // Seeds rows covering all three device choices and mixed Latin and Chinese texts for the
        // picture.
        m_dir->seed({"www.example.com|seo 优化|0|all", "blog.example.com/news|关键词排名|2",
                     "中文.com|网站优化|3|mobile"});
        BatchLists lists;
        TBatchQueryForm dialog(m_dir->connection(), lists, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        type(&dialog, "QueryWeb", "www.example.com");
        type(&dialog, "QueryKey", QStringLiteral("seo 优化"));
        // Clicking a row gives the picture a selected row.
        clickRow(gridOf(&dialog), 1);
        QVERIFY(saveScreenshot(&dialog, "batch"));
    }

private:
    std::unique_ptr<ProgramDir> m_dir;
};

// The class is declared only in this file; callers reach it through this function as a plain
// QObject.
std::unique_ptr<QObject> makeBatchQueryTest() {
    return std::make_unique<BatchQueryTest>();
}

#include "batchquery_test.moc"
