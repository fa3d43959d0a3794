#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// RFC 4180: fields with commas, quotes or line breaks in double quotes, quotes doubled. Every
// field goes through spreadsheetSafe first: the program's CSV files are opened in spreadsheets.
QString csvLine(const QStringList& fields);

// The records of a CSV file in UTF-8 (a leading byte-order mark is skipped), fields as written:
// spaces kept, quotes undone, fromSpreadsheetSafe applied, so that what csvLine wrote reads back
// exactly. Empty lines are no records. A malformed file (a stray quote, bytes that are not UTF-8)
// throws AppError naming the line.
QList<QStringList> readCsv(const QByteArray& utf8);

// Spreadsheet programs take a cell that starts with =, +, - or @ (some also a tab or a carriage
// return) for a formula: "=HYPERLINK(…)" as a keyword would become a live link, "+cmd|…" would
// start a program. Such a cell is written with a ' before it, the sign that makes a cell text,
// unless it is a plain number ("-3", "-1.5"), which must stay a number. So that a cell that
// really starts with ' before one of those characters comes back as it was, the apostrophes are
// counted: a cell of any number of ' (none too) followed by one of the six characters gets one '
// more, and reading takes one off a cell of one or more ' followed by one of them. Each undoes
// the other, for every text.
QString spreadsheetSafe(const QString& field);
QString fromSpreadsheetSafe(const QString& field);
