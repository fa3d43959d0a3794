#include "report/xlsxtable.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <xlsxwriter.h>

namespace {

// The number a cell holds when it is written exactly as QString::number writes it.
bool wholeNumber(const QString& text, int& value) {
    bool number = false;
    value = text.toInt(&number);
    return number && QString::number(value) == text;
}

} // namespace

bool writeXlsxTable(const QString& path, const QString& sheet, const QStringList& header,
                    const QList<QStringList>& rows, const QList<int>& numberColumns) {
    // Written beside the target and renamed over it, so a failure leaves the old file.
    const QString part = path + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(part);
    // The library says its own errors on standard error: what can be seen beforehand is seen
    // here, and said once.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir() || !folder.isWritable() || QFileInfo(path).isDir())
        return false;
    lxw_workbook_options options{};
    // Strings in the sheet itself, row by row: no table of all strings held in memory.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(partName.constData(), &options);
    if (!book) {
        QFile::remove(part);
        return false;
    }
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
    if (workbook_close(book) == LXW_NO_ERROR && page &&
        std::rename(partName.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    QFile::remove(part);
    return false;
}
