#pragma once

#include <QList>
#include <QUrl>

class QWidget;

// Opens an address in the system's browser; a browser that cannot be started is said over
// parent. Tests switch on the test mode: nothing is started, and the addresses are kept.
namespace UrlOpener {

void open(QWidget* parent, const QUrl& url);

void setTestMode(bool on);
QList<QUrl> takeOpened();

} // namespace UrlOpener
