#include "browser/browserpage.h"

#include "text/codepage.h"

#include <QApplication>
#include <QAuthenticator>
#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace {

// A phone's screen is about 20:9 (412 x 915).
int phoneHeight(int width) {
    return width * 20 / 9;
}

} // namespace

BrowserPage::BrowserPage(const QString& storageDir, const DeviceLook& look, QObject* parent)
    : m_storageDir(look.phone ? storageDir + QStringLiteral("/mobile") : storageDir),
      m_profileName(look.phone ? QStringLiteral("ResultPagesPhone")
                               : QStringLiteral("ResultPages")),
      m_parent(parent) {
    m_limit.setSingleShot(true);
    QObject::connect(&m_limit, &QTimer::timeout, [this] {
        if (!m_loading)
            return;
        // The callback goes first: the stop may report the end of the load at once.
        m_loading = false;
        m_hasDocument = true;
        auto done = std::exchange(m_onLoad, {});
        m_page->triggerAction(QWebEnginePage::Stop);
        if (done)
            done(true);
    });
    makePage(m_storageDir, m_profileName);
    setLook(look);
}

void BrowserPage::makePage(const QString& storage, const QString& profileName) {
    m_profile = std::make_unique<QWebEngineProfile>(profileName, m_parent);
    m_profile->setPersistentStoragePath(storage);
    m_profile->setCachePath(storage + QStringLiteral("/cache"));
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    if (m_ownAgent.isEmpty())
        m_ownAgent = m_profile->httpUserAgent();
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    // Nothing is shown and nothing is heard: the page works unseen.
    m_page->setAudioMuted(true);
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    QObject::connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, m_page.get(),
                     [this] { rendererGone(); });
    QObject::connect(m_page.get(), &QWebEnginePage::loadStarted, m_page.get(), [this] {
        if (m_dropping)
            return; // the ended renderer's, not the next page's
        // A load a person starts in a view of the page is told like any other.
        if (!m_loading) {
            m_loadOk = true;
            m_loadError.clear();
            m_httpStatus = 0;
            m_proxyFailed = false;
        }
        m_loading = true;
    });
    QObject::connect(m_page.get(), &QWebEnginePage::loadingChanged, m_page.get(),
                     [this](const QWebEngineLoadingInfo& info) {
                         if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
                             return;
                         m_loadOk = false;
                         m_loadError = info.errorString();
                         if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                             m_httpStatus = info.errorCode();
                         if (m_proxy && proxyError(info))
                             m_proxyFailed = true;
                     });
    QObject::connect(m_page.get(), &QWebEnginePage::proxyAuthenticationRequired, m_page.get(),
                     [this](const QUrl&, QAuthenticator* auth, const QString&) {
                         // Chromium asks again when the proxy refuses what it was given: a few
                         // asks in one load mean a wrong password, and a null answer ends them.
                         if (!m_proxy || m_proxy->user.isEmpty() || ++m_proxyAsks > kMaxProxyAsks) {
                             *auth = QAuthenticator();
                             m_proxyRefused = true;
                             return;
                         }
                         auth->setUser(m_proxy->user);
                         auth->setPassword(m_proxy->password);
                     });
    QObject::connect(m_page.get(), &QWebEnginePage::loadFinished, m_page.get(), [this](bool ok) {
        if (m_dropping)
            return;
        m_loading = false;
        m_hasDocument = true;
        if (!ok)
            m_loadOk = false;
        m_limit.stop();
        // The load's error status is told after its end: the answer waits for it.
        if (auto done = std::exchange(m_onLoad, {}))
            QTimer::singleShot(0, m_page.get(),
                               whileCurrent([done = std::move(done)] { done(false); }));
    });
}

bool BrowserPage::proxyError(const QWebEngineLoadingInfo& info) {
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        // The proxy's own answers: its password refused, or the engine out of its reach.
        return info.errorCode() == 407 || info.errorCode() == 502 || info.errorCode() == 504;
    if (info.errorDomain() != QWebEngineLoadingInfo::ConnectionErrorDomain)
        return false;
    // Chromium's proxy and SOCKS errors (net/base/net_error_list.h).
    static constexpr int kProxyErrors[] = {-111, -115, -120, -121, -122, -123,
                                           -127, -130, -131, -336, -366};
    return std::find(std::begin(kProxyErrors), std::end(kProxyErrors), info.errorCode()) !=
           std::end(kProxyErrors);
}

void BrowserPage::setProxy(const std::optional<ProxyEndpoint>& proxy) {
    applyApplicationProxy(proxy);
    const QString name = proxy ? proxy->name() : QString();
    // Chromium keeps a password the proxy refused for as long as the profile lives, and asks
    // for no other: a new password gets the proxy's profile afresh.
    const bool newPassword = proxy && m_proxy && proxy->password != m_proxy->password;
    m_proxy = proxy;
    if (name == m_proxyName && !newPassword)
        return;
    m_proxyName = name;
    // Each proxy keeps a profile of its own: a verification passed through one is remembered
    // for the next query through it, and the engine sees no cookie travel between addresses.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    const QString storage =
        name.isEmpty() ? m_storageDir : m_storageDir + QStringLiteral("/proxies/") + hash;
    const QString profileName =
        name.isEmpty() ? m_profileName : m_profileName + QStringLiteral("-") + hash;
    cancel();
    QWebEngineView* view = QWebEngineView::forPage(m_page.get());
    if (view == m_sizer.get())
        view = nullptr;
    if (m_sizer)
        m_sizer->setPage(nullptr);
    if (view)
        view->setPage(nullptr);
    m_loading = false;
    m_hasDocument = false;
    m_dropping = false;
    m_afterDrop = {};
    m_page.reset();
    m_profile.reset();
    makePage(storage, profileName);
    setLook(m_look);
    // A view a person works in follows the page.
    if (view) {
        view->setPage(m_page.get());
        fitViewWidth(*view);
    }
}

void BrowserPage::applyApplicationProxy(const std::optional<ProxyEndpoint>& proxy) {
    // Chromium takes the proxy of the whole program from Qt, and reads it again before each
    // request; what the desktop set is kept for when no proxy is asked for.
    static const bool systemProxies = QNetworkProxyFactory::usesSystemConfiguration();
    static const QNetworkProxy ownProxy = QNetworkProxy::applicationProxy();
    static bool changed = false;
    if (!proxy) {
        if (changed) {
            QNetworkProxy::setApplicationProxy(ownProxy);
            QNetworkProxyFactory::setUseSystemConfiguration(systemProxies);
            changed = false;
        }
        return;
    }
    changed = true;
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    // The password is given when the proxy asks for it, so that a wrong one is told apart.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(proxy->scheme == ProxyEndpoint::Scheme::Socks5 ? QNetworkProxy::Socks5Proxy
                                                                     : QNetworkProxy::HttpProxy,
                      proxy->host, static_cast<quint16>(proxy->port)));
}

BrowserPage::~BrowserPage() {
    cancel();
    m_sizer.reset();
    m_page.reset();
    m_profile.reset();
}

void BrowserPage::setLook(const DeviceLook& look) {
    m_look = look;
    // Empty: Chromium's own.
    if (const QString agent = look.userAgent.isEmpty() ? m_ownAgent : look.userAgent;
        agent != m_profile->httpUserAgent())
        m_profile->setHttpUserAgent(agent);
    m_viewportWidth = std::max(0, look.viewportWidth);
    // A view a person works in shows the page at the width it lays out in.
    if (QWebEngineView* view = QWebEngineView::forPage(m_page.get()); view && view != m_sizer.get())
        fitViewWidth(*view);
    if (look.viewportWidth <= 0) {
        m_sizer.reset();
        return;
    }
    if (!m_sizer) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        m_sizer = std::make_unique<QWebEngineView>();
        // Shown to Qt, so that a change of size reaches the page, but never on a screen.
        m_sizer->setAttribute(Qt::WA_DontShowOnScreen);
        // Nor does it keep the program open once its windows have closed.
        m_sizer->setAttribute(Qt::WA_QuitOnClose, false);
        m_sizer->show();
    }
    m_sizer->resize(look.viewportWidth, phoneHeight(look.viewportWidth));
    attachSizer();
}

void BrowserPage::fitViewWidth(QWidget& view) const {
    if (m_viewportWidth > 0) {
        view.setFixedWidth(m_viewportWidth);
    } else {
        view.setMinimumWidth(0);
        view.setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void BrowserPage::attachSizer() {
    // A view a person worked in may have taken the page over and gone since.
    if (m_sizer && QWebEngineView::forPage(m_page.get()) == nullptr)
        m_sizer->setPage(m_page.get());
}

void BrowserPage::cancel() {
    ++*m_generation;
    m_onLoad = {};
    m_limit.stop();
}

void BrowserPage::navigate(const Text& address) {
    if (m_dropping) {
        // A load sent while the ended renderer is still being taken down would go down with
        // it: it goes once the browser has let that renderer go.
        m_afterDrop = [this, address] { navigate(address); };
        return;
    }
    attachSizer();
    m_loading = true;
    m_loadOk = true;
    m_loadError.clear();
    m_httpStatus = 0;
    m_proxyFailed = false;
    m_proxyRefused = false;
    m_proxyAsks = 0;
    m_page->load(QUrl(QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())),
                      QUrl::TolerantMode));
}

void BrowserPage::loadPage(const Text& address, std::chrono::milliseconds limit,
                           std::function<void(const LoadedPage&)> done) {
    cancel();
    if (address.empty()) {
        LoadedPage loaded;
        loaded.error = QStringLiteral("搜索引擎没有网址");
        // Answered later, as every other load is, unless cancelled meanwhile.
        QTimer::singleShot(0, m_page.get(),
                           whileCurrent([done = std::move(done), loaded] { done(loaded); }));
        return;
    }
    m_onLoad = [this, limit, done = std::move(done)](bool timedOut) {
        done(outcome(timedOut, limit));
    };
    navigate(address);
    m_limit.start(limit);
    // The page's scripts share its time: reading it must end within the same limit.
    m_pageDeadline.setRemainingTime(limit);
}

LoadedPage BrowserPage::outcome(bool timedOut, std::chrono::milliseconds limit) const {
    LoadedPage loaded;
    if (timedOut) {
        loaded.status = LoadedPage::Status::TimedOut;
        loaded.error =
            QStringLiteral("%1 秒内未载入完成").arg(static_cast<double>(limit.count()) / 1000.0);
    } else if (!m_loadOk) {
        loaded.status = LoadedPage::Status::Failed;
        loaded.httpStatus = m_httpStatus;
        loaded.proxyFailed = m_proxyFailed || m_proxyRefused;
        loaded.error = m_httpStatus != 0 ? QStringLiteral("HTTP 状态 %1").arg(m_httpStatus)
                       : m_loadError.isEmpty()
                           ? QStringLiteral("页面未能载入")
                           : QStringLiteral("页面未能载入: %1").arg(m_loadError);
    } else {
        loaded.status = LoadedPage::Status::Loaded;
    }
    // A refused password makes Chromium send it again and again until it gives up.
    if (m_proxy && (m_proxyRefused || m_httpStatus == 407 ||
                    (m_proxyAsks > 0 && m_loadError.contains(QLatin1String("TOO_MANY_RETRIES"))))) {
        loaded.status = LoadedPage::Status::Failed;
        loaded.proxyFailed = true;
        loaded.error = QStringLiteral("代理 %1 要求认证，用户名或密码错误 (407)").arg(m_proxyName);
    } else if (loaded.proxyFailed) {
        loaded.error = QStringLiteral("代理 %1 不可用: %2").arg(m_proxyName, loaded.error);
    }
    loaded.url = m_page->url().toString();
    loaded.title = m_page->title();
    return loaded;
}

void BrowserPage::waitForNavigation(std::function<void(const LoadedPage&)> done) {
    cancel();
    m_onLoad = [this, done = std::move(done)](bool) {
        done(outcome(false, std::chrono::milliseconds(0)));
    };
}

void BrowserPage::GetBrowserHtml(const Text& address, std::function<void(const Text&)> done) {
    auto serialize = [this, done = std::move(done)](bool) {
        if (!m_hasDocument) {
            done({});
            return;
        }
        runScript(QStringLiteral("document.documentElement ? "
                                 "document.documentElement.outerHTML : ''"),
                  [done](const QString& html) { done(qStringToGbk(html)); });
    };
    if (!address.empty()) {
        cancel();
        m_onLoad = std::move(serialize);
        navigate(address);
        m_limit.start(m_loadTimeout);
        m_pageDeadline.setRemainingTime(m_loadTimeout);
    } else if (m_loading && m_onLoad == nullptr) {
        // A load under way that nobody waits for: its end is the page asked for.
        m_onLoad = std::move(serialize);
        m_limit.start(m_loadTimeout);
    } else {
        serialize(false);
    }
}

void BrowserPage::runScript(const QString& script, std::function<void(const QString&)> done) {
    // One answer at most: the page's, or none when the page cannot give one in time (it
    // crashed, or a newer call replaced this one).
    struct Pending {
        std::function<void(const QString&)> done;
        std::weak_ptr<int> generation;
        int asked;
        bool live() const {
            const auto g = generation.lock();
            return done && g && *g == asked;
        }
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(done), m_generation, *m_generation});
    m_page->runJavaScript(script, [pending](const QVariant& result) {
        if (pending->live())
            std::exchange(pending->done, {})(result.toString());
    });
    // What is left of the page's time, and a moment to read a page that loaded at its end.
    const auto wait =
        std::max(std::chrono::milliseconds(m_pageDeadline.remainingTime()), kLeastScriptTime);
    QTimer::singleShot(wait, m_page.get(), [this, pending] {
        if (!pending->live())
            return;
        // A renderer that does not answer is busy for good (a script that never ends): the
        // next page gets a fresh one.
        dropRenderer();
        std::exchange(pending->done, {})(QString());
    });
}

void BrowserPage::dropRenderer() {
    m_loading = false;
    m_hasDocument = false;
    const qint64 pid = m_page->renderProcessPid();
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
        return;
    m_dropping = true;
    // Should the browser never tell the renderer's end, the next page goes all the same.
    QTimer::singleShot(kDropWait, m_page.get(), [this, drop = ++m_drops] {
        if (drop == m_drops)
            rendererGone();
    });
}

void BrowserPage::rendererGone() {
    if (!m_dropping)
        return;
    m_dropping = false;
    if (auto load = std::exchange(m_afterDrop, {}))
        load();
}
