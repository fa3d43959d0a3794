/*
 * Opens addresses through QDesktopServices. In test mode it appends them to a function-local
 * static list instead, which setTestMode clears and takeOpened empties by swapping it out.
 */
#include "app/urlopener.h"

#include "app/messagebox.h"

#include <QDesktopServices>

namespace {

struct TestState {
    bool on = false;
    QList<QUrl> opened;
};

TestState& testState() {
    static TestState state;
    return state;
}

} // namespace

void UrlOpener::open(QWidget* parent, const QUrl& url) {
    if (testState().on) {
        testState().opened << url;
        return;
    }
    if (!QDesktopServices::openUrl(url))
        MessageBox::error(parent, QStringLiteral("无法在浏览器中打开 %1").arg(url.toString()));
}

void UrlOpener::setTestMode(bool on) {
    testState().on = on;
    testState().opened.clear();
}

QList<QUrl> UrlOpener::takeOpened() {
    QList<QUrl> opened;
    opened.swap(testState().opened);
    return opened;
}
