#include "rank/rankscan.h"

#include "core/datafiles.h"
#include "core/proxies.h"
#include "core/settingkeys.h"
#include "core/statussink.h"
#include "rank/resultrecipe.h"
#include "store/rankdb.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/htmltotext.h"
#include "text/inifile.h"
#include "text/linewriter.h"
#include "text/strsearch.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <random>

namespace {

constexpr int kMarkerPages = 50;
constexpr int kResultsPerPage = 10;

// The engine as the status line and the verification name it: "百度（手机）" for its phone page.
QString scanName(const QString& name, Device device) {
    const QString shown = name.isEmpty() ? QStringLiteral("搜索引擎") : name;
    return device == Device::Mobile ? shown + QStringLiteral("（手机）") : shown;
}

// When each engine's last query ended, for the pause before its next: in the whole program,
// as a batch worker makes a run for each keyword it claims. The UI thread's alone.
std::map<int, std::chrono::steady_clock::time_point>& engineDone() {
    static std::map<int, std::chrono::steady_clock::time_point> done;
    return done;
}

} // namespace

// A query of the scan under way.
struct RankScan::Member {
    size_t query;
    Text site;      // trimmed, in the user's case
    Text searchKey; // lower-cased, for the text-marker scan
    SiteMatcher matcher;
    std::optional<QueryResult> result;
};

// One keyword on one engine's page for one device, for one or more sites.
struct RankScan::Scan {
    Text keyword;
    int engine = 0;
    Device device = Device::Pc;
    PageLoader* loader = nullptr; // the device's
    std::vector<Member> members;
    EngineProfiles profiles;
    EngineProfile profile;
    QString script;
    // Milliseconds between pages, and before the first after the engine's last query: drawn
    // between the two.
    int pauseMin = 0;
    int pauseMax = 0;
    int queryPauseMin = 0;
    int queryPauseMax = 0;
    // The proxy the pages go through (an index of the rotation), and those tried before it.
    std::optional<size_t> proxy;
    QStringList proxiesTried;
    bool storing = true;
    int verificationWait = 0; // seconds; 0: no limit
    int pageSize = kResultsPerPage;
    int lastPage = kMarkerPages;
    int depth = 0;         // results looked at; no rank lies deeper
    int snapshotDepth = 0; // results the list is to hold, when more than the ranks need
    int tempLimit = 0;     // bytes of a page kept in "temp.txt"
    std::chrono::milliseconds loadLimit{60000};
    int page = 0;
    int pages = 0;                    // loaded
    int results = 0;                  // counted on the pages before
    std::vector<ListedResult> listed; // the destinations read so far, by position
    Text lowerHtml;                   // the page loaded last
    // What the page before served: an engine that ignores the page asked for serves it again.
    QStringList previousUrls;
    Text previousList;
};

int rankOnPage(const Text& lowerHtml, const Text& searchKey, const EngineProfile& profile,
               int page) {
    const Text region =
        profile.listStart.empty() && profile.listEnd.empty()
            ? lowerHtml
            : ExtractBetween(lowerHtml, profile.listStart, profile.listEnd, false, false, 1);
    const TextList pieces = SplitText(region, profile.delimiter, true);
    // With a delimiter that opens each result, results are counted from the first delimiter.
    const size_t first = profile.delimiterOpens ? 1 : 0;
    for (size_t j = first; j < pieces.size(); ++j)
        if (!searchKey.empty() && HtmlToText(pieces[j], "").find(searchKey) != Text::npos)
            return kResultsPerPage * (page - 1) + static_cast<int>(j - first) + 1;
    return 0;
}

RankScan::RankScan(PageLoader& browser, StatusSink& status, const IniFile& settings,
                   QString programDir, bool& stopRequested, Store store, QObject* parent)
    : QObject(parent), m_browser(browser), m_status(status), m_settings(settings),
      m_programDir(std::move(programDir)), StopRequested(stopRequested), m_store(std::move(store)) {
    m_pause.setSingleShot(true);
    // A pause is never cut short: a coarse timer may fire 5 % early.
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &RankScan::loadPage);
    m_verificationLimit.setSingleShot(true);
    connect(&m_verificationLimit, &QTimer::timeout, this, [this] {
        skipVerification(QStringLiteral("等了 %1 秒仍未完成验证，已跳过")
                             .arg(m_verificationLimit.interval() / 1000));
    });
}

RankScan::~RankScan() {
    // No answer of the browser may reach a scan that is gone.
    if (m_running)
        cancelLoaders();
}

PageLoader& RankScan::browser() {
    PageLoader* loader = m_scans[m_current].loader;
    return loader ? *loader : m_browser;
}

void RankScan::cancelLoaders() {
    m_browser.cancel();
    if (m_mobile && m_mobile != &m_browser)
        m_mobile->cancel();
}

void RankScan::forgetEnginePace() {
    engineDone().clear();
}

void RankScan::setProxies(std::shared_ptr<ProxyRotation> proxies, int retries) {
    m_proxies = std::move(proxies);
    m_proxyRetries = std::max(0, retries);
}

int RankScan::drawPause(int lowest, int highest) const {
    if (highest <= lowest)
        return lowest;
    return m_drawPause ? m_drawPause(lowest, highest)
                       : static_cast<int>(QRandomGenerator::global()->bounded(
                             static_cast<qint64>(lowest), static_cast<qint64>(highest) + 1));
}

// The scans of each engine trade places among themselves; which engine comes when stays.
void RankScan::shuffleScans() {
    std::map<int, std::vector<size_t>> places;
    for (size_t i = 0; i < m_scans.size(); ++i)
        places[m_scans[i].engine].push_back(i);
    std::vector<Scan> shuffled(m_scans.size());
    std::mt19937 random(QRandomGenerator::global()->generate());
    for (auto& [engine, at] : places) {
        std::vector<size_t> order = at;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t k = 0; k < at.size(); ++k)
            shuffled[at[k]] = std::move(m_scans[order[k]]);
    }
    m_scans = std::move(shuffled);
}

void RankScan::ShowPageStatus(int page) {
    // "在第 n 页中查找"
    m_status.SetStatusText("\xD4\xDA\xB5\xDA " + std::to_string(page) +
                           " \xD2\xB3\xD6\xD0\xB2\xE9\xD5\xD2");
}

void RankScan::start(std::vector<RankQuery> queries) {
    m_queries = std::move(queries);
    m_outcomes.assign(m_queries.size(), std::nullopt);
    m_emitted = 0;
    m_scans.clear();
    m_current = 0;
    m_stopping = false;
    m_fileError.clear();
    m_mobile = nullptr;
    m_running = true;
    for (size_t i = 0; i < m_queries.size(); ++i) {
        const RankQuery& q = m_queries[i];
        const Text keyword = trimText(q.keyword);
        auto same = std::find_if(m_scans.begin(), m_scans.end(), [&](const Scan& s) {
            return s.keyword == keyword && s.engine == q.engine && s.device == q.device;
        });
        if (same == m_scans.end()) {
            m_scans.push_back(Scan{});
            same = m_scans.end() - 1;
            same->keyword = keyword;
            same->engine = q.engine;
            same->device = q.device;
        }
        const Text site = trimText(q.site);
        same->members.push_back({i, site, lowerText(site), SiteMatcher(gbkToQString(site)), {}});
    }
    if (m_shuffle)
        shuffleScans();
    // Returns first: whoever started the run connects and gets every signal.
    QTimer::singleShot(0, this, &RankScan::begin);
}

void RankScan::begin() {
    if (!m_running)
        return;
    // The event loop runs this: a settings file that cannot be read ends the run with its error.
    bool storing = true;
    try {
        storing = Settings::SortToDB.read(m_settings);
    } catch (const AppError& e) {
        emit error(e.message());
        finish(false);
        return;
    }
    // The database would refuse the rank only after every page had been loaded: the same
    // words now, before the first.
    if (storing) {
        for (const RankQuery& q : m_queries) {
            if (const QString refused = rankFieldsError(trimText(q.site), trimText(q.keyword));
                !refused.isEmpty()) {
                emit error(refused);
                finish(false);
                return;
            }
        }
    }
    QueryRank();
}

void RankScan::stop() {
    if (!m_running)
        return;
    m_stopping = true;
    // A pause ends at once: the page before it was the last; so does a wait for a person.
    if (m_pause.isActive()) {
        m_pause.stop();
        afterPage(false);
    } else if (m_waiting) {
        stopNow();
    }
}

void RankScan::abort() {
    if (!m_running)
        return;
    // A store waiting for the database lets events in: the run ends after it, without
    // pulling the scan from under it.
    if (m_storing) {
        m_stopping = true;
        return;
    }
    cancelLoaders();
    m_pause.stop();
    if (m_current < m_scans.size())
        stopNow();
    else
        finish(true);
}

void RankScan::skipVerification(const QString& reason) {
    if (!m_running || !m_waiting)
        return;
    m_verificationLimit.stop();
    m_waiting = false;
    browser().cancel();
    emit verificationSkipped();
    endScan(Outcome::Blocked, reason);
}

void RankScan::stopNow() {
    Scan& s = m_scans[m_current];
    m_waiting = false;
    m_verificationLimit.stop();
    StopRequested = false;
    for (Member& m : s.members)
        settle(m.query, QueryResult{Outcome::Stopped, 0, {}, {}, s.pages, s.results});
    finish(true);
}

void RankScan::blocked(const QString& reason) {
    if (!m_solveBlocks) {
        endScan(Outcome::Blocked, reason);
        return;
    }
    const Scan& s = m_scans[m_current];
    m_waiting = true;
    m_status.SetStatusText(qStringToGbk(QStringLiteral("请在下方完成验证，完成后查询自动继续")));
    emit verificationNeeded(s.profile.name, s.device);
    awaitVerification();
    if (s.verificationWait > 0)
        m_verificationLimit.start(s.verificationWait * 1000);
}

void RankScan::awaitVerification() {
    browser().waitForNavigation([this](const LoadedPage& loaded) { navigated(loaded); });
}

// A person did something in the verification page: passed it, or not yet.
void RankScan::navigated(const LoadedPage& loaded) {
    if (m_stopping || StopRequested) {
        stopNow();
        return;
    }
    const Scan& s = m_scans[m_current];
    const ResultRecipe& recipe = s.profile.recipe;
    if (showsBlock(recipe, loaded)) {
        awaitVerification();
        return;
    }
    auto passed = [this] {
        m_waiting = false;
        m_verificationLimit.stop();
        emit verificationPassed();
        // The result page again, now that the engine lets the browser through.
        loadPage();
    };
    if (s.profile.mode == ScanMode::Markers) {
        passed();
        return;
    }
    browser().runScript(s.script, [this, passed, &recipe](const QString& answer) {
        if (showsBlock(recipe, readPageAnswer(answer)))
            awaitVerification();
        else
            passed();
    });
}

void RankScan::QueryRank() {
    // A scan that cannot run fails at once, and the next one starts here, not deeper down.
    while (m_running) {
        if (m_stopping || StopRequested) {
            StopRequested = false;
            finish(true);
            return;
        }
        if (m_current >= m_scans.size()) {
            finish(false);
            return;
        }
        Scan& s = m_scans[m_current];
        QString refused;
        try {
            refused = prepare(s);
        } catch (const AppError& e) {
            // The event loop runs this: the settings' error ends the run as a database error
            // does.
            emit error(e.message());
            finish(false);
            return;
        }
        if (refused.isEmpty())
            refused = startScan();
        if (refused.isEmpty())
            return;
        closeScan(Outcome::Failed, refused);
        ++m_current;
    }
}

QString RankScan::prepare(Scan& s) {
    // Read afresh for each scan: a change in the settings counts from the next query. One read
    // of the file for the whole scan.
    const IniFile settings = m_settings.frozen();
    s.profiles = loadEngineProfiles(settings);
    const bool known = s.engine >= 0 && s.engine < static_cast<int>(s.profiles.size());
    const EngineProfile engine =
        known ? s.profiles[static_cast<size_t>(s.engine)] : EngineProfile{};
    s.storing = Settings::SortToDB.read(settings);
    s.pauseMin = Settings::QuerySleep.readInRange(settings);
    s.pauseMax = std::max(s.pauseMin, Settings::QuerySleepMax.clamp(
                                          Settings::QuerySleepMax.readOr(settings, s.pauseMin)));
    s.queryPauseMin = Settings::QueryPause.readInRange(settings);
    s.queryPauseMax = std::max(
        s.queryPauseMin,
        Settings::QueryPauseMax.clamp(Settings::QueryPauseMax.readOr(settings, s.queryPauseMin)));
    s.verificationWait = Settings::VerificationWait.readInRange(settings);
    s.loadLimit = std::chrono::seconds(Settings::PageTimeout.readInRange(settings));
    s.tempLimit = Settings::TempFileLimit.readInRange(settings) * 1024;
    s.depth = Settings::Depth.readInRange(settings);
    s.snapshotDepth = Settings::SnapshotDepth.readInRange(settings);
    s.profile = engine;
    s.loader = &m_browser;
    // An engine not in the table fails as the desktop's does: it has no address.
    if (s.device == Device::Mobile && known) {
        if (!hasMobile(engine))
            return noMobileMessage(engine);
        s.profile = deviceProfile(engine, Device::Mobile);
        try {
            m_mobile = m_mobileLoader ? m_mobileLoader() : nullptr;
        } catch (const AppError& e) {
            return e.message();
        }
        if (!m_mobile)
            return QStringLiteral("没有手机浏览器，无法载入%1的手机页面").arg(engine.name);
        s.loader = m_mobile;
        m_mobile->setLook(mobileLook(engine));
    }
    if (s.profile.mode == ScanMode::Recipe) {
        s.pageSize = effectivePageSize(s.profile, Settings::PageSize.readInRange(settings));
        s.lastPage = (std::max(s.depth, s.snapshotDepth) + s.pageSize - 1) / s.pageSize;
        s.script = resultScript(s.profile.recipe);
    }
    // An address that names no page loads the first one whatever page is asked for.
    if (!s.profile.pages())
        s.lastPage = 1;
    return {};
}

QString RankScan::startScan() {
    Scan& s = m_scans[m_current];
    s.page = 1;
    if (m_proxies && !m_proxies->empty()) {
        const std::optional<size_t> proxy = m_proxies->next();
        if (!proxy)
            return QStringLiteral("所有代理都已搁置，%1 分钟后才有可用的")
                .arg((m_proxies->waitForNext().count() + 59999) / 60000);
        s.proxy = proxy;
        s.proxiesTried << m_proxies->at(*proxy).name();
        browser().setProxy(m_proxies->at(*proxy));
    } else {
        // A run without proxies goes straight, whatever the run before went through.
        browser().setProxy(std::nullopt);
    }
    // Queries of an engine come at a person's pace, not one on the heels of the last.
    if (const auto done = engineDone().find(s.engine); done != engineDone().end()) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - done->second);
        const auto wait = drawPause(s.queryPauseMin, s.queryPauseMax) - since.count();
        if (wait > 0) {
            emit pausing(static_cast<int>(wait), true);
            m_pause.start(static_cast<int>(wait));
            return {};
        }
    }
    loadPage();
    return {};
}

bool RankScan::retryThroughNextProxy(const QString& why) {
    Scan& s = m_scans[m_current];
    if (!s.proxy)
        return false;
    const size_t failed = *std::exchange(s.proxy, std::nullopt);
    m_proxies->count(failed, true, why);
    m_proxies->setAside(failed, why);
    m_status.SetStatusText(qStringToGbk(m_proxies->setAsideLine(failed)));
    if (static_cast<int>(s.proxiesTried.size()) > m_proxyRetries)
        return false;
    const std::optional<size_t> next = m_proxies->next();
    if (!next)
        return false;
    // The query again from its first page: nothing seen through the proxy before counts.
    s.proxy = next;
    s.proxiesTried << m_proxies->at(*next).name();
    s.page = 1;
    s.pages = 0;
    s.results = 0;
    s.listed.clear();
    s.previousUrls.clear();
    s.previousList.clear();
    for (Member& m : s.members)
        m.result.reset();
    browser().setProxy(m_proxies->at(*next));
    loadPage();
    return true;
}

QString RankScan::withProxies(const QString& reason) const {
    const Scan& s = m_scans[m_current];
    if (s.proxiesTried.isEmpty())
        return reason;
    return reason + (s.proxiesTried.size() == 1
                         ? QStringLiteral("（代理 %1）").arg(s.proxiesTried.front())
                         : QStringLiteral("（试过的代理: %1）")
                               .arg(s.proxiesTried.join(QStringLiteral(", "))));
}

void RankScan::loadPage() {
    Scan& s = m_scans[m_current];
    emit progress(static_cast<int>(s.members.front().query) + 1, static_cast<int>(m_queries.size()),
                  s.page);
    ShowPageStatus(s.page);
    browser().loadPage(
        BuildResultPageUrl(s.keyword, s.engine, s.page, s.profiles, s.pageSize, s.device),
        s.loadLimit, [this](const LoadedPage& loaded) { pageLoaded(loaded); });
}

void RankScan::pageLoaded(const LoadedPage& loaded) {
    // The page just loaded: an empty address navigates nowhere.
    browser().GetBrowserHtml({}, [this, loaded](const Text& html) { pageHtml(loaded, html); });
}

void RankScan::pageHtml(const LoadedPage& loaded, const Text& html) {
    Scan& s = m_scans[m_current];
    ++s.pages;
    s.lowerHtml = lowerText(html);
    const QString temp = m_programDir + DataFiles::LastPage;
    QString why;
    if (!AppendLineToFile(temp, gbkPrefix(s.lowerHtml, static_cast<size_t>(s.tempLimit)), true,
                          true, &why) &&
        m_fileError.isEmpty())
        m_fileError = QStringLiteral("Cannot write file %1").arg(temp) +
                      (why.isEmpty() ? QString() : QStringLiteral(": ") + why) +
                      QStringLiteral("; the ranks are not affected");
    // A verification page may come with an error status: what it is matters more.
    if (showsBlock(s.profile.recipe, loaded)) {
        const QString why = QStringLiteral("第 %1 页是验证页面 (%2)").arg(s.page).arg(loaded.url);
        if (!retryThroughNextProxy(why))
            blocked(withProxies(why));
        return;
    }
    if (loaded.proxyFailed) {
        const QString why = QStringLiteral("第 %1 页: %2").arg(s.page).arg(loaded.error);
        if (!retryThroughNextProxy(why))
            endScan(Outcome::Failed, withProxies(why));
        return;
    }
    if (loaded.status != LoadedPage::Status::Loaded) {
        endScan(Outcome::Failed,
                withProxies(QStringLiteral("第 %1 页: %2").arg(s.page).arg(loaded.error)));
        return;
    }
    if (s.profile.mode == ScanMode::Markers)
        readByMarkers();
    else
        browser().runScript(s.script, [this](const QString& answer) { readByRecipe(answer); });
}

void RankScan::readByMarkers() {
    Scan& s = m_scans[m_current];
    const Text text = HtmlToText(s.lowerHtml, "");
    if (s.page > 1 && text == s.previousList) {
        servedAgain();
        return;
    }
    for (Member& m : s.members) {
        // The first page that mentions the site decides: its pieces give the rank, or none.
        if (m.result || m.searchKey.empty() || text.find(m.searchKey) == Text::npos)
            continue;
        QueryResult r;
        r.rank = rankOnPage(s.lowerHtml, m.searchKey, s.profile, s.page);
        // A page of more pieces than results has ranks nothing past the depth looked at.
        if (r.rank > s.depth)
            r.rank = 0;
        r.outcome = r.rank > 0 ? Outcome::Ranked : Outcome::NotFound;
        m.result = r;
    }
    s.previousList = text;
    afterPage(false);
}

// The page served holds what the one before did: the engine does not page this address, and
// asking again would only count the same results twice.
void RankScan::servedAgain() {
    Scan& s = m_scans[m_current];
    --s.pages;
    afterPage(true);
}

void RankScan::readByRecipe(const QString& answer) {
    Scan& s = m_scans[m_current];
    const ResultRecipe& recipe = s.profile.recipe;
    const PageReading reading = readPageAnswer(answer);
    if (!reading.error.isEmpty()) {
        endScan(Outcome::Failed,
                QStringLiteral("第 %1 页无法按结果配方读取: %2").arg(s.page).arg(reading.error));
        return;
    }
    if (showsBlock(recipe, reading)) {
        const QString why = QStringLiteral("第 %1 页是验证页面").arg(s.page);
        if (!retryThroughNextProxy(why))
            blocked(withProxies(why));
        return;
    }
    std::vector<const PageResult*> results;
    QStringList urls;
    for (const PageResult& r : reading.results)
        if (isDestination(r.url, recipe)) {
            results.push_back(&r);
            urls << r.url;
        }
    if (s.page > 1 && !urls.isEmpty() && urls == s.previousUrls) {
        servedAgain();
        return;
    }
    s.previousUrls = urls;
    // No block past the depth counts, however many a page holds; the list may go on to its
    // own depth.
    bool last = isLastPage(recipe, reading);
    const auto room =
        static_cast<size_t>(std::max(0, std::max(s.depth, s.snapshotDepth) - s.results));
    if (results.size() > room) {
        results.resize(room);
        last = true;
    }
    const size_t ranked =
        std::min(results.size(), static_cast<size_t>(std::max(0, s.depth - s.results)));
    if (results.empty()) {
        // A first page without results must say so; otherwise the recipe no longer fits.
        if (s.page == 1 && !patternMatches(recipe.noResults, reading.text)) {
            endScan(
                Outcome::Failed,
                (reading.blocks == 0
                     ? QStringLiteral("第 1 页没有结果块")
                     : QStringLiteral("第 1 页的 %1 个结果块都没有目的网址").arg(reading.blocks)) +
                    QStringLiteral("，页面布局可能已改变"));
            return;
        }
        afterPage(true);
        return;
    }
    for (Member& m : s.members) {
        if (m.result)
            continue;
        for (size_t i = 0; i < ranked; ++i) {
            if (m.matcher.matches(results[i]->url)) {
                QueryResult r;
                r.outcome = Outcome::Ranked;
                r.rank = s.results + static_cast<int>(i) + 1;
                r.url = results[i]->url;
                m.result = r;
                break;
            }
        }
    }
    for (size_t i = 0; i < results.size(); ++i)
        s.listed.push_back(
            {s.results + static_cast<int>(i) + 1, results[i]->url, results[i]->title, {}});
    s.results += static_cast<int>(results.size());
    afterPage(last);
}

void RankScan::afterPage(bool last) {
    Scan& s = m_scans[m_current];
    if (m_stopping || StopRequested) {
        stopNow();
        return;
    }
    const bool allFound = std::all_of(s.members.begin(), s.members.end(),
                                      [](const Member& m) { return m.result.has_value(); });
    // The list to keep may want more pages than the ranks did.
    const bool listWants = s.profile.mode == ScanMode::Recipe && s.results < s.snapshotDepth;
    if ((!allFound || listWants) && !last && s.page < s.lastPage) {
        ++s.page;
        const int pause = drawPause(s.pauseMin, s.pauseMax);
        if (pause > 0)
            emit pausing(pause, false);
        m_pause.start(pause);
        return;
    }
    endScan(Outcome::NotFound, {});
}

void RankScan::endScan(Outcome unfinished, const QString& reason) {
    closeScan(unfinished, reason);
    ++m_current;
    QueryRank();
}

void RankScan::closeScan(Outcome unfinished, const QString& reason) {
    Scan& s = m_scans[m_current];
    const bool result = unfinished == Outcome::NotFound;
    engineDone()[s.engine] = std::chrono::steady_clock::now();
    if (s.proxy && m_proxies)
        m_proxies->count(*s.proxy, !result && unfinished != Outcome::Stopped, reason);
    if (result) {
        m_status.SetStatusText(kGbkDone);
    } else {
        m_status.SetStatusText(qStringToGbk(
            (unfinished == Outcome::Blocked ? QStringLiteral("%1 显示了验证页面，查询已中止: %2")
                                            : QStringLiteral("%1 查询失败: %2"))
                .arg(scanName(s.profile.name, s.device), reason)));
    }
    const bool storing = s.storing;
    if (storing && result && m_listStore && !s.listed.empty()) {
        try {
            m_storing = true;
            const auto storing = qScopeGuard([this] { m_storing = false; });
            m_listStore(ListKey{s.keyword, s.engine, s.device}, s.listed);
        } catch (const AppError& e) {
            if (m_fileError.isEmpty())
                m_fileError = QStringLiteral("The result list of %1 on %2 was not stored: %3; "
                                             "the ranks are not affected")
                                  .arg(gbkToQString(s.keyword), scanName(s.profile.name, s.device),
                                       e.message());
        }
    }
    for (Member& m : s.members) {
        QueryResult r = m.result && result ? *m.result : QueryResult{};
        if (!m.result || !result) {
            r.outcome = unfinished;
            r.reason = reason;
        }
        r.pages = s.pages;
        // Pages loaded only for the list counted no rank.
        r.results = r.outcome == Outcome::Ranked ? r.rank : std::min(s.results, s.depth);
        if (storing && (r.outcome == Outcome::Ranked || r.outcome == Outcome::NotFound)) {
            try {
                m_storing = true;
                const auto storing = qScopeGuard([this] { m_storing = false; });
                r.previous = m_store(RankQuery{m.site, s.keyword, s.engine, s.device}, r);
                r.stored = true;
            } catch (const AppError& e) {
                // This query's result is lost, and said so; the next may store (a lock or a
                // full disk passes), so the run goes on.
                r.outcome = Outcome::Failed;
                r.reason = e.message();
                r.stored = false;
            }
        }
        settle(m.query, r);
    }
}

void RankScan::settle(size_t query, QueryResult result) {
    const RankQuery& q = m_queries[query];
    m_outcomes[query] =
        RankOutcome{trimText(q.site), trimText(q.keyword), q.engine, std::move(result), q.device};
    while (m_emitted < m_outcomes.size() && m_outcomes[m_emitted]) {
        const RankOutcome outcome = *m_outcomes[m_emitted++];
        emit queryFinished(outcome);
    }
}

void RankScan::finish(bool stopped) {
    if (!m_running)
        return;
    m_running = false;
    m_pause.stop();
    m_verificationLimit.stop();
    m_waiting = false;
    cancelLoaders();
    // What finished after a query that never ran is still told, in order.
    for (; m_emitted < m_outcomes.size(); ++m_emitted)
        if (m_outcomes[m_emitted])
            emit queryFinished(*m_outcomes[m_emitted]);
    emit finished(stopped);
}
