/*
 * Edits the standing batch list kept in the rank database and, on start, hands it to the caller
 * through the BatchLists reference. Every write follows one order: close the model's list, write
 * through the dialog's own RankDatabase, then call RefreshBatchList, which rereads the rows and
 * puts the cursor on the first one. A single site and keyword go in through
 * AddBatchListButtonClick. Text of several lines in either field goes through addLines, whether it
 * was just pasted or is still there when the button is pressed; addLines pairs every site line
 * with every keyword line. Quitting, starting and the window's own close button all pass through
 * closeEvent, which closes the list and the database.
 */
#include "app/batchqueryform.h"

#include "app/application.h"
#include "app/batchmodel.h"
#include "app/enginechoice.h"
#include "app/messagebox.h"
#include "store/rankdb.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "ui_batchqueryform.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QShortcut>

namespace {

// Long enough for a pasted list of thousands of sites, which QLineEdit's default of 32767
// characters would cut off without a word.
constexpr int kFieldChars = 1 << 20;

// Either break character counts, so text with \r\n, \r or \n endings is treated as several lines.
bool holdsLines(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// \r\n comes first in the pattern, so a Windows break is one split and not an empty line between
// \r and \n. Blank and whitespace-only lines are dropped, but kept lines are not trimmed here;
// trimText does that per pair. Example: "a\r\n\r\n b " gives ["a", " b "].
QStringList linesOf(const QString& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines;
    for (const QString& line : text.split(lineEnd))
        if (!line.trimmed().isEmpty())
            lines << line;
    return lines;
}

} // namespace

// The dialog opens its own RankDatabase on the given address. m_handOver refers to the caller's
// BatchLists, so the caller's object must outlive the dialog.
TBatchQueryForm::TBatchQueryForm(const DatabaseAddress& database, BatchLists& handOver,
                                 QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TBatchQueryForm>()),
      BatchQuery(std::make_unique<RankDatabase>(database)), m_handOver(handOver) {
    ui->setupUi(this);
    // With AllEngines::First, "全部" sits at index 0, so the combo index is the stored engine code
    // itself (0 means every engine). Both add paths pass it on unchanged.
    fillEngineChoice(ui->SearcherCombox, AllEngines::First);
    fillDeviceChoice(ui->DeviceCombox);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The designed size is the smallest; a larger dialog gives the grid the room.
    setMinimumSize(size());

    m_model = new BatchModel(this);
    ui->BatchQueryGrid->setModel(m_model);
    // The model is still empty here, so resizeColumnToContents measures only the titles. For
    // example, a column of 24 characters at an average of 7 px gets at least 168 px.
    const int charWidth = ui->BatchQueryGrid->fontMetrics().averageCharWidth();
    // Never narrower than the column's title or what it shows.
    for (int column = 0; column < BatchModel::ColumnCount; ++column) {
        ui->BatchQueryGrid->resizeColumnToContents(column);
        ui->BatchQueryGrid->setColumnWidth(column,
                                           std::max(BatchModel::columnChars(column) * charWidth,
                                                    ui->BatchQueryGrid->columnWidth(column)));
    }

    // The menu's delete asks nothing, whereas Ctrl+Delete asks first. The popup point is mapped
    // from the viewport because a scroll area reports context-menu positions in viewport
    // coordinates.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("SortGridPopupMenu"));
    QAction* deleteMenu = menu->addAction(QStringLiteral("删除"));
    deleteMenu->setObjectName(QStringLiteral("DeleteMenu"));
    connectReported(deleteMenu, &QAction::triggered, this, &TBatchQueryForm::DeleteMenuClick);
    connect(
        ui->BatchQueryGrid, &QWidget::customContextMenuRequested, menu,
        [this, menu](QPoint at) { menu->popup(ui->BatchQueryGrid->viewport()->mapToGlobal(at)); });
    // WidgetShortcut limits Ctrl+Delete to when the grid itself has focus, so the key does nothing
    // in the text fields.
    auto* deleteKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), ui->BatchQueryGrid);
    deleteKey->setContext(Qt::WidgetShortcut);
    connectReported(deleteKey, &QShortcut::activated, this, &TBatchQueryForm::deleteWithQuestion);

    connectReported(ui->AddBatchListButton, &QPushButton::clicked, this,
                    &TBatchQueryForm::AddBatchListButtonClick);
    connectReported(ui->StartQueryButton, &QPushButton::clicked, this,
                    &TBatchQueryForm::StartQueryButtonClick);
    connectReported(ui->QuitButton, &QPushButton::clicked, this, &TBatchQueryForm::QuitButtonClick);
    // A paste of several lines goes in at once; one line waits for the button, as typing does.
    for (QLineEdit* field : {ui->QueryWeb, ui->QueryKey}) {
        field->setMaxLength(kFieldChars);
        // textEdited fires only for the user's own edits and never for setText or clear. So
        // writing the trimmed text back, or clearing a field in addLines, cannot start another
        // import.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (holdsLines(text))
                runReported([this] { addLines(); });
        });
    }
    // The list is read last, after every signal is wired.
    runReported([this] { FormCreate(); });
}

TBatchQueryForm::~TBatchQueryForm() = default;

void TBatchQueryForm::FormCreate() {
    RefreshBatchList();
}

void TBatchQueryForm::RefreshBatchList() {
    m_model->RefreshBatchList(*BatchQuery);
    if (m_model->rowCount() > 0)
        ui->BatchQueryGrid->setCurrentIndex(m_model->index(0, BatchModel::Web));
}

// Multi-line text in either field takes the addLines path, even when the other field holds a
// single line. Otherwise each field is converted strictly to GBK and trimmed, and the result is
// written back, so the field shows exactly what will be stored. The site is checked first, so the
// keyword field is left alone when the site is empty.
void TBatchQueryForm::AddBatchListButtonClick() {
    if (holdsLines(ui->QueryWeb->text()) || holdsLines(ui->QueryKey->text())) {
        addLines();
        return;
    }
    ui->BatchStatus->clear();
    auto trimmed = [](QLineEdit* edit, const QString& what) {
        Text text = trimText(qStringToGbkStrict(edit->text(), what));
        edit->setText(gbkToQString(text));
        return text;
    };
    const Text site = trimmed(ui->QueryWeb, QStringLiteral("The site"));
    if (site.empty()) {
        MessageBox::information(this, QStringLiteral("查询网址不能为空"));
        ui->QueryWeb->setFocus();
        return;
    }
    const Text keyword = trimmed(ui->QueryKey, QStringLiteral("The keyword"));
    if (keyword.empty()) {
        MessageBox::information(this, QStringLiteral("查询的关键词不能为空"));
        ui->QueryKey->setFocus();
        return;
    }
    // The model's list is closed before the write. On failure it is read again and the error is
    // rethrown to the caller.
    m_model->closeBatchList();
    try {
        BatchQuery->insertBatch(site, keyword, ui->SearcherCombox->currentIndex(),
                                deviceChoiceAt(*ui->DeviceCombox));
    } catch (...) {
        // The list is shown again, so a refused entry never makes it look empty.
        RefreshBatchList();
        throw;
    }
    RefreshBatchList();
}

// Builds the cross product of the two fields: 2 sites and 3 keywords give 6 candidate rows. A pair
// whose conversion fails counts as unwritable, and a pair that rankFieldsError rejects counts as
// too long; both are skipped. Rows carry id 0 and go to insertBatches together. insertBatches
// reports how many were added and how many were already in the list (kept). A field of one line
// joins every line of the other, so one site with a pasted keyword list gives one row per keyword.
void TBatchQueryForm::addLines() {
    ui->BatchStatus->clear();
    const QStringList sites = linesOf(ui->QueryWeb->text());
    if (sites.isEmpty()) {
        MessageBox::information(this, QStringLiteral("查询网址不能为空"));
        ui->QueryWeb->setFocus();
        return;
    }
    const QStringList keywords = linesOf(ui->QueryKey->text());
    if (keywords.isEmpty()) {
        MessageBox::information(this, QStringLiteral("查询的关键词不能为空"));
        ui->QueryKey->setFocus();
        return;
    }
    const int code = ui->SearcherCombox->currentIndex();
    const DeviceChoice device = deviceChoiceAt(*ui->DeviceCombox);
    std::vector<RankDatabase::BatchRow> rows;
    int tooLong = 0;
    int unwritable = 0;
    for (const QString& siteLine : sites)
        for (const QString& keywordLine : keywords) {
            Text site;
            Text keyword;
            try {
                site = trimText(qStringToGbkStrict(siteLine, QStringLiteral("The site")));
                keyword = trimText(qStringToGbkStrict(keywordLine, QStringLiteral("The keyword")));
            } catch (const AppError&) {
                ++unwritable; // half of a character: nothing to store
                continue;
            }
            if (!rankFieldsError(site, keyword).isEmpty()) {
                ++tooLong;
                continue;
            }
            rows.push_back({0, site, keyword, code, device});
        }
    m_model->closeBatchList();
    RankDatabase::ImportCount count;
    try {
        count = BatchQuery->insertBatches(rows);
    } catch (...) {
        // The fields keep the lines, so nothing is lost to a failed write.
        RefreshBatchList();
        throw;
    }
    // When anything was added, the cursor moves from the first row to the last row of the
    // refreshed list.
    RefreshBatchList();
    if (count.added > 0)
        ui->BatchQueryGrid->setCurrentIndex(
            m_model->index(m_model->rowCount() - 1, BatchModel::Web));
    // The field that held the list is done with; a single site or keyword stays for the next.
    for (QLineEdit* field : {ui->QueryWeb, ui->QueryKey})
        if (holdsLines(field->text()))
            field->clear();
    // Example: with 4 added, 1 already listed and 1 too long, the label reads "已加入 4 行，跳过 2 行（1
    // 行已在列表中，1 行过长）". The skip part appears only when something was skipped.
    QString said = QStringLiteral("已加入 %1 行").arg(count.added);
    QStringList skipped;
    if (count.kept > 0)
        skipped << QStringLiteral("%1 行已在列表中").arg(count.kept);
    if (tooLong > 0)
        skipped << QStringLiteral("%1 行过长").arg(tooLong);
    if (unwritable > 0)
        skipped << QStringLiteral("%1 行含无效字符").arg(unwritable);
    if (!skipped.isEmpty())
        said += QStringLiteral("，跳过 %1 行（%2）")
                    .arg(count.kept + tooLong + unwritable)
                    .arg(skipped.join(QStringLiteral("，")));
    ui->BatchStatus->setText(said);
}

void TBatchQueryForm::deleteWithQuestion() {
    // Deletes only on Ok; any other answer leaves the list as it was.
    if (MessageBox::confirm(this, QStringLiteral("Delete record?")) == MessageBox::Answer::Ok)
        deleteCurrentRow();
}

void TBatchQueryForm::DeleteMenuClick() {
    deleteCurrentRow();
}

// An empty list raises an AppError instead of deleting. With no current index, row() is -1 and is
// clamped to 0, so the first row is deleted. Afterwards the cursor stays at the same position, or
// on the new last row: deleting index 5 of 6 leaves 5 rows and the cursor on index 4.
void TBatchQueryForm::deleteCurrentRow() {
    if (m_model->rowCount() == 0)
        throw AppError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    const int row = std::max(0, ui->BatchQueryGrid->currentIndex().row());
    BatchQuery->deleteBatch(m_model->rows()[static_cast<size_t>(row)].id);
    RefreshBatchList();
    if (m_model->rowCount() > 0)
        ui->BatchQueryGrid->setCurrentIndex(
            m_model->index(std::min(row, m_model->rowCount() - 1), BatchModel::Web));
}

// The hand-over is emptied first, so if anything before the final assignment fails, the caller
// sees no lists rather than earlier ones. The lists are made from the model's rows before
// closeBatchList runs. close() then calls closeEvent, which closes the list and the database a
// second time.
void TBatchQueryForm::StartQueryButtonClick() {
    m_handOver = {};
    BatchLists lists = makeBatchLists(m_model->rows());
    m_model->closeBatchList();
    BatchQuery->close();
    m_handOver = std::move(lists);
    close();
}

void TBatchQueryForm::QuitButtonClick() {
    close();
}

// This runs on every way out of the dialog, so the database is closed whichever button or window
// control ends it.
void TBatchQueryForm::closeEvent(QCloseEvent* event) {
    m_model->closeBatchList();
    BatchQuery->close();
    QDialog::closeEvent(event);
}
