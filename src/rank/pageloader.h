#pragma once

#include "core/proxyendpoint.h"
#include "text/text.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// How a load of a result page went.
struct LoadedPage {
    enum class Status {
        Loaded,   // the document is complete
        Failed,   // no answer, a refused connection, an HTTP error status
        TimedOut, // the load took longer than its limit and was stopped
    };
    Status status = Status::Failed;
    QString error;      // why it failed, for the user
    int httpStatus = 0; // the answer's status when it was an HTTP error, else 0
    QString url;        // where the page ended up, redirects followed
    QString title;
    // The proxy failed, not the engine: it could not be reached, refused the user's password,
    // or could not reach the engine itself.
    bool proxyFailed = false;
};

// What a page loader shows itself as to the engines.
struct DeviceLook {
    // A phone: a browser profile of its own (cookies, verifications passed), apart from the
    // desktop's.
    bool phone = false;
    QString userAgent;     // empty: the browser's own
    int viewportWidth = 0; // CSS pixels the page lays out in; 0: the browser's own
};

// Loads result pages as a browser would. Every call returns at once and answers through its
// callback on the same thread, later; nothing waits on the caller's thread. A new call
// replaces one under way, whose callback is then never called.
class PageLoader {
public:
    virtual ~PageLoader() = default;
    // Navigates to address; a load that takes longer than limit is stopped.
    virtual void loadPage(const Text& address, std::chrono::milliseconds limit,
                          std::function<void(const LoadedPage&)> done) = 0;
    // The serialized root element of the page loaded last, in GBK; an empty address navigates
    // nowhere.
    virtual void GetBrowserHtml(const Text& address, std::function<void(const Text&)> done) = 0;
    // Runs script in the page loaded last; its value as text, empty when it gives none.
    virtual void runScript(const QString& script, std::function<void(const QString&)> done) = 0;
    // Calls done at the end of the next load, whoever starts it (a person in a view of the
    // page), with no time limit.
    virtual void waitForNavigation(std::function<void(const LoadedPage&)> done) = 0;
    // Drops the callbacks still to come.
    virtual void cancel() = 0;
    // The user agent and width of the pages loaded from now on; a loader that cannot change
    // them ignores it.
    virtual void setLook(const DeviceLook& look) { static_cast<void>(look); }
    // The proxy the pages loaded from now on go through; none: straight to the engine. A
    // loader that cannot use proxies ignores it.
    virtual void setProxy(const std::optional<ProxyEndpoint>& proxy) { static_cast<void>(proxy); }
};
