#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A table of the window (its header first, then its rows) as a CSV file: UTF-8 with its
// byte-order mark, so spreadsheet programs read the Chinese as it is, lines ended by CR LF.
// Written whole or not at all; throws AppError when it cannot be.
void writeCsvTable(const QString& path, const QList<QStringList>& table);
