#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A table as the bytes of a spreadsheet file (XLSX): the header in the first row, then the rows.
// Every cell is text but those of numberColumns that hold a whole number the way the program
// writes one ("3", "-3"; not "007", "+3" or " 3"): a keyword "007" or a site "12345" stays as
// it was typed instead of turning into the number 7 or 12345. Empty when it cannot be made.
QByteArray xlsxTable(const QString& sheet, const QStringList& header,
                     const QList<QStringList>& rows, const QList<int>& numberColumns);
