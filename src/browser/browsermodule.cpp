/*
 * Exposes BrowserPage through BrowserModule. createPage builds a page for a storage folder and
 * look, and createView shows that page in a new QWebEngineView sized by fitViewWidth.
 */
#include "browser/browserpage.h"
#include "modules/moduleinterfaces.h"

#include <QObject>
#include <QWebEngineView>

// The module's object, as browserloader.cpp loads it.
class BrowserPlugin : public QObject, public BrowserModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MT_BROWSER_MODULE_IID)
    Q_INTERFACES(BrowserModule)

public:
    std::unique_ptr<PageLoader> createPage(const QString& storageDir,
                                           const DeviceLook& look) override {
        return std::make_unique<BrowserPage>(storageDir, look);
    }

    QWidget* createView(PageLoader& page, QWidget* parent) override {
        // The static cast assumes the page came from createPage, the only PageLoader made here.
        auto& browserPage = static_cast<BrowserPage&>(page);
        auto* view = new QWebEngineView(parent);
        view->setPage(browserPage.page());
        browserPage.fitViewWidth(*view);
        return view;
    }
};

#include "browsermodule.moc"
