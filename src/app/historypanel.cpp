/*
 * Shows the rank history in a grid. HistoryModel reads the rows over the panel's own RankDatabase
 * connection, and HistoryFilterModel filters and sorts them for the grid. Every grid index is
 * therefore mapped back through m_historyView before an id or field is read from SortQuery. A
 * change of current row emits recordChosen unless m_quiet is set, which refreshKeepingPlace does
 * while it re-reads. The context menu and two grid shortcuts open the chart, search-result and
 * competitor dialogs, export or import CSV, export XLSX, or delete a row; changes to the data are
 * followed by a fresh read.
 */
#include "app/historypanel.h"

#include "app/application.h"
#include "app/competitorsdialog.h"
#include "app/historymodel.h"
#include "app/messagebox.h"
#include "app/ownsites.h"
#include "app/rankchartdialog.h"
#include "app/searchresultsdialog.h"
#include "app/tableexport.h"
#include "modules/reportloader.h"
#include "rank/engines.h"
#include "store/historycsv.h"
#include "store/rankdb.h"
#include "text/codepage.h"
#include "ui_historypanel.h"

#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
#include <QShortcut>

namespace {

// The widest 结果网址 column, in characters.
constexpr int kWidestUrlChars = 60;

} // namespace

// m_sortQueryDb is the grid's own connection, while m_database keeps only the address, which the
// dialogs take to open connections of their own.
HistoryPanel::HistoryPanel(const QString& programDir, const DatabaseAddress& database,
                           QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::HistoryPanel>()), ProgramDir(programDir),
      m_database(database), m_sortQueryDb(std::make_unique<RankDatabase>(database)) {
    ui->setupUi(this);
    SortQuery = new HistoryModel(this);
    m_historyView = new HistoryFilterModel(this);
    // The grid sees only the proxy, so every row number it gives is a proxy row and must go
    // through mapToSource before SortQuery is asked.
    m_historyView->setSourceModel(SortQuery);
    ui->SortDBGrid->setModel(m_historyView);
    // Newest first until the user picks a column to sort by; only then does a title show
    // the sort mark (and take the room for it).
    QHeaderView* titles = ui->SortDBGrid->horizontalHeader();
    // The last column takes the room a wider window gives.
    titles->setStretchLastSection(true);
    ui->HistoryFilter->setToolTip(
        QStringLiteral("按网址、关键词、搜索引擎、设备（电脑、手机）或结果网址筛选下面的记录"));
    ui->SortDBGrid->setToolTip(
        QStringLiteral("双击一行看排名走势；Ctrl+R 看这一行的搜索结果；右键导出、导入、看走势、"
                       "搜索结果或竞争对手；Ctrl+Delete 删除一行"));
    // The indicator is set to -1 before sorting is enabled, because enabling it sorts at once by
    // the indicator's section; -1 keeps the model's newest-first order rather than sorting by a
    // column.
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    ui->SortDBGrid->setSortingEnabled(true);
    titles->setSortIndicatorShown(false);
    // The mark is shown only once the user has picked a real column (column >= 0).
    connect(titles, &QHeaderView::sortIndicatorChanged, titles,
            [titles](int column) { titles->setSortIndicatorShown(column >= 0); });
    connect(ui->HistoryFilter, &QLineEdit::textChanged, m_historyView,
            &HistoryFilterModel::setFilterText);
    // The clear button shows only with text, and looking its icon up in the icon theme costs
    // the start 5 ms: made with the first text.
    connect(
        ui->HistoryFilter, &QLineEdit::textChanged, ui->HistoryFilter,
        [filter = ui->HistoryFilter] { filter->setClearButtonEnabled(true); },
        Qt::SingleShotConnection);
    // Hidden here for the first layout; readHistory hides it again after each query, since a new
    // query resets the columns.
    ui->SortDBGrid->setColumnHidden(HistoryModel::Id, true);
    // Moving the current row runs SortQueryAfterScroll, which emits recordChosen for that row.
    connectReported(ui->SortDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    &HistoryPanel::SortQueryAfterScroll);

    auto* historyMenu = new QMenu(this);
    historyMenu->setObjectName(QStringLiteral("HistoryPopupMenu"));
    QAction* chart = historyMenu->addAction(QStringLiteral("排名走势…"));
    chart->setObjectName(QStringLiteral("RankChartMenu"));
    connectReported(chart, &QAction::triggered, this, &HistoryPanel::showRankChart);
    connectReported(ui->SortDBGrid, &QAbstractItemView::doubleClicked, this,
                    &HistoryPanel::showRankChart);
    QAction* results = historyMenu->addAction(QStringLiteral("搜索结果…"));
    results->setObjectName(QStringLiteral("SearchResultsMenu"));
    // The key works in the grid; the menu shows it beside the item.
    results->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // WidgetShortcut makes Ctrl+R work only while the grid has focus; adding the action to the
    // grid is what lets the key reach it outside the menu.
    results->setShortcutContext(Qt::WidgetShortcut);
    ui->SortDBGrid->addAction(results);
    connectReported(results, &QAction::triggered, this, &HistoryPanel::showSearchResults);
    QAction* competitors = historyMenu->addAction(QStringLiteral("竞争对手…"));
    competitors->setObjectName(QStringLiteral("CompetitorsMenu"));
    connectReported(competitors, &QAction::triggered, this, &HistoryPanel::showCompetitors);
    historyMenu->addSeparator();
    QAction* exportCsv = historyMenu->addAction(QStringLiteral("导出为 CSV…"));
    exportCsv->setObjectName(QStringLiteral("ExportCsvMenu"));
    connectReported(exportCsv, &QAction::triggered, this, &HistoryPanel::exportHistoryCsv);
    QAction* exportXlsx = historyMenu->addAction(QStringLiteral("导出为 Excel (XLSX)…"));
    exportXlsx->setObjectName(QStringLiteral("ExportXlsxMenu"));
    connectReported(exportXlsx, &QAction::triggered, this, &HistoryPanel::exportHistoryXlsx);
    QAction* importCsv = historyMenu->addAction(QStringLiteral("从 CSV 导入…"));
    importCsv->setObjectName(QStringLiteral("ImportCsvMenu"));
    connectReported(importCsv, &QAction::triggered, this, &HistoryPanel::importHistoryCsv);
    ui->SortDBGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->SortDBGrid, &QWidget::customContextMenuRequested, historyMenu,
            [this, historyMenu](QPoint at) {
                // The context-menu position is in the viewport's coordinates, so it is mapped from
                // the viewport, not from the grid, to place the menu under the cursor.
                historyMenu->popup(ui->SortDBGrid->viewport()->mapToGlobal(at));
            });
    // Parented to the grid with WidgetShortcut context, so Ctrl+Delete deletes only while the grid
    // has focus.
    auto* deleteRow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), ui->SortDBGrid);
    deleteRow->setContext(Qt::WidgetShortcut);
    connectReported(deleteRow, &QShortcut::activated, this, &HistoryPanel::deleteHistoryRow);
}

HistoryPanel::~HistoryPanel() = default;

void HistoryPanel::closeHistory() {
    // The query is let go before the connection closes, so no open result still uses it.
    SortQuery->closeHistory();
    m_sortQueryDb->close();
}

void HistoryPanel::RefreshHistory() {
    // When the history is empty no row becomes current and no record is chosen.
    readHistory();
    // The first row becomes current, which fills the query fields.
    if (m_historyView->rowCount() > 0)
        ui->SortDBGrid->setCurrentIndex(m_historyView->index(0, HistoryModel::Web));
}

void HistoryPanel::refreshKeepingPlace() {
    // The current row is remembered by its id, not its position, because a new result shifts rows
    // in the newest-first order.
    const QModelIndex current = ui->SortDBGrid->currentIndex();
    // Ids start at 1: -1 is no row.
    const qint64 id =
        current.isValid() ? SortQuery->idAt(m_historyView->mapToSource(current).row()) : -1;
    const int column = current.isValid() ? current.column() : int(HistoryModel::Web);
    m_quiet = true;
    // The guard clears m_quiet on every way out, a throw from readHistory included, so later row
    // changes are reported again.
    const auto speak = qScopeGuard([this] { m_quiet = false; });
    readHistory();
    if (id < 0)
        return;
    // Linear search of the shown rows for the remembered id. For example, id 42 at row 3 moves to
    // row 4 once a newer row arrives, and the same column there becomes current. If the row fell
    // out of the newest 100 or is filtered away, nothing becomes current.
    for (int row = 0; row < m_historyView->rowCount(); ++row) {
        if (SortQuery->idAt(m_historyView->mapToSource(m_historyView->index(row, 0)).row()) == id) {
            ui->SortDBGrid->setCurrentIndex(m_historyView->index(row, column));
            return;
        }
    }
}

void HistoryPanel::readHistory() {
    SortQuery->closeHistory();
    SortQuery->RefreshHistory(*m_sortQueryDb);
    // A new query brings new columns; the id stays hidden.
    ui->SortDBGrid->setColumnHidden(HistoryModel::Id, true);
    // Worked example with averageCharWidth 7: a column of 10 characters gets at least 70 pixels,
    // or its content width when that is wider. A 600-pixel 结果网址 column is cut to 60 × 7 = 420.
    const int charWidth = ui->SortDBGrid->fontMetrics().averageCharWidth();
    // Never narrower than the column's title or what it shows; the long addresses of 结果网址
    // are cut, their tooltips show them whole.
    for (int column = HistoryModel::Web; column <= HistoryModel::Url; ++column) {
        ui->SortDBGrid->resizeColumnToContents(column);
        int width = std::max(HistoryModel::columnChars(column) * charWidth,
                             ui->SortDBGrid->columnWidth(column));
        if (column == HistoryModel::Url)
            width = std::min(width, kWidestUrlChars * charWidth);
        ui->SortDBGrid->setColumnWidth(column, width);
    }
}

void HistoryPanel::SortQueryAfterScroll() {
    if (m_quiet)
        return;
    // With no current cell the invalid proxy index maps to row -1 and nothing is emitted.
    const int row = m_historyView->mapToSource(ui->SortDBGrid->currentIndex()).row();
    if (row < 0)
        return;
    // EditRole gives the stored values rather than the texts the grid shows.
    auto field = [&](int column) { return SortQuery->index(row, column).data(Qt::EditRole); };
    const int engine =
        SortQuery->QSqlQueryModel::data(SortQuery->index(row, HistoryModel::SearcherType)).toInt();
    emit recordChosen(field(HistoryModel::Web).toString(),
                      field(HistoryModel::SearchKey).toString(), engine, SortQuery->deviceAt(row));
}

void HistoryPanel::deleteHistoryRow() {
    // This is a proxy row; it is mapped to the source only to read the id.
    const int row = ui->SortDBGrid->currentIndex().row();
    if (row < 0 ||
        MessageBox::confirm(this, QStringLiteral("Delete record?")) != MessageBox::Answer::Ok)
        return;
    m_sortQueryDb->deleteRank(
        SortQuery->idAt(m_historyView->mapToSource(m_historyView->index(row, 0)).row()));
    // RefreshHistory makes row 0 current first; the lines below then move back to the deleted
    // row's place. For example, deleting row 4 of 5 leaves 4 rows and selects min(4, 3) = 3.
    RefreshHistory();
    if (m_historyView->rowCount() > 0)
        ui->SortDBGrid->setCurrentIndex(
            m_historyView->index(std::min(row, m_historyView->rowCount() - 1), HistoryModel::Web));
}

QList<QStringList> HistoryPanel::shownHistory() const {
    // The columns of the command line's CSV, so exports read the same way wherever they came
    // from.
    QList<QStringList> table{historyTableHeader()};
    // The rows are walked in proxy order, so the file holds exactly what the user sees, filtered
    // and sorted. Cells use DisplayRole, so engines and devices come out as their shown names. Id
    // and Change are left out.
    for (int row = 0; row < m_historyView->rowCount(); ++row) {
        auto cell = [&](int column) { return m_historyView->index(row, column).data().toString(); };
        table << QStringList{cell(HistoryModel::Web),          cell(HistoryModel::SearchKey),
                             cell(HistoryModel::SearcherType), cell(HistoryModel::DeviceColumn),
                             cell(HistoryModel::SortNum),      cell(HistoryModel::QueryDate),
                             cell(HistoryModel::Url)};
    }
    return table;
}

void HistoryPanel::exportHistoryCsv() {
    const QString path = MessageBox::saveFileName(this, QStringLiteral("导出为 CSV"),
                                                  ProgramDir + QStringLiteral("排名历史.csv"),
                                                  QStringLiteral("CSV (*.csv)"));
    // An empty path means the user cancelled the dialog.
    if (path.isEmpty())
        return;
    writeCsvTable(path, shownHistory());
}

void HistoryPanel::exportHistoryXlsx() {
    const QString path = MessageBox::saveFileName(this, QStringLiteral("导出为 Excel"),
                                                  ProgramDir + QStringLiteral("排名历史.xlsx"),
                                                  QStringLiteral("Excel (*.xlsx)"));
    if (path.isEmpty())
        return;
    QList<QStringList> table = shownHistory();
    // The header row is taken off because writeXlsxTable takes the header and the data rows apart.
    const QStringList header = table.takeFirst();
    writeXlsxTable(path, QStringLiteral("排名历史"), header, table, {kHistoryRankColumn});
}

void HistoryPanel::importHistoryCsv() {
    const QString path = MessageBox::openFileName(this, QStringLiteral("从 CSV 导入"), ProgramDir,
                                                  QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    // The leading :: calls the free function rather than this member of the same name. Engine
    // names in the file are resolved by findEngine.
    const RankDatabase::ImportCount count = ::importHistoryCsv(
        *m_sortQueryDb, path, [](const QString& name) { return findEngine(name); });
    RefreshHistory();
    MessageBox::information(this, QStringLiteral("已导入 %1 条记录；%2 条已在历史中，保持不变。")
                                      .arg(count.added)
                                      .arg(count.kept));
}

int HistoryPanel::currentSourceRow() const {
    // An invalid current index maps to an invalid source index, whose row is -1.
    return m_historyView->mapToSource(ui->SortDBGrid->currentIndex()).row();
}

void HistoryPanel::showRankChart() {
    const int row = currentSourceRow();
    if (row < 0)
        return;
    const QString site = SortQuery->index(row, HistoryModel::Web).data(Qt::EditRole).toString();
    const QString keyword =
        SortQuery->index(row, HistoryModel::SearchKey).data(Qt::EditRole).toString();
    // Both devices' lines: the phone's ranks beside the desktop's tell more than either alone.
    const RankTrend trend =
        makeRankTrend(m_sortQueryDb->trendRows(qStringToGbk(site), qStringToGbk(keyword)));
    // The dialog is owned by the panel and shown without blocking, so several charts can stay
    // open.
    auto* dialog = new RankChartDialog(trend, site, keyword, ProgramDir, this);
    dialog->show();
}

void HistoryPanel::showSearchResults() {
    const int row = currentSourceRow();
    if (row < 0)
        return;
    auto field = [&](int column) { return SortQuery->index(row, column).data(Qt::EditRole); };
    const int engine =
        SortQuery->QSqlQueryModel::data(SortQuery->index(row, HistoryModel::SearcherType)).toInt();
    const QDate day =
        QDate::fromString(field(HistoryModel::QueryDate).toString().left(10), Qt::ISODate);
    auto* dialog =
        new SearchResultsDialog(m_database, field(HistoryModel::SearchKey).toString(), engine,
                                SortQuery->deviceAt(row), day, ownSites(*m_sortQueryDb), this);
    dialog->show();
}

void HistoryPanel::showCompetitors() {
    const int row = currentSourceRow();
    // Without a current row the dialog still opens, with an empty site.
    const QString site =
        row < 0 ? QString()
                : SortQuery->index(row, HistoryModel::Web).data(Qt::EditRole).toString();
    auto* dialog =
        new CompetitorsDialog(m_database, ownSites(*m_sortQueryDb), site, ProgramDir, this);
    dialog->show();
}
