/*
 * Builds the whole CSV in memory, the BOM and then one CR LF line per row, and hands its UTF-8
 * bytes to writeFileWhole at once.
 */
#include "app/tableexport.h"

#include "text/atomicfile.h"
#include "text/csvtext.h"

void writeCsvTable(const QString& path, const QList<QStringList>& table) {
    QString csv = QChar(0xFEFF);
    for (const QStringList& row : table)
        csv += csvLine(row) + QStringLiteral("\r\n");
    const QByteArray bytes = csv.toUtf8();
    writeFileWhole(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}
