#include "report/xlsxtable.h"

#include <QFile>
#include <QTemporaryFile>
#include <xlsxwriter.h>

namespace {

// The number a cell holds when it is written exactly as QString::number writes it.
bool wholeNumber(const QString& text, int& value) {
    bool number = false;
    value = text.toInt(&number);
    return number && QString::number(value) == text;
}

} // namespace

QByteArray xlsxTable(const QString& sheet, const QStringList& header,
                     const QList<QStringList>& rows, const QList<int>& numberColumns) {
    // The library writes to a named file only: a temporary one, read back whole. Where the
    // bytes go is the caller's choice, which replaces its file through the program's one
    // whole-file writer.
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.close();
    const QByteArray name = QFile::encodeName(file.fileName());
    lxw_workbook_options options{};
    // Strings in the sheet itself, row by row: no table of all strings held in memory.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    if (!book)
        return {};
    lxw_worksheet* page = workbook_add_worksheet(book, sheet.toUtf8().constData());
    auto put = [&](lxw_row_t r, const QStringList& cells, bool numbers) {
        for (lxw_col_t c = 0; c < static_cast<lxw_col_t>(cells.size()); ++c) {
            const QString& cell = cells[static_cast<qsizetype>(c)];
            int value = 0;
            if (numbers && numberColumns.contains(static_cast<int>(c)) && wholeNumber(cell, value))
                worksheet_write_number(page, r, c, value, nullptr);
            else
                // A string cell, never a formula, whatever it starts with.
                worksheet_write_string(page, r, c, cell.toUtf8().constData(), nullptr);
        }
    };
    if (page) {
        put(0, header, false);
        for (qsizetype i = 0; i < rows.size(); ++i)
            put(static_cast<lxw_row_t>(i + 1), rows[i], true);
    }
    if (workbook_close(book) != LXW_NO_ERROR || !page)
        return {};
    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = written.readAll();
    // A workbook is a zip file: anything shorter is no workbook.
    return bytes.startsWith("PK") ? bytes : QByteArray();
}
