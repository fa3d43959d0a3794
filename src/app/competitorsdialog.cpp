/*
 * Shows which hosts ranked above one of the user's sites in the saved result lists over the last N
 * days, counted back from today. readCompetitors runs once at construction and again whenever the
 * site or the day count changes. It empties the item model, asks ResultLists for competitors in
 * that period, and appends one row per host. Each cell carries a typed value under kSortRole, and
 * the proxy sorts on that value. The grid and both exports read through the proxy, so exported
 * files keep the user's current sort order and the shown formatting. The dialog deletes itself on
 * close.
 */
#include "app/competitorsdialog.h"

#include "app/application.h"
#include "app/messagebox.h"
#include "app/plaintooltip.h"
#include "app/tableexport.h"
#include "modules/reportloader.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "text/codepage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Numbers sort as numbers, whatever their text.
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kDefaultDays = 30;
constexpr int kMostDays = 3650;

// Text is what the grid shows; sortValue is what the proxy compares, so 10 sorts after 9 and not
// between 1 and 2. Every cell whose sort value is not a string is right-aligned, which leaves only
// the host left-aligned.
QStandardItem* cell(const QString& text, const QVariant& sortValue) {
    auto* item = new QStandardItem(text);
    item->setData(sortValue, kSortRole);
    if (sortValue.typeId() != QMetaType::QString)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

CompetitorsDialog::CompetitorsDialog(const DatabaseAddress& database, const QStringList& sites,
                                     const QString& site, const QString& folder, QWidget* parent)
    : QDialog(parent), m_db(std::make_unique<RankDatabase>(database)), m_folder(folder) {
    setObjectName(QStringLiteral("CompetitorsDialog"));
    setWindowTitle(QStringLiteral("竞争对手"));
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* choices = new QFormLayout;
    m_site = new QComboBox(this);
    m_site->setObjectName(QStringLiteral("CompetitorSiteCombo"));
    m_site->addItems(sites);
    m_site->setToolTip(QStringLiteral("你的网站：历史排名和批量查询列表中的网站"));
    // indexOf returns -1 for a site not in the list, and the clamp selects the first site instead.
    // With no sites, currentText stays empty and readCompetitors shows a note rather than
    // querying.
    m_site->setCurrentIndex(std::max(0, static_cast<int>(sites.indexOf(site))));
    m_days = new QSpinBox(this);
    m_days->setObjectName(QStringLiteral("CompetitorDaysSpin"));
    // At least one day, so the period always includes today.
    m_days->setRange(1, kMostDays);
    m_days->setValue(kDefaultDays);
    m_days->setSuffix(QStringLiteral(" 天"));
    m_days->setToolTip(QStringLiteral("从今天往前数的天数"));
    choices->addRow(QStringLiteral("网站："), m_site);
    choices->addRow(QStringLiteral("最近："), m_days);
    layout->addLayout(choices);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("CompetitorsNoteLabel"));
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    layout->addWidget(m_note);

    // Columns and titles follow the Column enum order, which shownRows and the export column list
    // rely on.
    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("网站"), QStringLiteral("关键词数"),
                                        QStringLiteral("平均位置"), QStringLiteral("最好位置"),
                                        QStringLiteral("天数"), QStringLiteral("次数")});
    m_model->horizontalHeaderItem(Keywords)->setToolTip(
        QStringLiteral("排在你的网站之前的关键词个数；指向数字可看这些关键词"));
    m_model->horizontalHeaderItem(Days)->setToolTip(QStringLiteral("排在你的网站之前的天数"));
    m_model->horizontalHeaderItem(Times)->setToolTip(
        QStringLiteral("排在你的网站之前的次数（每个关键词、搜索引擎、设备和日期一次）"));
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(kSortRole);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("CompetitorsGrid"));
    m_grid->setModel(m_sorted);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setAlternatingRowColors(true);
    m_grid->setWordWrap(false);
    // In the order of the most keywords until the user picks a column; only then does a title
    // show the sort mark.
    QHeaderView* titles = m_grid->horizontalHeader();
    // setSortingEnabled sorts at once by the indicator's section. Setting -1 beforehand makes the
    // proxy keep the source order, that is, the order competitors() returned.
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    m_grid->setSortingEnabled(true);
    titles->setSortIndicatorShown(false);
    connect(titles, &QHeaderView::sortIndicatorChanged, titles,
            [titles](int column) { titles->setSortIndicatorShown(column >= 0); });
    // The hosts take the room a wider window gives.
    titles->setMinimumSectionSize(8 * m_grid->fontMetrics().averageCharWidth());
    // The other sections keep the 8-character minimum set above.
    titles->setSectionResizeMode(Host, QHeaderView::Stretch);
    layout->addWidget(m_grid, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* csv =
        buttons->addButton(QStringLiteral("导出为 CSV…"), QDialogButtonBox::ActionRole);
    csv->setObjectName(QStringLiteral("ExportCompetitorsCsvButton"));
    csv->setToolTip(QStringLiteral("按当前顺序导出为 CSV 文件"));
    connectReported(csv, &QPushButton::clicked, this, &CompetitorsDialog::exportCsv);
    QPushButton* xlsx =
        buttons->addButton(QStringLiteral("导出为 Excel (XLSX)…"), QDialogButtonBox::ActionRole);
    xlsx->setObjectName(QStringLiteral("ExportCompetitorsXlsxButton"));
    xlsx->setToolTip(QStringLiteral("按当前顺序导出为 Excel (XLSX) 文件"));
    connectReported(xlsx, &QPushButton::clicked, this, &CompetitorsDialog::exportXlsx);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseCompetitorsButton"));
    // With WA_DeleteOnClose, closing through the button box also destroys the dialog and its
    // database object.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    resize(860, 560);
    // The first read is made before the signals are connected, so building the widgets does not
    // trigger extra reads.
    readCompetitors();
    connectReported(m_site, &QComboBox::currentIndexChanged, this,
                    &CompetitorsDialog::readCompetitors);
    connectReported(m_days, &QSpinBox::valueChanged, this, &CompetitorsDialog::readCompetitors);
}

CompetitorsDialog::~CompetitorsDialog() = default;

// from = to + (1 - days), so a period is inclusive at both ends: 1 day gives from == to, and 30
// days cover today and the 29 days before it. The site name goes to GBK with the non-strict
// conversion here.
void CompetitorsDialog::readCompetitors() {
    m_model->removeRows(0, m_model->rowCount());
    const QString site = m_site->currentText();
    if (site.isEmpty()) {
        m_note->setText(QStringLiteral("历史排名和批量查询列表中还没有网站。"));
        return;
    }
    const QDate to = m_db->today();
    const QDate from = to.addDays(1 - m_days->value());
    const std::vector<Competitor> found =
        ResultLists(*m_db).competitors(qStringToGbk(site), from, to);
    const QString period =
        QStringLiteral("%1 至 %2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    m_note->setText(
        found.empty()
            ? QStringLiteral("%1：保存的搜索结果中没有排在 %2 之前的网站。").arg(period, site)
            : QStringLiteral("%1：%2 个网站在搜索结果中排在 %3 之前。")
                  .arg(period)
                  .arg(found.size())
                  .arg(site));
    for (const Competitor& c : found) {
        QList<QStandardItem*> row{
            cell(c.host, c.host),
            cell(QString::number(c.keywords), c.keywords),
            cell(QString::number(c.average, 'f', 1), c.average),
            cell(QString::number(c.best), c.best),
            cell(QString::number(c.days), c.days),
            cell(QString::number(c.times), c.times),
        };
        // The keywords themselves show as the count cell's tooltip, joined by "、" and passed
        // through plainToolTip.
        row[Keywords]->setToolTip(plainToolTip(c.keywordList.join(QStringLiteral("、"))));
        m_model->appendRow(row);
    }
}

// Reads display text through the proxy, so rows come in the shown order with the shown formatting,
// such as the one-decimal average. The titles come from the source model's header items.
QList<QStringList> CompetitorsDialog::shownRows() const {
    QStringList header;
    for (int column = 0; column < ColumnCount; ++column)
        header << m_model->horizontalHeaderItem(column)->text();
    QList<QStringList> rows{header};
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells << m_sorted->index(row, column).data().toString();
        rows << cells;
    }
    return rows;
}

void CompetitorsDialog::exportCsv() {
    const QString path = MessageBox::saveFileName(this, QStringLiteral("导出为 CSV"),
                                                  m_folder + QStringLiteral("竞争对手.csv"),
                                                  QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        writeCsvTable(path, shownRows());
}

void CompetitorsDialog::exportXlsx() {
    const QString path = MessageBox::saveFileName(this, QStringLiteral("导出为 Excel"),
                                                  m_folder + QStringLiteral("竞争对手.xlsx"),
                                                  QStringLiteral("Excel (*.xlsx)"));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty())
        return;
    QList<QStringList> rows = shownRows();
    const QStringList header = rows.takeFirst();
    // The counts and places are numbers; the average, with its one decimal, stays as shown.
    writeXlsxTable(path, QStringLiteral("竞争对手"), header, rows, {Keywords, Best, Days, Times});
}
