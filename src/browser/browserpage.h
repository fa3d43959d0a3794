#pragma once

#include "rank/pageloader.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The result-page browser: a Chromium page with a profile kept in the program folder, so
// cookies survive as in the user's own browser. It lives on the UI thread and never waits on
// it: loads and scripts answer through callbacks. A phone's page keeps a profile of its own,
// so a verification passed on a phone page is remembered there, as on a phone.
class BrowserPage : public PageLoader {
public:
    // storageDir: where the profile keeps cookies and cache; a phone's in its folder "mobile".
    explicit BrowserPage(const QString& storageDir, const DeviceLook& look = {},
                         QObject* parent = nullptr);
    ~BrowserPage() override;

    void loadPage(const Text& address, std::chrono::milliseconds limit,
                  std::function<void(const LoadedPage&)> done) override;
    void GetBrowserHtml(const Text& address, std::function<void(const Text&)> done) override;
    void runScript(const QString& script, std::function<void(const QString&)> done) override;
    void waitForNavigation(std::function<void(const LoadedPage&)> done) override;
    void cancel() override;
    void setLook(const DeviceLook& look) override;
    // The application's proxy, and a profile of the proxy's own (storageDir/proxies/<hash>).
    void setProxy(const std::optional<ProxyEndpoint>& proxy) override;
    // Ends the page's renderer process at once; the next load starts a fresh one.
    void dropRenderer();

    QWebEnginePage* page() const { return m_page.get(); }
    // A phone's width for a view of the page; any width for a desktop's.
    void fitViewWidth(QWidget& view) const;

private:
    void makePage(const QString& storage, const QString& profileName);
    static bool proxyError(const QWebEngineLoadingInfo& info);
    static void applyApplicationProxy(const std::optional<ProxyEndpoint>& proxy);
    void navigate(const Text& address);
    void rendererGone();
    void attachSizer();
    LoadedPage outcome(bool timedOut, std::chrono::milliseconds limit) const;
    // f, to run later, only while no newer call and no cancel() came in between.
    template <typename F> auto whileCurrent(F f) const {
        return [f = std::move(f), generation = std::weak_ptr<int>(m_generation),
                asked = *m_generation](auto&&... args) mutable {
            if (const auto g = generation.lock(); g && *g == asked)
                f(std::forward<decltype(args)>(args)...);
        };
    }

    const QString m_storageDir; // the device's
    const QString m_profileName;
    QObject* m_parent;
    DeviceLook m_look;
    std::optional<ProxyEndpoint> m_proxy;
    QString m_proxyName; // the profile's; empty: the device's own
    bool m_proxyFailed = false;
    bool m_proxyRefused = false;
    int m_proxyAsks = 0;
    static constexpr int kMaxProxyAsks = 3;
    std::unique_ptr<QWebEngineProfile> m_profile;
    // Declared after the profile: a page must go before its profile.
    std::unique_ptr<QWebEnginePage> m_page;
    // A page without a view lays out zero pixels wide: a view on no screen gives a phone's
    // page its width. Declared after the page: it goes first. Only where widgets can be made
    // (a QApplication, as both programs have).
    std::unique_ptr<QWebEngineView> m_sizer;
    QString m_ownAgent; // Chromium's
    int m_viewportWidth = 0;
    QTimer m_limit;
    bool m_loading = false;
    bool m_hasDocument = false;
    // How the load under way ends, as the browser reports it.
    bool m_loadOk = true;
    QString m_loadError;
    int m_httpStatus = 0;
    std::function<void(bool timedOut)> m_onLoad;
    // Every call's answer carries the generation it was asked in; cancel() moves on.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
    // How long GetBrowserHtml waits for a load of its own.
    std::chrono::milliseconds m_loadTimeout{60000};
    // When the page under way must be read by: its load and its scripts share the limit.
    QDeadlineTimer m_pageDeadline{std::chrono::milliseconds(60000)};
    static constexpr std::chrono::milliseconds kLeastScriptTime{1000};
    // A renderer ended by dropRenderer() until the browser says it is gone, and the load that
    // waits for that.
    bool m_dropping = false;
    int m_drops = 0;
    std::function<void()> m_afterDrop;
    static constexpr std::chrono::milliseconds kDropWait{3000};
};
