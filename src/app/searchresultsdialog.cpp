/*
 * Shows the saved result lists of one keyword, engine and device query, one day at a time. The
 * constructor reads the days that have a list into m_days (newest first), builds the title, the
 * day controls, the note and the grid, then sets the date before connecting dateChanged, so from
 * then on every date change redraws through showChosenDay. showChosenDay reads the chosen day's
 * list and the list of the listed day before it to fill the change column, and marks rows that
 * match the user's sites. Opening a result goes through chosenUrl, which passes only http and
 * https addresses to UrlOpener.
 */
#include "app/searchresultsdialog.h"

#include "app/application.h"
#include "app/plaintooltip.h"
#include "app/urlopener.h"
#include "rank/engines.h"
#include "rank/resultrecipe.h"
#include "store/rankdb.h"
#include "text/codepage.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The rows of the user's own sites.
const QColor kOwnBackground(0xff, 0xf3, 0xc4);

// Falls back to the engine's number when no name text comes back, so the title still names the
// engine, e.g. "7".
QString engineName(int engine) {
    const QString name = SortQuerySearcherTypeGetText(engine);
    return name.isEmpty() ? QString::number(engine) : name;
}

} // namespace

// The key carries the keyword converted by qStringToGbk, while m_keyword keeps the QString for the
// title.
SearchResultsDialog::SearchResultsDialog(const DatabaseAddress& database, const QString& keyword,
                                         int engine, Device device, QDate day,
                                         const QStringList& ownSites, QWidget* parent)
    : QDialog(parent),
      m_db(std::make_unique<RankDatabase>(database)), m_key{qStringToGbk(keyword), engine, device},
      m_keyword(keyword) {
    setObjectName(QStringLiteral("SearchResultsDialog"));
    setWindowTitle(QStringLiteral("搜索结果"));
    // Closing deletes the dialog, and with it the RankDatabase held in m_db.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    for (const QString& site : ownSites)
        m_own.emplace_back(site);
    // Read once: a list saved while the dialog is open does not appear in the calendar or the
    // navigation.
    m_days = ResultLists(*m_db).days(m_key);

    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("ResultTitleLabel"));
    // A keyword is shown as written, never as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    auto* days = new QHBoxLayout;
    m_older = new QPushButton(QStringLiteral("◀ 前一次"), this);
    m_older->setObjectName(QStringLiteral("PreviousDayButton"));
    m_older->setToolTip(QStringLiteral("上一个保存了结果的日期"));
    m_dayEdit = new QDateEdit(this);
    m_dayEdit->setObjectName(QStringLiteral("ResultDayEdit"));
    m_dayEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dayEdit->setCalendarPopup(true);
    m_dayEdit->setToolTip(QStringLiteral("查看哪一天的搜索结果；日历中加粗的日期保存了结果"));
    m_newer = new QPushButton(QStringLiteral("后一次 ▶"), this);
    m_newer->setObjectName(QStringLiteral("NextDayButton"));
    m_newer->setToolTip(QStringLiteral("下一个保存了结果的日期"));
    days->addWidget(m_older);
    days->addWidget(m_dayEdit);
    days->addWidget(m_newer);
    days->addStretch(1);
    layout->addLayout(days);
    // The days with a list stand out in the calendar.
    QTextCharFormat listed;
    listed.setFontWeight(QFont::Bold);
    // Every day in m_days is bolded, including days the picker would otherwise show in plain
    // weight.
    for (const QDate& listDay : m_days)
        m_dayEdit->calendarWidget()->setDateTextFormat(listDay, listed);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("ResultNoteLabel"));
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    layout->addWidget(m_note);

    // The header labels follow the order of the Column enum; the row items built in showChosenDay
    // follow it too.
    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("位置"), QStringLiteral("变化"),
                                        QStringLiteral("网站"), QStringLiteral("标题"),
                                        QStringLiteral("网址")});
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("SearchResultsGrid"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setToolTip(QStringLiteral("你的网站加粗、底色标出；双击一行在浏览器中打开"));
    layout->addWidget(m_grid, 1);
    // Activating a row and the open button both lead to openChosen.
    connectReported(m_grid, &QAbstractItemView::activated, this, &SearchResultsDialog::openChosen);

    auto* buttons = new QDialogButtonBox(this);
    m_open = buttons->addButton(QStringLiteral("在浏览器中打开"), QDialogButtonBox::ActionRole);
    m_open->setObjectName(QStringLiteral("OpenResultButton"));
    m_open->setToolTip(QStringLiteral("在系统浏览器中打开选中的结果"));
    connectReported(m_open, &QPushButton::clicked, this, &SearchResultsDialog::openChosen);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseSearchResultsButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    connectReported(m_older, &QPushButton::clicked, this, &SearchResultsDialog::showOlder);
    connectReported(m_newer, &QPushButton::clicked, this, &SearchResultsDialog::showNewer);
    // The selection model exists only once setModel has run, so this connection must come after
    // it. It keeps the open button in step with the current row.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &SearchResultsDialog::updateOpenButton);

    resize(1000, 600);
    // A row's day the history could not read: the newest list.
    if (!day.isValid())
        day = m_days.empty() ? m_db->today() : m_days.front();
    // Set once the controls are there: each change of the date shows its day.
    m_dayEdit->setDate(day);
    // dateChanged is not yet connected when setDate runs, so the first day is drawn by this
    // explicit call, and drawn only once.
    showChosenDay();
    connectReported(m_dayEdit, &QDateEdit::dateChanged, this, &SearchResultsDialog::showChosenDay);
}

SearchResultsDialog::~SearchResultsDialog() = default;

QDate SearchResultsDialog::shownDay() const {
    return m_dayEdit->date();
}

// The days are newest first, so the first one earlier than day is the closest older day. With
// m_days {06-10, 06-05, 06-01} and day 06-07, the result is 06-05.
QDate SearchResultsDialog::olderDay(QDate day) const {
    for (const QDate& listDay : m_days)
        if (listDay < day)
            return listDay;
    return {};
}

// With m_days {06-10, 06-05, 06-01} and day 06-01, newer becomes 06-10 and then 06-05, which is
// returned.
QDate SearchResultsDialog::newerDay(QDate day) const {
    // The days are the newest first: the last one after day is the next.
    QDate newer;
    for (const QDate& listDay : m_days)
        if (listDay > day)
            newer = listDay;
    return newer;
}

// False when the user gave no sites.
bool SearchResultsDialog::isOwn(const QString& url) const {
    return std::any_of(m_own.begin(), m_own.end(),
                       [&](const SiteMatcher& site) { return site.matches(url); });
}

// Does nothing when no older list exists. Otherwise setDate emits dateChanged, which redraws.
void SearchResultsDialog::showOlder() {
    if (const QDate day = olderDay(shownDay()); day.isValid())
        m_dayEdit->setDate(day);
}

void SearchResultsDialog::showNewer() {
    if (const QDate day = newerDay(shownDay()); day.isValid())
        m_dayEdit->setDate(day);
}

// The title, the button states and the empty grid are set before either early return, so a day
// without a list never keeps the previous day's rows or an enabled open button.
void SearchResultsDialog::showChosenDay() {
    const QDate day = shownDay();
    m_title->setText(QStringLiteral("%1 · %2 · %3 · %4")
                         .arg(m_keyword, engineName(m_key.engine), deviceName(m_key.device),
                              day.toString(Qt::ISODate)));
    m_older->setEnabled(olderDay(day).isValid());
    m_newer->setEnabled(newerDay(day).isValid());
    // With no list at all there is nothing to pick, so the picker is disabled.
    m_dayEdit->setEnabled(!m_days.empty());
    m_model->removeRows(0, m_model->rowCount());
    updateOpenButton();
    if (m_days.empty()) {
        m_note->setText(QStringLiteral(
            "没有保存这个查询的搜索结果。只有按引擎的结果规则读取的查询才保存结果列表：按文本标记"
            "读取的旧版页面不保存，遇到验证或失败的查询也不保存；超过保存天数（SnapshotDays）的"
            "结果已删除。"));
        return;
    }
    ResultLists lists(*m_db);
    const std::vector<ListedResult> results = lists.list(m_key, day);
    if (results.empty()) {
        m_note->setText(
            QStringLiteral("这一天没有保存这个查询的搜索结果；用“前一次”“后一次”转到保存了结果"
                           "的日期。"));
        return;
    }
    // The comparison is with the previous day that has a list, not the previous calendar day. On
    // the earliest listed day the previous list stays empty.
    const QDate before = olderDay(day);
    const std::vector<ListedResult> previous =
        before.isValid() ? lists.list(m_key, before) : std::vector<ListedResult>();
    m_note->setText(before.isValid()
                        ? QStringLiteral("共 %1 条结果；变化与 %2 的结果相比。")
                              .arg(results.size())
                              .arg(before.toString(Qt::ISODate))
                        : QStringLiteral("共 %1 条结果；这是最早保存的一次，没有可比较的变化。")
                              .arg(results.size()));
    QFont ownFont = m_grid->font();
    ownFont.setBold(true);
    for (const ListedResult& result : results) {
        // The third argument tells positionChange whether there is a list to compare with at all.
        const QString change = positionChange(previous, result, before.isValid());
        QList<QStandardItem*> row{new QStandardItem(QString::number(result.position)),
                                  new QStandardItem(change), new QStandardItem(result.host),
                                  new QStandardItem(result.title), new QStandardItem(result.url)};
        row[Title]->setToolTip(plainToolTip(result.title));
        row[Url]->setToolTip(plainToolTip(result.url));
        row[Url]->setForeground(palette().link());
        // Only the first character of the change text picks the colour: a leading ↑ is dark green
        // and a leading ↓ is red.
        if (change.startsWith(QChar(u'↑')))
            row[Change]->setForeground(QColor(Qt::darkGreen));
        else if (change.startsWith(QChar(u'↓')))
            row[Change]->setForeground(QColor(Qt::red));
        // A matching result gets every cell bold on the own-site background, not just its address.
        if (isOwn(result.url))
            for (QStandardItem* cell : row) {
                cell->setFont(ownFont);
                cell->setBackground(kOwnBackground);
            }
        m_model->appendRow(row);
    }
    // Widths are counted in average character widths for Position through Title, e.g. 48
    // characters for Title. Url is left out because it stretches as the last section. They are set
    // again on every redraw.
    const int charWidth = m_grid->fontMetrics().averageCharWidth();
    const int widths[] = {5, 6, 24, 48};
    for (int column = Position; column < Url; ++column)
        m_grid->setColumnWidth(column, widths[column] * charWidth);
}

// Reads the Url column of the current row, whichever cell of that row is current. It is empty when
// no row is current.
QUrl SearchResultsDialog::chosenUrl() const {
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return {};
    const QUrl url(m_model->index(current.row(), Url).data().toString());
    // Only a web page: an address of another kind (a file, a program's) is not the browser's.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
               ? url
               : QUrl();
}

void SearchResultsDialog::updateOpenButton() {
    // Enabled only when the current row holds an address the browser may take.
    m_open->setEnabled(!chosenUrl().isEmpty());
}

// A row without an openable address does nothing here.
void SearchResultsDialog::openChosen() {
    const QUrl url = chosenUrl();
    if (!url.isEmpty())
        UrlOpener::open(this, url);
}
