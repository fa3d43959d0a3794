/*
 * Writes and reads the program's CSV text. csvLine guards each cell with spreadsheetSafe and wraps
 * it in quotes when it holds a comma, quote or line break. readCsv checks that the bytes are
 * UTF-8, then feeds them to the csv library, whose field and record callbacks gather the rows in a
 * Records and undo the guard on each field. Because the two guards undo each other, a line csvLine
 * wrote reads back as the fields it was given.
 */
#include "text/csvtext.h"

#include "text/apperror.h"
#include "text/codepage.h"

#include <csv.h>

namespace {

// Any ' first, then one of the characters a spreadsheet starts a formula with.
bool opensAFormula(const QString& field) {
    qsizetype i = 0;
    // The run of apostrophes is skipped, so the character after it decides: "''=x" is judged by
    // its "=".
    while (i < field.size() && field[i] == QLatin1Char('\''))
        ++i;
    return i < field.size() && QStringView(u"=+-@\t\r").contains(field[i]);
}

// "-3", "-1.5", in ASCII digits: what a spreadsheet reads as a number and nothing else.
bool plainNumber(const QString& field) {
    auto digits = [&field](qsizetype from) {
        qsizetype to = from;
        while (to < field.size() && field[to] >= QLatin1Char('0') && field[to] <= QLatin1Char('9'))
            ++to;
        return to;
    };
    // Example: "-1.5" gives start 1, digits end at 2, a '.' there, the fraction's digits end at 4,
    // which is the size, so true; "-" and "1." fail because a digit run is empty.
    const qsizetype start = field.startsWith(QLatin1Char('-')) ? 1 : 0;
    qsizetype end = digits(start);
    if (end == start)
        return false;
    if (end < field.size() && field[end] == QLatin1Char('.')) {
        const qsizetype fraction = end + 1;
        end = digits(fraction);
        if (end == fraction)
            return false;
    }
    return end == field.size();
}

} // namespace

QString spreadsheetSafe(const QString& field) {
    // Example: "=SUM(A1)" becomes "'=SUM(A1)", "'=x" becomes "''=x", and "-3" stays as it is.
    return opensAFormula(field) && !plainNumber(field) ? QLatin1Char('\'') + field : field;
}

QString fromSpreadsheetSafe(const QString& field) {
    // One apostrophe comes off only when a formula character follows the run of them: "''=x" reads
    // as "'=x", while "'abc" stays as written.
    return field.startsWith(QLatin1Char('\'')) && opensAFormula(field) ? field.mid(1) : field;
}

QString csvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& cell : fields) {
        QString field = spreadsheetSafe(cell);
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
            field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
            // Quotes are doubled before the field is wrapped, so the wrapping quotes are not
            // doubled too.
            field.replace(QLatin1String("\""), QLatin1String("\"\""));
            field = QLatin1Char('"') + field + QLatin1Char('"');
        }
        quoted << field;
    }
    return quoted.join(QLatin1Char(','));
}

namespace {

// Shared by the two callbacks through the library's target pointer: current gathers one record's
// fields until onRecord moves it into rows.
struct Records {
    QList<QStringList> rows;
    QStringList current;
};

void onField(void* data, size_t size, void* target) {
    auto* records = static_cast<Records*>(target);
    records->current << fromSpreadsheetSafe(
        QString::fromUtf8(static_cast<const char*>(data), static_cast<qsizetype>(size)));
}

void onRecord(int, void* target) {
    auto* records = static_cast<Records*>(target);
    records->rows << std::move(records->current);
    // Cleared after the move so that the next record starts from an empty list.
    records->current.clear();
}

// The library trims spaces and tabs around fields by default; a site or keyword keeps them.
int noSpace(unsigned char) {
    return 0;
}

int lineNumber(const QByteArray& bytes, qsizetype upTo) {
    // Counts the line breaks before the offset: an offset in the first line gives 1.
    return static_cast<int>(bytes.left(upTo).count('\n')) + 1;
}

} // namespace

QList<QStringList> readCsv(const QByteArray& utf8) {
    QByteArray bytes = utf8;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Checked whole first: decoded, a byte that is no UTF-8 would turn into U+FFFD unseen.
    const size_t bad =
        invalidUtf8At(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (bad != std::string_view::npos)
        throw AppError(
            QStringLiteral("The CSV text is not UTF-8: line %1 holds the byte %2")
                .arg(lineNumber(bytes, static_cast<qsizetype>(bad)))
                .arg(byteName(static_cast<unsigned char>(bytes[static_cast<qsizetype>(bad)]))));
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw AppError(QStringLiteral("Out of memory"));
    csv_set_space_func(&parser, noSpace);
    Records records;
    const size_t parsed = csv_parse(&parser, bytes.constData(), static_cast<size_t>(bytes.size()),
                                    onField, onRecord, &records);
    // csv_parse returns how many bytes it took; fewer than all means it stopped on a malformed
    // byte at that offset.
    const bool stray = parsed != static_cast<size_t>(bytes.size());
    // csv_fini is reached only when all bytes were taken; it hands over a last record that has no
    // line break after it, and fails when a quote is still open.
    const bool unclosed = !stray && csv_fini(&parser, onField, onRecord, &records) != 0;
    // Freed before either error is thrown, so the parser's memory goes on every path.
    csv_free(&parser);
    if (stray)
        throw AppError(QStringLiteral("The CSV text is malformed at line %1 (a quote inside a "
                                      "field that is not quoted, or after a closing quote)")
                           .arg(lineNumber(bytes, static_cast<qsizetype>(parsed))));
    if (unclosed)
        throw AppError(QStringLiteral("The CSV text is malformed: a quoted field that begins in "
                                      "record %1 is never closed")
                           .arg(records.rows.size() + 1));
    return records.rows;
}
