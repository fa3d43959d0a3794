// What a rank query costs on top of the browser's own page loads, and whether memory grows.
// Run: QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
//      build/release/bench/rank_bench
#include "app/application.h"
#include "core/statussink.h"
#include "fakeengine.h"
#include "modules/browserloader.h"
#include "rank/engines.h"
#include "rank/rankscan.h"
#include "rank/resultrecipe.h"
#include "resident.h"
#include "resultpage.h"
#include "testserver.h"
#include "text/codepage.h"
#include "text/htmltotext.h"
#include "text/inifile.h"
#include "text/linewriter.h"
#include "todaypages.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Discards every status text, so a scan can run with nothing to show it on.
class NoStatus : public StatusSink {
public:
    void SetStatusText(const Text&) override {}
};

// One run of queries, to its end.
QueryResult runQuery(PageLoader& browser, const IniFile& settings, const QString& dir,
                     const Text& site, const Text& keyword, int engine) {
    // The scan gets one query, a stop flag left false, and a callback that answers every query
    // with an empty optional. The result kept is the last one queryFinished delivers, or a default
    // QueryResult if none comes; the nested event loop runs until finished.
    NoStatus status;
    bool stop = false;
    RankScan scan(browser, status, settings, dir + QLatin1Char('/'), stop,
                  [](const RankQuery&, const QueryResult&) { return std::optional<int>(); });
    QueryResult result;
    QObject::connect(&scan, &RankScan::queryFinished,
                     [&result](const RankOutcome& o) { result = o.result; });
    QEventLoop loop;
    QObject::connect(&scan, &RankScan::finished, &loop, &QEventLoop::quit);
    scan.start({{site, keyword, engine}});
    loop.exec();
    return result;
}

// The page the browser holds, serialized.
Text pageHtml(PageLoader& browser) {
    // GetBrowserHtml answers through its callback, so a nested event loop runs until the callback
    // has stored the text and quit it.
    Text html;
    QEventLoop loop;
    browser.GetBrowserHtml({}, [&](const Text& h) {
        html = h;
        loop.quit();
    });
    loop.exec();
    return html;
}

// Takes the values by copy and sorts them; the median is at size/2, index 15 of 30.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The text-marker scan's own work on one loaded page: lower-casing, "temp.txt", the text, the
// pieces.
void markerWorkPerPage(const QString& dir) {
    // 1 << 20 is 1,048,576.
    const Text page = makeResultPage(1 << 20);
    EngineProfile profile = defaultEngineProfiles()[0];
    profile.delimiter = Text(kResultDelimiter);
    // The time printed is the total over 50 rounds in nanoseconds divided by 1e6 and by 50, so
    // milliseconds per page. Each round appends one more lowered page to temp.txt.
    constexpr int kRounds = 50;
    QElapsedTimer timer;
    timer.start();
    int found = 0;
    for (int i = 0; i < kRounds; ++i) {
        const Text lower = lowerText(page);
        AppendLineToFile(dir + QStringLiteral("/temp.txt"), lower, true, true);
        found += HtmlToText(lower, "").find("no-such-site.example") != Text::npos;
        found += rankOnPage(lower, "no-such-site.example", profile, 1);
    }
    std::printf("text markers, own work per 1 MB page: %.2f ms (%d)\n",
                static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds, found);
}

// A Baidu page of today's markup, the desktop's or the phone's, about 1 MB: fifty results with
// long snippets among cards and ads, the desktop's right column before the list.
std::string largeTodayPage(Device device) {
    TodayPages::Page page;
    page.mobile = device == Device::Mobile;
    page.keyword = "bench";
    page.decoySite = "www.decoy.cn";
    // With 50 web results, an ad where i % 10 is 3 and a card where it is 6, the page has 60
    // blocks; at 19,000 filler characters each that is about 1.14 MB of filler alone.
    const std::string filler(19000, 'x');
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i + 1);
        if (i % 10 == 3)
            page.blocks.push_back(
                {TodayPages::BlockKind::Ad, "https://ad" + n + ".example/", "ad " + n, filler, ""});
        if (i % 10 == 6)
            page.blocks.push_back({TodayPages::BlockKind::CardNoUrl, "", "card " + n, filler, ""});
        // Odd results carry the source name text; even ones carry none.
        page.blocks.push_back({TodayPages::BlockKind::Web,
                               "https://www.r" + n + "-result.org/a?b=" + n + "&c=1",
                               "bench 结果 " + n, filler, i % 2 ? "CSDN技术社区" : ""});
    }
    return TodayPages::resultPage(page);
}

// The recipe scan's own work on one loaded page, in the real browser: the in-page script and
// the matching, and apart from it the serialization kept in "temp.txt". The phone's page is
// read by the phone's recipe (a key of an attribute's JSON) in a browser that is a phone.
void recipeWorkPerPage(const QString& dir, Device device) {
    const EngineProfile profile = deviceProfile(defaultEngineProfiles()[0], device);
    const std::string html = largeTodayPage(device);
    TestServer server;
    // Every request gets this one page, and Content-Length is the byte size of the html.
    server.setDefaultResponse(TestResponse::raw(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
        "Content-Length: " +
        std::to_string(html.size()) + "\r\n\r\n" + html));
    // Only the phone uses mobileLook; the desktop gets a default DeviceLook.
    const DeviceLook look =
        device == Device::Mobile ? mobileLook(defaultEngineProfiles()[0]) : DeviceLook{};
    const auto page = createBrowserPage(dir + QStringLiteral("/recipe-browser"), look);
    PageLoader& browser = *page;
    browser.setLook(look);
    LoadedPage loaded;
    {
        QEventLoop loop;
        // The load may take up to 60 seconds; the nested loop waits for its callback.
        browser.loadPage(server.url("/s?wd=bench&pn=0"), std::chrono::seconds(60),
                         [&](const LoadedPage& l) {
                             loaded = l;
                             loop.quit();
                         });
        loop.exec();
    }
    // A page that did not load is reported, and nothing is timed.
    if (loaded.status != LoadedPage::Status::Loaded) {
        std::printf("recipe page did not load: %s\n", qPrintable(loaded.error));
        return;
    }
    const ResultRecipe& recipe = profile.recipe;
    const QString script = resultScript(recipe);
    const SiteMatcher matcher(QStringLiteral("www.not-there.cn"));
    std::vector<double> scan;
    std::vector<double> keep;
    size_t results = 0;
    // Each of the 30 rounds times two phases apart, split by restarting the timer. The first is
    // running the script, reading its answer and matching (scan); the second is the serialization,
    // lower-casing and append to temp.txt (keep).
    for (int round = 0; round < 30; ++round) {
        QElapsedTimer timer;
        timer.start();
        QString answer;
        QEventLoop loop;
        browser.runScript(script, [&](const QString& a) {
            answer = a;
            loop.quit();
        });
        loop.exec();
        const PageReading reading = readPageAnswer(answer);
        int matched = 0;
        for (const PageResult& r : reading.results)
            matched += isDestination(r.url, recipe) && matcher.matches(r.url);
        // The number printed adds the results read to those matched, so both steps feed the
        // output.
        results = reading.results.size() + static_cast<size_t>(matched);
        scan.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const Text lower = lowerText(pageHtml(browser));
        AppendLineToFile(dir + QStringLiteral("/temp.txt"), lower, true, true);
        keep.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // html.size() / 1024 is integer division, in whole KB.
    std::printf("recipe, %s, %zu KB page, %zu results: in-page script and matching %.2f ms "
                "(median of 30); the page serialized by the browser and kept in temp.txt %.2f ms\n",
                qPrintable(deviceName(device)), html.size() / 1024, results, median(scan),
                median(keep));
}

// Page loads and time for a query that finds nothing within a depth of 500.
void depthAgainstPageSize(const QString& dir) {
    // A depth of 500 spans 500 / 10 = 50 pages at a page size of 10 and 500 / 50 = 10 pages at 50.
    FakeEngine engine;
    engine.setMarkup(FakeEngine::Markup::Today);
    writeEngineSettings(dir, engine.address(), false, false);
    IniFile settings(dir + QStringLiteral("/Setting.ini"));
    const auto page = createBrowserPage(dir + QStringLiteral("/depth-browser"));
    PageLoader& browser = *page;
    for (const int size : {10, 50}) {
        settings.writeInteger("SortQuery", "PageSize", size);
        // The engine's count of served pages, read before and after, gives the loads of this one
        // query.
        const int before = engine.pagesServed();
        QElapsedTimer timer;
        timer.start();
        const QueryResult r = runQuery(browser, settings, dir, "www.not-there.cn", "depth", 0);
        std::printf("depth 500, page size %d: %d page loads, %d results, %lld ms\n", size,
                    engine.pagesServed() - before, r.results,
                    static_cast<long long>(timer.elapsed()));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    Application::prepare();
    Application app(argc, argv);
    QTemporaryDir dir;
    markerWorkPerPage(dir.path());
    recipeWorkPerPage(dir.path(), Device::Pc);
    recipeWorkPerPage(dir.path(), Device::Mobile);
    depthAgainstPageSize(dir.path());

    // A second engine with its default markup, the older layout the printed line names, serves the
    // comparison and the memory runs.
    FakeEngine engine;
    writeEngineSettings(dir.path(), engine.address(), false);
    IniFile settings(dir.filePath(QStringLiteral("Setting.ini")));
    const auto page = createBrowserPage(dir.filePath(QStringLiteral("browser")));
    PageLoader& browser = *page;
    // The same 50 pages through a bare page, loaded one after another.
    QWebEngineProfile bareProfile;
    // The baseline is a plain page in its own profile, loading the same 50 result URLs with no
    // scan around it.
    QWebEnginePage bare(&bareProfile);
    QElapsedTimer timer;
    timer.start();
    for (int page = 1; page <= 50; ++page) {
        QEventLoop loop;
        QObject::connect(&bare, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        const Text url = BuildResultPageUrl("bench", 0, page, loadEngineProfiles(settings));
        bare.load(QUrl(QString::fromStdString(url)));
        loop.exec();
        // Each page is also serialized with toHtml. exec is repeated until the callback has run,
        // since the same loop also quits on any further loadFinished.
        bool got = false;
        bare.toHtml([&](const QString&) {
            got = true;
            loop.quit();
        });
        while (!got)
            loop.exec();
    }
    const double bareMs = static_cast<double>(timer.elapsed());

    timer.restart();
    // The rank query is for a site absent from the pages and is timed against the bare loads; the
    // printed ratio is query time over bare time.
    runQuery(browser, settings, dir.path(), "not-there.example", "bench", 0);
    const double queryMs = static_cast<double>(timer.elapsed());
    // Resident memory after the first query is the baseline for growth.
    const long afterFirst = residentKiB();
    std::printf("50 pages of the older layout: bare page %.0f ms, rank query %.0f ms (%.2fx)\n",
                bareMs, queryMs, queryMs / bareMs);

    // Nine more queries, with keywords bench0 to bench8 on engines 0, 1 and 2 in turn, make ten in
    // all; the ratio of the two readings shows how much memory grew.
    for (int i = 0; i < 9; ++i)
        runQuery(browser, settings, dir.path(), "not-there.example", "bench" + std::to_string(i),
                 i % 3);
    const long afterTen = residentKiB();
    std::printf("resident: %ld KiB after 1 query, %ld KiB after 10 (%.2fx)\n", afterFirst, afterTen,
                static_cast<double>(afterTen) / static_cast<double>(afterFirst));
    return 0;
}
