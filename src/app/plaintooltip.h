#pragma once

#include <QString>
#include <QTextDocument>

// A tooltip that shows a text as written. Qt reads a tooltip that looks like markup as markup,
// and a site or address from a file may well look like it: such a text is escaped.
inline QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}
