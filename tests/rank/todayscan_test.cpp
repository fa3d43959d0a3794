// Rank queries through the real browser against fake engines that serve today's markup: the
// result recipes, matching by destination, the engine's last page, verification pages and
// failed loads as the browser sees them. The scan's state machine alone (order, depth, stop,
// sharing a scan, the database's refusals) is tested without a browser in scanmachine_test.
#include "core/statussink.h"
#include "fakeengine.h"
#include "modules/browserloader.h"
#include "outcomename.h"
#include "rank/engines.h"
#include "rank/rankscan.h"
#include "store/rankdb.h"
#include "store/resultlists.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Engine numbers as the scan and the fake engine take them; the first three match the engine field
// of TodayPages::Page, with 0 for Baidu, 1 for Sogou and 2 for Haosou.
constexpr int kBaidu = 0;
constexpr int kSogou = 1;
constexpr int kHaosou = 2;
// The engine defined only by kFourthEngine in the settings below; its results are asked for as
// engine 3.
constexpr int kFourth = 3;

using Plan = FakeEngine::TodayPlan;
using Trouble = FakeEngine::Trouble;

// Keeps only the most recent status line, so a test can check what the scan showed last, such as
// "完成" after a finished query or the reason after a failure.
class LastStatus : public StatusSink {
public:
    // The sink receives GBK text; converting it here lets the tests compare it with UTF-8 QString
    // literals.
    void SetStatusText(const Text& text) override { last = gbkToQString(text); }
    QString last;
};

// The fourth engine, added by settings alone: a list whose title links lead straight to the
// destinations.
const std::string kFourthEngine = "Added=find\r\n"
                                  "FindName=\xD5\xD2\xD5\xD2\r\n" // 找找
                                  "FindPage=/search?q={keyword}&first={first}\r\n"
                                  "FindBlocks=#b_results > li\r\n"
                                  "FindSkip=.b_ad\r\n"
                                  "FindUrlFrom=h2 > a\r\n"
                                  "FindUrlAttribute=href\r\n"
                                  "FindTitle=h2\r\n"
                                  "FindNext=a.sb_pagN\r\n";

// Each test gets its own temporary program folder, fake engine and status sink. The browsers are
// created lazily on the first run and reused by every later query in the same test.
class TodayScanTest : public testing::Test {
protected:
    void SetUp() override {
        // Setting the variable to 1 skips each test before anything is written or a browser is
        // started, for machines without a usable browser.
        if (qEnvironmentVariableIntValue("MT_SKIP_BROWSER_TESTS") == 1)
            GTEST_SKIP() << "MT_SKIP_BROWSER_TESTS=1: the browser tests are switched off";
        ASSERT_TRUE(m_dir.isValid());
        // Today's markup is the default for every test; ChangedLayoutFails switches the engine to
        // the older layout afterwards.
        m_engine.setMarkup(FakeEngine::Markup::Today);
        // Writes the settings for the three built-in engines pointing at the fake engine, then
        // appends the fourth engine's recipe with its address and the phone addresses of Baidu and
        // Haosou. No SogouMobileAddress is written, which is why Sogou's phone queries fail in
        // BothDevicesLoadEachPageOnce.
        ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine.address(), true, false,
                                        kFourthEngine + "FindAddress=" + m_engine.address() +
                                            "\r\nBaiduMobileAddress=" + m_engine.mobileAddress() +
                                            "\r\nHaosouMobileAddress=" + m_engine.mobileAddress() +
                                            "\r\n"));
        // A 3-second page time-out keeps the silent-server and endless-script cases short; the
        // expected reason "3 秒内未载入完成" depends on this value.
        settings().writeInteger("SortQuery", "PageTimeout", 3);
    }

    void TearDown() override {
        // Both browsers are destroyed before the folder is removed, because their profile lives in
        // the browser subfolder.
        m_browser.reset();
        m_phone.reset();
        // The browser profile writes its last files after the page has gone.
        for (int i = 0; i < 100 && !QDir(m_dir.path()).removeRecursively(); ++i)
            QThread::msleep(100);
    }

    // Reopened on each call, so values written between queries (such as SnapshotDepth) are read by
    // the next run.
    IniFile settings() const { return IniFile(m_dir.filePath("Setting.ini")); }
    QString programDir() const { return m_dir.path() + QLatin1Char('/'); }
    RankDatabase database() const {
        return RankDatabase(DatabaseAddress::file(m_dir.filePath("Sort.mdb")));
    }

    // Runs the queries as one run, in its own event loop, and returns their outcomes.
    std::vector<RankOutcome> run(const std::vector<RankQuery>& queries) {
        // One desktop browser serves every run of a test, and its profile persists in the
        // temporary folder.
        if (!m_browser)
            m_browser = createBrowserPage(m_dir.filePath("browser"));
        const IniFile ini = settings();
        // Opened for this run only; both store callbacks below write through it, and it closes
        // when run returns.
        RankDatabase db(DatabaseAddress::file(m_dir.filePath("Sort.mdb")));
        // Never set here, so each run goes on until the scan emits finished by itself.
        bool stop = false;
        // The store callback writes one history row per finished query with the rank and the
        // destination; not-found queries are stored too (rank 0, empty url), as
        // RanksByDestinationAndTheCountingRule counts a row for each case.
        RankScan scan(*m_browser, m_status, ini, programDir(), stop,
                      [&db](const RankQuery& q, const QueryResult& r) {
                          return db.StoreRank(q.site, q.keyword, q.engine, r.rank, r.url);
                      });
        // Receives the list of counted results the scan saw, which TheResultListIsKeptAsSeen reads
        // back by keyword, engine, device and date.
        scan.setListStore([&db](const ListKey& key, const std::vector<ListedResult>& results) {
            ResultLists(db).store(key, results, LockWait{});
        });
        // Made only when a phone page is asked for, as the programs do.
        scan.setMobileLoader([this] {
            if (!m_phone)
                m_phone = createBrowserPage(m_dir.filePath("browser"),
                                            mobileLook(defaultEngineProfiles()[kBaidu]));
            return m_phone.get();
        });
        std::vector<RankOutcome> outcomes;
        // Connected before start so every outcome is caught; outcomes arrive in the order the
        // queries finish, which the device check in BothDevicesLoadEachPageOnce ties to the order
        // given.
        QObject::connect(&scan, &RankScan::queryFinished,
                         [&outcomes](const RankOutcome& o) { outcomes.push_back(o); });
        QEventLoop loop;
        // The nested loop returns only when the scan has finished all queries, so run is
        // synchronous for the caller.
        QObject::connect(&scan, &RankScan::finished, &loop, &QEventLoop::quit);
        scan.start(queries);
        loop.exec();
        return outcomes;
    }

    // Runs one query as a whole run and returns its result; the site is converted to GBK here,
    // while the keyword is passed through as given.
    QueryResult query(const QString& site, const std::string& keyword, int engine,
                      Device device = Device::Pc) {
        const std::vector<RankOutcome> outcomes =
            run({{qStringToGbk(site), keyword, engine, device}});
        EXPECT_EQ(outcomes.size(), 1u);
        // An empty outcome list already fails the expectation above; the default result then
        // avoids reading past the end.
        return outcomes.empty() ? QueryResult{} : outcomes.front().result;
    }

    QTemporaryDir m_dir;
    FakeEngine m_engine;
    LastStatus m_status;
    std::unique_ptr<PageLoader> m_browser;
    std::unique_ptr<PageLoader> m_phone;
};

TEST_F(TodayScanTest, RanksByDestinationAndTheCountingRule) {
    // The query string holds '&', so the reported destination must match the page's link after its
    // entities are decoded.
    const std::string target = "https://www.target.cn/seo/page?a=1&b=2";
    const struct {
        const char* name;
        int engine;
        QString typed;
        Plan plan;
        Outcome outcome;
        // Expected ranks follow (page − 1) × 10 + index + 1 for a placement {{page, index}, url}:
        // {{3, 7}} gives 28, {{2, 2}} gives 13. Ads, cards without a destination, the right column
        // and results before a typed path are not counted as hits, so Haosou's {{1, 5}} behind an
        // ad is still 6.
        int rank;
        std::string url; // the destination reported
        // For a last page with a next link the scan reads one more page that has no results, so
        // lastPage 2 with lastHasNext gives 3.
        int pages;       // pages loaded
    } cases[] = {
        {"Baidu, first result, & in mu", kBaidu, "www.target.cn",
         Plan{.placed = {{{1, 0}, target}}}, Outcome::Ranked, 1, target, 1},
        {"Baidu, page 3, right column leads to the site on every page", kBaidu, "www.target.cn",
         Plan{.placed = {{{3, 7}, target}}, .decoySite = "www.target.cn"}, Outcome::Ranked, 28,
         target, 3},
        {"Sogou, site-cluster card on page 2", kSogou, "www.target.cn",
         Plan{.placed = {{{2, 2}, target}}}, Outcome::Ranked, 13, target, 2},
        {"Haosou, behind an ad that leads to the site", kHaosou, "www.target.cn",
         Plan{.placed = {{{1, 5}, target}}, .adUrl = "https://www.target.cn/ad"}, Outcome::Ranked,
         6, target, 1},
        {"typed without www", kBaidu, "target.cn", Plan{.placed = {{{1, 4}, target}}},
         Outcome::Ranked, 5, target, 1},
        {"typed with www, a subdomain ranks", kSogou, "www.target.cn",
         Plan{.placed = {{{1, 3}, "http://m.target.cn/"}}}, Outcome::Ranked, 4,
         "http://m.target.cn/", 1},
        {"typed in capitals with a scheme", kHaosou, "HTTPS://Target.CN",
         Plan{.placed = {{{2, 0}, target}}}, Outcome::Ranked, 11, target, 2},
        {"a typed path passes over the site's other pages", kBaidu, "target.cn/blog",
         Plan{.placed = {{{1, 1}, target}, {{2, 3}, "https://target.cn/blog/post?id=9"}}},
         Outcome::Ranked, 14, "https://target.cn/blog/post?id=9", 2},
        {"a look-alike host is another site", kSogou, "target.cn",
         Plan{.placed = {{{1, 1}, "https://www.mytarget.cn/"}, {{1, 6}, target}}}, Outcome::Ranked,
         7, target, 1},
        {"named only in another result's snippet", kBaidu, "www.target.cn",
         Plan{.snippetSite = "www.target.cn", .lastPage = 3}, Outcome::NotFound, 0, "", 3},
        {"only in an ad and the right column", kBaidu, "www.target.cn",
         Plan{.adUrl = target, .decoySite = "www.target.cn", .lastPage = 2}, Outcome::NotFound, 0,
         "", 2},
        {"last page without a next link ends the scan", kHaosou, "www.target.cn",
         Plan{.lastPage = 2}, Outcome::NotFound, 0, "", 2},
        {"a page without results after the last one ends it", kSogou, "www.target.cn",
         Plan{.lastPage = 2, .lastHasNext = true}, Outcome::NotFound, 0, "", 3},
        {"nothing matched the keyword", kBaidu, "www.target.cn",
         Plan{.trouble = {{1, Trouble::NoResults}}}, Outcome::NotFound, 0, "", 1},
        {"an engine added by settings alone", kFourth, "target.cn",
         Plan{.placed = {{{2, 4}, target}}, .adUrl = target}, Outcome::Ranked, 15, target, 2},
    };
    // Each case gets its own keyword ("seo1", "seo2", …), so its plan never mixes with another
    // case's pages or history row.
    int keyword = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "seo" + std::to_string(++keyword);
        m_engine.plan(key, c.plan);
        // The fake engine counts pages across the whole test, so each case compares the
        // difference, which must equal the pages the result itself reports.
        const int before = m_engine.pagesServed();
        const QueryResult r = query(c.typed, key, c.engine);
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(c.outcome)) << r.reason.toStdString();
        EXPECT_EQ(r.rank, c.rank);
        EXPECT_EQ(r.url.toStdString(), c.url);
        EXPECT_EQ(m_engine.pagesServed() - before, c.pages);
        EXPECT_EQ(r.pages, c.pages);
        // Every case ends with the status "完成", including not-found ones, since only blocked or
        // failed queries show a reason.
        EXPECT_EQ(m_status.last, QStringLiteral("完成"));
    }
    // One row each, with the destination that ranked.
    const std::vector<RankDatabase::HistoryRow> rows = database().historyRows(100);
    // Fifteen cases, fifteen rows: each query stores exactly one row, whether ranked or not found.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The rows are compared in reverse case order, so the test expects historyRows to list the
        // newest row first.
        const auto& c = cases[std::size(cases) - 1 - i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows[i].rank, c.rank);
        EXPECT_EQ(rows[i].url.toStdString(), c.url);
        EXPECT_EQ(rows[i].engine, c.engine);
    }
}

// A block, a failed load, a dead server and a changed layout are no results: nothing is stored
// and the rank stored earlier that day stays.
TEST_F(TodayScanTest, BlockedAndFailedAreNoResults) {
    // Blocked means the engine answered with a verification page or a redirect to one; failed
    // means an error status or no answer within the page time-out.
    const struct {
        const char* name;
        int engine;
        Plan plan;
        Outcome outcome;
        int pages;
        QString reason; // part of it
    } cases[] = {
        {"Baidu redirects to its captcha", kBaidu, Plan{.trouble = {{1, Trouble::Captcha302}}},
         Outcome::Blocked, 1, "/static/captcha/"},
        {"Baidu's verification page on page 2", kBaidu, Plan{.trouble = {{2, Trouble::Captcha200}}},
         Outcome::Blocked, 2, "第 2 页"},
        {"Sogou redirects to its antispider page", kSogou,
         Plan{.trouble = {{1, Trouble::Captcha302}}}, Outcome::Blocked, 1, "/antispider/"},
        {"Sogou's verification page", kSogou, Plan{.trouble = {{1, Trouble::Captcha200}}},
         Outcome::Blocked, 1, "验证页面"},
        {"Haosou's verification page", kHaosou, Plan{.trouble = {{3, Trouble::Captcha200}}},
         Outcome::Blocked, 3, "第 3 页"},
        {"HTTP 500", kBaidu, Plan{.trouble = {{2, Trouble::ServerError}}}, Outcome::Failed, 2,
         "500"},
        {"a server that never answers", kSogou, Plan{.trouble = {{1, Trouble::Silent}}},
         Outcome::Failed, 1, "3 秒内未载入完成"},
    };
    RankDatabase db = database();
    int keyword = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "trouble" + std::to_string(++keyword);
        // Stores rank 9 for the keyword first, so the check after the loop shows that a blocked or
        // failed query neither overwrites it nor adds a row.
        db.StoreRank("www.target.cn", key, c.engine, 9, QStringLiteral("https://www.target.cn/"));
        m_engine.plan(key, c.plan);
        const int before = m_engine.pagesServed();
        const QueryResult r = query("www.target.cn", key, c.engine);
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(c.outcome));
        EXPECT_EQ(r.rank, 0);
        EXPECT_TRUE(r.reason.contains(c.reason)) << r.reason.toStdString();
        // A block or failure on page 2 or 3 still counts the pages loaded up to it, and nothing is
        // read after it.
        EXPECT_EQ(m_engine.pagesServed() - before, c.pages);
        // The reason given in the result is also what the status line shows.
        EXPECT_TRUE(m_status.last.contains(r.reason)) << m_status.last.toStdString();
    }
    const std::vector<RankDatabase::HistoryRow> rows = db.historyRows(100);
    ASSERT_EQ(rows.size(), std::size(cases));
    // One row per case, all still rank 9: the seeded rows are untouched and no new row was
    // written.
    for (const RankDatabase::HistoryRow& row : rows)
        EXPECT_EQ(row.rank, 9);
}

// A page whose script never ends fails its query within the page time-out (3 s here), scripts
// included; the next query on the engine gets a fresh renderer and ranks.
TEST_F(TodayScanTest, AnEndlessScriptIsBoundedByThePageTimeout) {
    // The two cases put the endless script before and after the page's own load completes.
    const struct {
        const char* name;
        Trouble trouble;
    } cases[] = {
        {"while the page loads", Trouble::EndlessScriptWhileLoading},
        {"after the page has loaded", Trouble::EndlessScriptAfterLoad},
    };
    int keyword = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "endless" + std::to_string(++keyword);
        // The same engine serves both keywords; the "ok" keyword places the site at index 3 on
        // page 1, rank 4.
        m_engine.plan(key, Plan{.trouble = {{1, c.trouble}}});
        m_engine.plan(key + "ok", Plan{.placed = {{{1, 3}, "https://www.target.cn/"}}});
        QElapsedTimer clock;
        clock.start();
        const QueryResult r = query("www.target.cn", key, kBaidu);
        // Timed around the whole query, including the browser's start on the first case.
        const qint64 took = clock.elapsed();
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(Outcome::Failed));
        // Far below the minute a script was once given after the load's own limit.
        EXPECT_LT(took, 20000) << r.reason.toStdString();
        std::printf("[ info ] %s: failed after %lld ms (%s)\n", c.name,
                    static_cast<long long>(took), r.reason.toUtf8().constData());
        // Runs right after the failure on the same engine, showing that the stuck renderer does
        // not block the next query.
        const QueryResult next = query("www.target.cn", key + "ok", kBaidu);
        EXPECT_STREQ(outcomeName(next.outcome), outcomeName(Outcome::Ranked))
            << next.reason.toStdString();
    }
}

// Pages of the older layout read by a recipe: no result block on page 1 means the markup has
// changed, which is a failure, not a site that is nowhere.
TEST_F(TodayScanTest, ChangedLayoutFails) {
    // With the older markup the today recipes find no result block, which must be a failure rather
    // than not found.
    m_engine.setMarkup(FakeEngine::Markup::Older);
    m_engine.place("old", {"www.target.cn", 1, 0, false});
    const QueryResult r = query("www.target.cn", "old", kBaidu);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_TRUE(r.reason.contains(QStringLiteral("页面布局可能已改变"))) << r.reason.toStdString();
    // The scan stops after page 1 instead of paging on; the count is absolute since the fake
    // engine is new in each test.
    EXPECT_EQ(m_engine.pagesServed(), 1);
    // A changed layout stores no row.
    EXPECT_TRUE(database().historyRows(10).empty());
}

// Keywords with the characters that separate a query's parameters reach the engine as typed.
TEST_F(TodayScanTest, KeywordsReachTheEngineAsTyped) {
    // Each keyword holds a character that splits or ends a query string (+, &, =, ?, %, #) or
    // needs encoding (brackets, angle brackets, a space, Chinese).
    const QString keywords[] = {QStringLiteral("C++ 教程"), QStringLiteral("a&b=c"),
                                QStringLiteral("?"), QStringLiteral("100%+ #1 [x] <y>")};
    for (const int engine : {kBaidu, kSogou, kHaosou, kFourth}) {
        for (const QString& keyword : keywords) {
            SCOPED_TRACE(keyword.toStdString() + " engine " + std::to_string(engine));
            // Placed at index 3 on page 1, so each query ranks 4 after one page, adding exactly
            // one request.
            m_engine.plan(keyword.toStdString(), Plan{.placed = {{{1, 3}, "https://t.cn/"}}});
            const int before = static_cast<int>(m_engine.served().size());
            // The keyword is sent as GBK, as the programs store it, while the fake engine reports
            // the keyword it decoded in UTF-8.
            const QueryResult r = query("t.cn", qStringToGbk(keyword), engine);
            EXPECT_EQ(r.outcome, Outcome::Ranked) << r.reason.toStdString();
            EXPECT_EQ(r.rank, 4);
            const std::vector<FakeEngine::Request> served = m_engine.served();
            ASSERT_EQ(served.size(), static_cast<size_t>(before) + 1);
            // The raw request target is printed on mismatch to show how the keyword was encoded.
            EXPECT_EQ(served.back().keyword, keyword.toStdString()) << served.back().target;
        }
    }
}

// The phone pages of 百度 (the destination in data-log's JSON, written with entities, escaped
// quotes and slashes, or raw) and 好搜 (data-pcurl), read by the counting rule: cards without a
// destination of their own (no "mu", an empty one, a pseudo host, "null", a data-log that is no
// JSON, the site only in a nested object), ads and a block outside the list take no rank.
TEST_F(TodayScanTest, PhonePagesRankByTheCountingRule) {
    // The '&' must survive the destination's encodings on both phone pages (entities, escaped
    // JSON, raw data-log, data-pcurl).
    const std::string target = "https://www.target.cn/m/page?a=1&b=2";
    const struct {
        const char* name;
        int engine;
        Plan plan;
        Outcome outcome;
        int rank;
        std::string url;
        int pages;
    } cases[] = {
        {"Baidu, first result, & in mu", kBaidu, Plan{.placed = {{{1, 0}, target}}},
         Outcome::Ranked, 1, target, 1},
        {"Baidu, after a title with escaped quotes", kBaidu, Plan{.placed = {{{1, 1}, target}}},
         Outcome::Ranked, 2, target, 1},
        {"Baidu, raw data-log in single quotes", kBaidu, Plan{.placed = {{{2, 3}, target}}},
         Outcome::Ranked, 14, target, 2},
        {"Baidu, a card with a destination", kBaidu, Plan{.placed = {{{2, 2}, target}}},
         Outcome::Ranked, 13, target, 2},
        {"Baidu, page 3, cards and a block outside the list lead to the site", kBaidu,
         Plan{.placed = {{{3, 7}, target}}, .decoySite = "www.target.cn"}, Outcome::Ranked, 28,
         target, 3},
        {"Baidu, only in ads, cards and outside the list", kBaidu,
         Plan{.adUrl = target, .decoySite = "www.target.cn", .lastPage = 2}, Outcome::NotFound, 0,
         "", 2},
        {"Baidu, nothing matched", kBaidu, Plan{.trouble = {{1, Trouble::NoResults}}},
         Outcome::NotFound, 0, "", 1},
        {"Haosou, page 2", kHaosou, Plan{.placed = {{{2, 5}, target}}}, Outcome::Ranked, 16, target,
         2},
        {"Haosou, behind an ad that leads to the site", kHaosou,
         Plan{.placed = {{{1, 6}, target}}, .adUrl = target}, Outcome::Ranked, 7, target, 1},
        {"Haosou, the page after the last has no results", kHaosou, Plan{.lastPage = 2},
         Outcome::NotFound, 0, "", 3},
        {"Haosou, nothing matched", kHaosou, Plan{.trouble = {{1, Trouble::NoResults}}},
         Outcome::NotFound, 0, "", 1},
    };
    // Same pattern as the desktop table with "phone" keywords; {{2, 5}} on Haosou gives 16 and
    // {{1, 6}} behind an ad gives 7.
    int keyword = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "phone" + std::to_string(++keyword);
        m_engine.plan(key, c.plan);
        // Counted through served() so the loop below can check each request of this case only.
        const size_t before = m_engine.served().size();
        const QueryResult r = query("www.target.cn", key, c.engine, Device::Mobile);
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(c.outcome)) << r.reason.toStdString();
        EXPECT_EQ(r.rank, c.rank);
        EXPECT_EQ(r.url.toStdString(), c.url);
        EXPECT_EQ(r.pages, c.pages);
        const std::vector<FakeEngine::Request> served = m_engine.served();
        ASSERT_EQ(served.size() - before, static_cast<size_t>(c.pages));
        // Every request of a phone query must reach the phone address with the phone user agent;
        // none may fall back to the desktop page.
        for (size_t i = before; i < served.size(); ++i) {
            EXPECT_TRUE(served[i].mobile) << served[i].target;
            EXPECT_EQ(served[i].userAgent, kPhoneUserAgent);
        }
        EXPECT_EQ(m_status.last, QStringLiteral("完成"));
    }
    // Across all cases, no phone query reached a desktop address.
    EXPECT_EQ(m_engine.sentToDesktop(), 0);
}

// A phone page that is a verification page, an error or silence is no result either.
TEST_F(TodayScanTest, PhonePagesBlockedAndFailed) {
    const struct {
        const char* name;
        int engine;
        Plan plan;
        Outcome outcome;
        int pages;
        QString reason; // part of it
    } cases[] = {
        {"Baidu redirects to its captcha", kBaidu, Plan{.trouble = {{1, Trouble::Captcha302}}},
         Outcome::Blocked, 1, "/static/captcha/"},
        {"Baidu's verification page on page 2", kBaidu, Plan{.trouble = {{2, Trouble::Captcha200}}},
         Outcome::Blocked, 2, "第 2 页"},
        {"Haosou's verification page", kHaosou, Plan{.trouble = {{1, Trouble::Captcha200}}},
         Outcome::Blocked, 1, "验证页面"},
        {"HTTP 500", kHaosou, Plan{.trouble = {{2, Trouble::ServerError}}}, Outcome::Failed, 2,
         "500"},
        {"a server that never answers", kBaidu, Plan{.trouble = {{1, Trouble::Silent}}},
         Outcome::Failed, 1, "3 秒内未载入完成"},
    };
    int keyword = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "phonetrouble" + std::to_string(++keyword);
        m_engine.plan(key, c.plan);
        const int before = m_engine.pagesServed();
        const QueryResult r = query("www.target.cn", key, c.engine, Device::Mobile);
        EXPECT_STREQ(outcomeName(r.outcome), outcomeName(c.outcome));
        EXPECT_TRUE(r.reason.contains(c.reason)) << r.reason.toStdString();
        EXPECT_EQ(m_engine.pagesServed() - before, c.pages);
        // Phone failures are labelled "（手机）" in the status line, so they can be told apart from
        // the same keyword's desktop failure.
        EXPECT_TRUE(m_status.last.contains(QStringLiteral("（手机）")))
            << m_status.last.toStdString();
    }
    // Nothing was seeded, so an empty history shows that no phone failure stored a row.
    EXPECT_TRUE(database().historyRows(10).empty());
}

// Sites asked for one keyword on both devices of two engines: each desktop page and each phone
// page is loaded once, the phone's by the phone, which lays out 412 pixels wide; 搜狗's phone
// page fails, saying what to add, and loads nothing.
TEST_F(TodayScanTest, BothDevicesLoadEachPageOnce) {
    // Desktop pages: a.cn at {1,2} ranks 3, b.cn at {3,0} ranks 21, and c.cn appears nowhere in
    // three pages.
    m_engine.plan("both", Plan{.placed = {{{1, 2}, "https://a.cn/pc"}, {{3, 0}, "https://b.cn/"}},
                               .lastPage = 3});
    // Phone pages: b.cn at {1,0} ranks 1 and a.cn at {2,9} ranks 20, so each site's desktop and
    // phone ranks differ.
    m_engine.planMobile(
        "both",
        Plan{.placed = {{{1, 0}, "https://b.cn/m"}, {{2, 9}, "https://a.cn/m"}}, .lastPage = 2});
    // Eighteen queries, engine by engine, site by site, desktop before phone; they share one run,
    // so each engine's pages are loaded once for all three sites.
    std::vector<RankQuery> queries;
    for (const int engine : {kBaidu, kHaosou, kSogou})
        for (const char* site : {"a.cn", "b.cn", "c.cn"})
            for (const Device device : {Device::Pc, Device::Mobile})
                queries.push_back({site, "both", engine, device});
    const std::vector<RankOutcome> outcomes = run(queries);
    ASSERT_EQ(outcomes.size(), queries.size());
    QStringList ranks;
    for (const RankOutcome& o : outcomes) {
        // ranks.size() equals the index of the current outcome, so this checks that outcomes come
        // back in query order.
        EXPECT_EQ(o.device, queries[ranks.size()].device);
        ranks << QStringLiteral("%1 %2 %3 %4")
                     .arg(QString::fromStdString(o.site))
                     .arg(o.engine)
                     .arg(deviceKey(o.device))
                     .arg(o.result.outcome == Outcome::Ranked ? QString::number(o.result.rank)
                                                              : outcomeName(o.result.outcome));
    }
    // Sogou's desktop ranks match the others, but each of its phone queries fails, because no
    // SogouMobileAddress is set.
    EXPECT_EQ(ranks.join(QStringLiteral(", ")).toStdString(),
              std::string("a.cn 0 pc 3, a.cn 0 mobile 20, b.cn 0 pc 21, b.cn 0 mobile 1, "
                          "c.cn 0 pc not found, c.cn 0 mobile not found, "
                          "a.cn 2 pc 3, a.cn 2 mobile 20, b.cn 2 pc 21, b.cn 2 mobile 1, "
                          "c.cn 2 pc not found, c.cn 2 mobile not found, "
                          "a.cn 1 pc 3, a.cn 1 mobile failed, b.cn 1 pc 21, "
                          "b.cn 1 mobile failed, c.cn 1 pc not found, c.cn 1 mobile failed"));
    // The last query is Sogou's phone query for c.cn; its reason names the setting to add.
    EXPECT_TRUE(outcomes.back().result.reason.contains(QStringLiteral("SogouMobileAddress")));
    // Baidu's phone pages are read to the last, which has no next link; Haosou's phone pages
    // and Sogou's desktop pages to the one after it, without results.
    EXPECT_EQ(served(m_engine.served()).toStdString(),
              std::string("0:1:both 0:2:both 0:3:both 0m:1:both 0m:2:both "
                          "2:1:both 2:2:both 2:3:both 2m:1:both 2m:2:both 2m:3:both "
                          "1:1:both 1:2:both 1:3:both 1:4:both"));
    // The phone user agent contains "Android" and the desktop one does not.
    for (const FakeEngine::Request& r : m_engine.served())
        EXPECT_EQ(r.userAgent.find("Android") != std::string::npos, r.mobile) << r.target;
    ASSERT_TRUE(m_phone);
    QString width;
    QEventLoop loop;
    // Asks the phone browser for its layout width and user agent after the scan, waiting in a
    // local loop for the answer.
    m_phone->runScript(QStringLiteral("innerWidth + ' ' + navigator.userAgent"),
                       [&](const QString& value) {
                           width = value;
                           loop.quit();
                       });
    loop.exec();
    EXPECT_EQ(width, QStringLiteral("412 ") + QString::fromLatin1(kPhoneUserAgent));
}

// Today's list of a keyword as a scan saw it: every result the counting rule counts, by its
// position and destination, and nothing the rule skips (ads, cards without a destination).
// SnapshotDepth loads on for a fuller list; blocked and failed scans keep none, and leave the
// list stored earlier that day as it was.
TEST_F(TodayScanTest, TheResultListIsKeptAsSeen) {
    // The ad leads to another host, so a stored list that held the ad would break the filler
    // checks below.
    const std::string target = "https://www.target.cn/p?a=1&b=2";
    const std::string ad = "https://ad.example.net/landing";
    const struct {
        const char* name;
        int engine;
        Device device;
        int snapshotDepth;
        Plan plan;
        const char* outcome;
        int pages;  // loaded
        // The stored list follows the counting rule at ten results per page: found on page 2 after
        // two pages gives 20; a depth of 30 loads three pages even when the site ranks 1.
        int listed; // results in the stored list; 0: none stored
    } cases[] = {
        {"found on page 2: both pages' results", kBaidu, Device::Pc, 0,
         Plan{.placed = {{{2, 3}, target}}, .adUrl = ad}, "ranked", 2, 20},
        {"not found: every page loaded", kHaosou, Device::Pc, 0, Plan{.adUrl = ad, .lastPage = 2},
         "not found", 2, 20},
        {"found on page 1, the list wants 30", kBaidu, Device::Pc, 30,
         Plan{.placed = {{{1, 0}, target}}, .adUrl = ad}, "ranked", 3, 30},
        {"the list wants more than the engine has", kBaidu, Device::Pc, 50,
         Plan{.placed = {{{1, 4}, target}}, .adUrl = ad, .lastPage = 2}, "ranked", 2, 20},
        {"the phone's page, its cards and second ad skipped", kBaidu, Device::Mobile, 0,
         Plan{.placed = {{{1, 6}, target}}, .adUrl = ad}, "ranked", 1, 10},
        {"blocked on page 2", kBaidu, Device::Pc, 0,
         Plan{.adUrl = ad, .trouble = {{2, Trouble::Captcha200}}}, "blocked", 2, 0},
        {"a failed page 2", kHaosou, Device::Pc, 0,
         Plan{.adUrl = ad, .trouble = {{2, Trouble::ServerError}}}, "failed", 2, 0},
    };
    int keyword = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SnapshotDepth is written before each case, since the scan reads it from the settings at
        // each run.
        settings().writeInteger("SortQuery", "SnapshotDepth", c.snapshotDepth);
        const std::string key = "list" + std::to_string(++keyword);
        // The phone case is planned on the phone pages, so its page 1 holds the cards and the
        // second ad to skip.
        if (c.device == Device::Mobile)
            m_engine.planMobile(key, c.plan);
        else
            m_engine.plan(key, c.plan);
        const int before = m_engine.pagesServed();
        const QueryResult r = query("www.target.cn", key, c.engine, c.device);
        EXPECT_STREQ(outcomeName(r.outcome), c.outcome) << r.reason.toStdString();
        EXPECT_EQ(m_engine.pagesServed() - before, c.pages);
        RankDatabase db = database();
        const std::vector<ListedResult> list =
            ResultLists(db).list(ListKey{key, c.engine, c.device}, QDate::currentDate());
        // A blocked or failed scan keeps no list, so zero results are found for that keyword and
        // day.
        ASSERT_EQ(list.size(), static_cast<size_t>(c.listed));
        for (size_t i = 0; i < list.size(); ++i) {
            const int position = static_cast<int>(i) + 1;
            EXPECT_EQ(list[i].position, position);
            if (r.outcome == Outcome::Ranked && position == r.rank) {
                EXPECT_EQ(list[i].url.toStdString(), target);
                EXPECT_EQ(list[i].host, QStringLiteral("www.target.cn"));
            } else {
                const std::string n = std::to_string(position);
                EXPECT_EQ(list[i].url.toStdString(),
                          "https://www.r" + n + "-result.org/article?id=" + n + "&from=seo");
                EXPECT_EQ(list[i].host.toStdString(), "www.r" + n + "-result.org");
            }
            EXPECT_TRUE(list[i].title.contains(QStringLiteral("结果 %1").arg(position)))
                << list[i].title.toStdString();
        }
    }

    // A second scan the same day replaces the day's list; one that fails leaves it.
    settings().writeInteger("SortQuery", "SnapshotDepth", 0);
    // Three scans of one keyword on one day: rank 2, then rank 6, then a failure on page 1.
    m_engine.plan("again", Plan{.placed = {{{1, 1}, target}}, .lastPage = 1});
    query("www.target.cn", "again", kBaidu);
    m_engine.plan("again", Plan{.placed = {{{1, 5}, target}}, .lastPage = 1});
    query("www.target.cn", "again", kBaidu);
    m_engine.plan("again", Plan{.trouble = {{1, Trouble::ServerError}}});
    query("www.target.cn", "again", kBaidu);
    RankDatabase db = database();
    const std::vector<ListedResult> list =
        ResultLists(db).list(ListKey{"again", kBaidu, Device::Pc}, QDate::currentDate());
    // Ten results at depth 0 with one page.
    ASSERT_EQ(list.size(), 10u);
    // Position 6 holds the target, so the list is the second scan's; the failed third scan left it
    // as it was.
    EXPECT_EQ(list[5].url.toStdString(), target);
    // Replacing the day's list keeps a single day for the key instead of adding another.
    EXPECT_EQ(ResultLists(db).days(ListKey{"again", kBaidu, Device::Pc}).size(), 1u);
}

} // namespace
