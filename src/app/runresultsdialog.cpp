#include "app/runresultsdialog.h"

#include "app/application.h"
#include "app/messagebox.h"
#include "app/runresultsmodel.h"
#include "app/tableexport.h"
#include "modules/reportloader.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Room left around the dialog on the screen for its frame and title bar.
constexpr int kScreenMargin = 40;
// A column is never wider than this many characters; its cells' tooltips show the rest.
constexpr int kMaxColumnChars = 48;

bool& testMode() {
    static bool on = false;
    return on;
}

// A table that asks for its whole size, so the dialog opens as large as its rows need.
class ResultsGrid : public QTableView {
public:
    using QTableView::QTableView;

    void setNaturalSize(QSize size) {
        m_natural = size;
        updateGeometry();
    }
    QSize sizeHint() const override { return m_natural; }

private:
    QSize m_natural;
};

} // namespace

RunResultsDialog::RunResultsDialog(const RunResults& results, const QString& folder,
                                   QWidget* parent)
    : QDialog(parent), m_folder(folder) {
    setObjectName(QStringLiteral("RunResultsDialog"));
    setWindowTitle(QStringLiteral("查询结果"));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* summary = new QLabel(results.summary, this);
    summary->setObjectName(QStringLiteral("RunSummaryLabel"));
    // An error's words may name a site or a path: never markup.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary);
    if (!results.fileError.isEmpty()) {
        // The ranks stand; what is lost is the copy of the pages, said once.
        auto* fileError = new QLabel(results.fileError + QLatin1Char('.'), this);
        fileError->setObjectName(QStringLiteral("RunFileErrorLabel"));
        fileError->setTextFormat(Qt::PlainText);
        fileError->setWordWrap(true);
        fileError->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(fileError);
    }

    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(new RunResultsModel(results.outcomes, m_sorted));
    m_sorted->setSortRole(RunResultsModel::kSortRole);
    auto* grid = new ResultsGrid(this);
    m_grid = grid;
    m_grid->setObjectName(QStringLiteral("RunResultsGrid"));
    m_grid->setModel(m_sorted);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setAlternatingRowColors(true);
    m_grid->setWordWrap(false);
    // In the order the queries ran until the user picks a column; only then does a title show
    // the sort mark.
    QHeaderView* titles = m_grid->horizontalHeader();
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    m_grid->setSortingEnabled(true);
    // Each column as wide as its cells, and its title with the sort mark it shows once clicked.
    const int widest = kMaxColumnChars * m_grid->fontMetrics().averageCharWidth();
    int width = 0;
    for (int column = 0; column < RunResultsModel::ColumnCount; ++column) {
        m_grid->resizeColumnToContents(column);
        m_grid->setColumnWidth(column, std::min(widest, m_grid->columnWidth(column)));
        width += m_grid->columnWidth(column);
    }
    titles->setSortIndicatorShown(false);
    connect(titles, &QHeaderView::sortIndicatorChanged, titles,
            [titles](int column) { titles->setSortIndicatorShown(column >= 0); });
    // Room for the scroll bar too: a table cut in height scrolls, and would otherwise lose the
    // bar's width to its last column.
    const int frame = 2 * m_grid->frameWidth();
    grid->setNaturalSize(
        {frame + m_grid->verticalHeader()->sizeHint().width() + width +
             m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid),
         frame + titles->sizeHint().height() + m_grid->verticalHeader()->length()});
    titles->setStretchLastSection(true);
    layout->addWidget(m_grid, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton(QStringLiteral("复制"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("CopyResultsButton"));
    copy->setToolTip(
        QStringLiteral("把表格按当前顺序复制到剪贴板（制表符分隔，可粘贴到表格软件）"));
    connectReported(copy, &QPushButton::clicked, this, &RunResultsDialog::copyResults);
    QPushButton* save = buttons->addButton(QStringLiteral("导出…"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("ExportResultsButton"));
    save->setToolTip(QStringLiteral("按当前顺序导出为 CSV 或 Excel (XLSX) 文件"));
    connectReported(save, &QPushButton::clicked, this, &RunResultsDialog::exportResults);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseResultsButton"));
    // Enter closes, as the message box's OK did.
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        resize(sizeWithin(screen->availableGeometry()));
}

RunResultsDialog::~RunResultsDialog() = default;

void RunResultsDialog::showResults(QWidget* owner, const RunResults& results,
                                   const QString& folder) {
    auto* dialog = new RunResultsDialog(results, folder, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (testMode())
        dialog->show();
    else
        dialog->exec();
}

void RunResultsDialog::setTestMode(bool on) {
    testMode() = on;
}

QSize RunResultsDialog::sizeWithin(const QRect& available) const {
    return sizeHint().boundedTo(available.size() - QSize(2 * kScreenMargin, 2 * kScreenMargin));
}

QList<QStringList> RunResultsDialog::shownRows() const {
    QList<QStringList> rows{RunResultsModel::titles()};
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < m_sorted->columnCount(); ++column)
            cells << m_sorted->index(row, column).data().toString();
        rows << cells;
    }
    return rows;
}

void RunResultsDialog::copyResults() {
    QString text;
    for (const QStringList& row : shownRows()) {
        QStringList cells;
        // A tab or a line break inside a cell would split it.
        for (QString cell : row)
            cells << cell.replace(QLatin1Char('\t'), QLatin1Char(' '))
                         .replace(QLatin1Char('\r'), QLatin1Char(' '))
                         .replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

void RunResultsDialog::exportResults() {
    const QString csvFilter = QStringLiteral("CSV (*.csv)");
    const QString xlsxFilter = QStringLiteral("Excel (*.xlsx)");
    QString filter = csvFilter;
    QString path = MessageBox::saveFileName(this, QStringLiteral("导出查询结果"),
                                            m_folder + QStringLiteral("查询结果.csv"),
                                            csvFilter + QStringLiteral(";;") + xlsxFilter, &filter);
    if (path.isEmpty())
        return;
    // The name's ending says the kind; a name typed without one gets that of the chosen filter.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool xlsx =
        suffix == QLatin1String("xlsx") || (suffix != QLatin1String("csv") && filter == xlsxFilter);
    if (suffix.isEmpty())
        path += xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    QList<QStringList> rows = shownRows();
    if (xlsx) {
        const QStringList header = rows.takeFirst();
        // No column holds bare numbers (结果 says "排名第 3 位"): every cell is text.
        writeXlsxTable(path, QStringLiteral("查询结果"), header, rows);
        return;
    }
    writeCsvTable(path, rows);
}
