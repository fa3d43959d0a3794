#pragma once

#include <QString>
#include <ostream>

// Failures show texts as text, not as a list of UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
