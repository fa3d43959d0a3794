// Renders a digest's HTML part (saved by the digest's test under MT_DIGEST_HTML) in the browser
// module and saves the view as a PNG: the picture of a received digest for docs/screenshots.
// Usage: digest_screenshot <digest.html> <out.png>
#include "modules/browserloader.h"
#include "text/codepage.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: digest_screenshot <digest.html> <out.png>\n", stderr);
        return 2;
    }
    const QString html = QString::fromLocal8Bit(argv[1]);
    const QString png = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir profile;
    const std::unique_ptr<PageLoader> page = createBrowserPage(profile.path());
    QWidget* view = createBrowserView(*page, nullptr);
    view->resize(1100, 500);
    view->show();
    int code = 1;
    page->loadPage(qStringToGbk(QUrl::fromLocalFile(html).toString()), std::chrono::seconds(30),
                   [&](const LoadedPage&) {
                       // A moment for the view to paint what was loaded.
                       QTimer::singleShot(1500, [&] {
                           code = view->grab().save(png) ? 0 : 1;
                           app.quit();
                       });
                   });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    app.exec();
    delete view;
    return code;
}
