/*
 * The scripted loader answers each PageLoader call from pages the test sets up. A load records its
 * address, limit, proxy and start time, then takes the address's next scripted page, or the page
 * served through the current proxy in its place. It queues the answer, which becomes m_current.
 * GetBrowserHtml and runScript then read m_current. Every answer runs through later(), which tags
 * it with the current generation, so cancel(), and any new load or wait, drops answers still
 * queued.
 */
#include "scriptedloader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

QString RecipeAnswer::json() const {
    QJsonArray list;
    for (const PageResult& r : results)
        list.append(
            QJsonObject{{QStringLiteral("url"), r.url}, {QStringLiteral("title"), r.title}});
    // A negative blocks stands for one block per result: two results with blocks -1 give
    // "blocks":2.
    QJsonObject out{
        {QStringLiteral("blocks"), blocks < 0 ? static_cast<int>(results.size()) : blocks},
        {QStringLiteral("results"), list},
        {QStringLiteral("pager"), pager},
        {QStringLiteral("next"), next},
        {QStringLiteral("blocked"), blocked},
        {QStringLiteral("text"), text},
    };
    // The error key appears only when set, so a script that ran has none.
    if (!error.isEmpty())
        out.insert(QStringLiteral("error"), error);
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

ScriptedPage ScriptedPage::results(const RecipeAnswer& answer) {
    ScriptedPage page;
    // Fixed markup, since recipe pages are read through answer rather than html.
    page.html = "<html><body>results</body></html>";
    page.answer = answer.json();
    return page;
}

ScriptedPage ScriptedPage::markup(Text html) {
    ScriptedPage page;
    page.html = std::move(html);
    return page;
}

ScriptedPage ScriptedPage::failed(QString error, int httpStatus) {
    ScriptedPage page;
    page.loaded.status = LoadedPage::Status::Failed;
    page.loaded.error = std::move(error);
    page.loaded.httpStatus = httpStatus;
    return page;
}

ScriptedPage ScriptedPage::timedOut(QString error) {
    ScriptedPage page;
    page.loaded.status = LoadedPage::Status::TimedOut;
    page.loaded.error = std::move(error);
    return page;
}

ScriptedLoader::ScriptedLoader() = default;
ScriptedLoader::~ScriptedLoader() = default;

void ScriptedLoader::serve(const Text& address, std::vector<ScriptedPage> pages) {
    m_served[address] = std::deque<ScriptedPage>(pages.begin(), pages.end());
}

ScriptedPage ScriptedLoader::pageFor(const Text& address) {
    // Starting from a failed page means an address never served, or served an empty list, fails
    // and names itself.
    ScriptedPage page = ScriptedPage::failed(QStringLiteral("nothing scripted for ") +
                                             QString::fromStdString(address));
    if (auto it = m_served.find(address); it != m_served.end() && !it->second.empty()) {
        page = it->second.front();
        // The last page is never popped: pages A, B give loads A, B, B, B…
        if (it->second.size() > 1)
            it->second.pop_front();
    }
    if (page.loaded.url.isEmpty())
        page.loaded.url = QString::fromStdString(address);
    return page;
}

void ScriptedLoader::later(std::function<void()> f) {
    ++m_pending;
    // Queuing on m_context ties the timer to the loader. An answer whose generation is stale
    // returns without touching m_pending, which cancel() has already zeroed.
    QTimer::singleShot(0, &m_context, [this, generation = m_generation, f = std::move(f)] {
        if (generation != m_generation)
            return;
        --m_pending;
        f();
    });
}

void ScriptedLoader::answerLoad(ScriptedPage page, std::function<void(const LoadedPage&)> done) {
    later([this, page = std::move(page), done = std::move(done)] {
        m_current = page;
        done(page.loaded);
    });
}

void ScriptedLoader::release() {
    if (!m_held)
        return;
    // Taking the held load out first leaves loadHeld() false before the answer is queued.
    const std::unique_ptr<HeldLoad> held = std::move(m_held);
    answerLoad(std::move(held->page), std::move(held->done));
}

void ScriptedLoader::navigate(ScriptedPage page) {
    later([this, page = std::move(page)] {
        m_current = page;
        // Exchanging clears the wait before done runs, so done may set a new wait. A navigation
        // with no wait only changes m_current.
        if (auto done = std::exchange(m_navigationWait, {}))
            done(page.loaded);
    });
}

void ScriptedLoader::loadPage(const Text& address, std::chrono::milliseconds limit,
                              std::function<void(const LoadedPage&)> done) {
    // A new load replaces queued answers, a held load and a navigation wait.
    cancel();
    m_loads.push_back(address);
    m_limits.push_back(limit);
    m_loadProxies.push_back(m_proxy);
    m_loadTimes.push_back(std::chrono::steady_clock::now());
    ScriptedPage page = pageFor(address);
    // The proxy's page wins even over a page served for this address.
    if (auto through = m_throughProxy.find(m_proxy); through != m_throughProxy.end()) {
        page = through->second;
        if (page.loaded.url.isEmpty())
            page.loaded.url = QString::fromStdString(address);
    }
    if (m_hold)
        m_held = std::make_unique<HeldLoad>(HeldLoad{std::move(page), std::move(done)});
    else
        answerLoad(std::move(page), std::move(done));
}

void ScriptedLoader::GetBrowserHtml(const Text& address, std::function<void(const Text&)> done) {
    // The scan only reads the page loaded last; a navigation from here is not scripted.
    if (!address.empty()) {
        // Any non-empty address answers empty text and leaves m_current alone.
        later([done = std::move(done)] { done({}); });
        return;
    }
    later([this, done = std::move(done)] { done(m_current.html); });
}

void ScriptedLoader::runScript(const QString&, std::function<void(const QString&)> done) {
    later([this, done = std::move(done)] {
        done(m_current.answer);
        // Counted after done, so the reader has already acted on this answer.
        ++m_scriptAnswers;
    });
}

void ScriptedLoader::waitForNavigation(std::function<void(const LoadedPage&)> done) {
    cancel();
    m_navigationWait = std::move(done);
}

void ScriptedLoader::cancel() {
    ++m_generation;
    // Dropped answers never decrement m_pending, so it is reset here.
    m_pending = 0;
    m_held.reset();
    m_navigationWait = {};
}
