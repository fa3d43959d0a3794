// Rank queries through the real browser and real proxies (tinyproxy, microsocks) to the fake
// engines: proxies taken in turn, a dead one and a blocked one set aside with the query retried,
// a wrong password said plainly; and the pauses between pages and queries as the engine sees
// them. The engines are reached at 0.0.0.0, the same loopback server: Chromium never sends a
// loopback address through a proxy.
#include "core/proxies.h"
#include "core/statussink.h"
#include "fakeengine.h"
#include "modules/browserloader.h"
#include "outcomename.h"
#include "proxyservers.h"
#include "rank/rankscan.h"
#include "text/codepage.h"
#include "text/inifile.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kBaidu = 0;
constexpr int kSogou = 1;

using Plan = FakeEngine::TodayPlan;

class LastStatus : public StatusSink {
public:
    void SetStatusText(const Text& text) override { texts << gbkToQString(text); }
    QStringList texts;
};

class ProxyScanTest : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIntValue("MT_SKIP_BROWSER_TESTS") == 1)
            GTEST_SKIP() << "MT_SKIP_BROWSER_TESTS=1: the browser tests are switched off";
        if (!TinyProxy::available() || !MicroSocks::available())
            GTEST_SKIP() << "tinyproxy or microsocks is not installed (scripts/setup-deps.sh)";
        ASSERT_TRUE(m_dir.isValid());
        m_engine.setMarkup(FakeEngine::Markup::Today);
        ASSERT_TRUE(writeEngineSettings(m_dir.path(), m_engine.proxiedAddress(), false, false, {}));
        settings().writeInteger("SortQuery", "PageTimeout", 5);
    }

    void TearDown() override {
        m_browser.reset();
        for (int i = 0; i < 100 && !QDir(m_dir.path()).removeRecursively(); ++i)
            QThread::msleep(100);
    }

    IniFile settings() const { return IniFile(m_dir.filePath("Setting.ini")); }

    // The keywords' first pages show www.target.cn first.
    void placeTarget(const std::vector<std::string>& keywords) {
        for (const std::string& k : keywords)
            m_engine.plan(k, Plan{.placed = {{{1, 0}, "https://www.target.cn/"}}, .lastPage = 3});
    }

    std::vector<RankOutcome> run(const std::vector<std::string>& keywords,
                                 const std::shared_ptr<ProxyRotation>& proxies, int retries,
                                 int engine = kBaidu, bool shuffle = false) {
        if (!m_browser)
            m_browser = createBrowserPage(m_dir.filePath("browser"));
        const IniFile ini = settings();
        bool stop = false;
        RankScan scan(*m_browser, m_status, ini, m_dir.path() + QLatin1Char('/'), stop,
                      [](const RankQuery&, const QueryResult&) { return std::nullopt; });
        scan.setProxies(proxies, retries);
        scan.setShuffle(shuffle);
        std::vector<RankQuery> queries;
        for (const std::string& k : keywords)
            queries.push_back({"www.target.cn", k, engine});
        std::vector<RankOutcome> outcomes;
        QObject::connect(&scan, &RankScan::queryFinished,
                         [&outcomes](const RankOutcome& o) { outcomes.push_back(o); });
        QEventLoop loop;
        QObject::connect(&scan, &RankScan::finished, &loop, &QEventLoop::quit);
        scan.start(queries);
        loop.exec();
        return outcomes;
    }

    std::vector<std::string> viaProxies(size_t from = 0) const {
        std::vector<std::string> via;
        const std::vector<FakeEngine::Request> served = m_engine.served();
        for (size_t i = from; i < served.size(); ++i)
            via.push_back(served[i].viaProxy.empty() ? "peer " + served[i].peer
                                                     : served[i].viaProxy);
        return via;
    }

    static std::shared_ptr<ProxyRotation> rotation(const QStringList& urls) {
        QList<ProxyEndpoint> list;
        for (const QString& url : urls)
            list << *parseProxy(url);
        return std::make_shared<ProxyRotation>(list, std::chrono::minutes(10));
    }

    QTemporaryDir m_dir;
    FakeEngine m_engine;
    LastStatus m_status;
    std::unique_ptr<PageLoader> m_browser;
};

// A query a proxy; a proxy that refuses connections is set aside and its query goes through
// the next; no page goes out without a proxy.
TEST_F(ProxyScanTest, ProxiesTakeTurnsAndADeadOneIsSetAside) {
    TinyProxy a(QStringLiteral("a"));
    TinyProxy b(QStringLiteral("b"));
    ASSERT_TRUE(a.running()) << a.error().toStdString();
    ASSERT_TRUE(b.running()) << b.error().toStdString();
    const auto proxies = rotation({a.url(), deadProxyUrl(), b.url()});
    placeTarget({"k1", "k2", "k3", "k4"});
    const std::vector<RankOutcome> out = run({"k1", "k2", "k3", "k4"}, proxies, 2);
    ASSERT_EQ(out.size(), 4u);
    for (const RankOutcome& o : out) {
        EXPECT_STREQ(outcomeName(o.result.outcome), "ranked") << o.result.reason.toStdString();
        EXPECT_EQ(o.result.rank, 1);
    }
    // k2 went to the dead proxy first, which no request of the engine shows.
    EXPECT_EQ(viaProxies(), (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_TRUE(proxies->isSetAside(1));
    EXPECT_EQ(proxies->tallies()[1].setAside, 1);
    EXPECT_TRUE(m_status.texts.join('\n').contains(QStringLiteral("已搁置")));
}

// The engine has found one proxy's address out: its verification page sets that proxy aside,
// and the query ranks through the next. A SOCKS5 proxy carries the pages as well.
TEST_F(ProxyScanTest, ABlockedProxyIsRotatedAway) {
    TinyProxy a(QStringLiteral("a"));
    MicroSocks socks;
    ASSERT_TRUE(a.running()) << a.error().toStdString();
    ASSERT_TRUE(socks.running()) << socks.error().toStdString();
    m_engine.blockProxy("a");
    const auto proxies = rotation({a.url(), socks.url()});
    placeTarget({"k1", "k2"});
    const std::vector<RankOutcome> out = run({"k1", "k2"}, proxies, 2);
    ASSERT_EQ(out.size(), 2u);
    for (const RankOutcome& o : out)
        EXPECT_STREQ(outcomeName(o.result.outcome), "ranked") << o.result.reason.toStdString();
    EXPECT_EQ(viaProxies(), (std::vector<std::string>{"a", "peer 127.0.0.1", "peer 127.0.0.1"}));
    EXPECT_TRUE(proxies->isSetAside(0));
    // microsocks tells each connection it made: the pages without a header came through it.
    EXPECT_GE(socks.output().count(QStringLiteral("connected to 0.0.0.0:")), 2)
        << socks.output().toStdString();

    // With no proxy left to turn to, the query is blocked, and says through which proxy.
    m_engine.blockProxy("");
    const size_t before = m_engine.served().size();
    const std::vector<RankOutcome> blocked = run({"k1"}, rotation({socks.url()}), 2);
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_STREQ(outcomeName(blocked[0].result.outcome), "blocked");
    EXPECT_TRUE(blocked[0].result.reason.contains(socks.url()))
        << blocked[0].result.reason.toStdString();
    EXPECT_EQ(viaProxies(before), std::vector<std::string>{"peer 127.0.0.1"});
}

// A wrong password is said as such, not as an engine's failure; the right one gets through.
TEST_F(ProxyScanTest, AProxysPasswordWrongAndRight) {
    TinyProxy guarded(QStringLiteral("guarded"), QStringLiteral("alice"), QStringLiteral("s3cret"));
    ASSERT_TRUE(guarded.running()) << guarded.error().toStdString();
    placeTarget({"k1", "k2"});
    const std::vector<RankOutcome> wrong =
        run({"k1"}, rotation({guarded.url(QStringLiteral("alice"), QStringLiteral("wrong"))}), 0);
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_STREQ(outcomeName(wrong[0].result.outcome), "failed");
    EXPECT_TRUE(wrong[0].result.reason.contains(QStringLiteral("用户名或密码错误 (407)")))
        << wrong[0].result.reason.toStdString();
    EXPECT_TRUE(viaProxies().empty());

    const std::vector<RankOutcome> right =
        run({"k2"}, rotation({guarded.url(QStringLiteral("alice"), QStringLiteral("s3cret"))}), 0);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_STREQ(outcomeName(right[0].result.outcome), "ranked")
        << right[0].result.reason.toStdString();
    EXPECT_EQ(viaProxies(), std::vector<std::string>{"guarded"});
}

// The engine sees a person's pace: pauses between pages and before the engine's next query
// within their ranges, the keywords in a shuffled order.
TEST_F(ProxyScanTest, PacedAsSet) {
    settings().writeInteger("SortQuery", "QuerySleep", 300);
    settings().writeInteger("SortQuery", "QuerySleepMax", 600);
    settings().writeInteger("SortQuery", "QueryPause", 900);
    settings().writeInteger("SortQuery", "QueryPauseMax", 1200);
    const std::vector<std::string> keywords = {"p1", "p2", "p3"};
    for (const std::string& k : keywords)
        m_engine.plan(k, Plan{.placed = {{{2, 0}, "https://www.target.cn/"}}, .lastPage = 3});
    RankScan::forgetEnginePace();
    const std::vector<RankOutcome> out = run(keywords, {}, 0, kSogou, true);
    ASSERT_EQ(out.size(), 3u);
    const std::vector<FakeEngine::Request> served = m_engine.served();
    ASSERT_EQ(served.size(), 6u);
    std::vector<std::string> order;
    for (size_t i = 0; i < served.size(); ++i) {
        EXPECT_EQ(served[i].page, i % 2 == 0 ? 1 : 2);
        if (i % 2 == 0) {
            order.push_back(served[i].keyword);
            continue;
        }
        EXPECT_EQ(served[i].keyword, served[i - 1].keyword);
        const auto pause = served[i].at - served[i - 1].at;
        // The pause, then the page's load and reading.
        EXPECT_GE(pause, std::chrono::milliseconds(300));
        EXPECT_LE(pause, std::chrono::milliseconds(600 + 3000));
        if (i + 1 < served.size()) {
            const auto between = served[i + 1].at - served[i].at;
            EXPECT_GE(between, std::chrono::milliseconds(900));
            EXPECT_LE(between, std::chrono::milliseconds(1200 + 3000));
        }
    }
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, keywords);
}

} // namespace
