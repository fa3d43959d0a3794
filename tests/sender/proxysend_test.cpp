#include "core/datafiles.h"
#include "core/proxies.h"
#include "core/statussink.h"
#include "proxyservers.h"
#include "sender/dispenser.h"
#include "sender/httpfetch.h"
#include "sender/proxycheck.h"
#include "sender/sendrun.h"
#include "sender/sitelist.h"
#include "sender/startrun.h"
#include "testserver.h"
#include "text/apperror.h"
#include "text/codepage.h"
#include "text/inifile.h"
#include "tlsserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The do/while(false) wrapper makes the macro a single statement; GTEST_SKIP returns from the
// enclosing function, so the macro must be used in the test body itself.
#define SKIP_WITHOUT_PROXIES()                                                                     \
    do {                                                                                           \
        if (!TinyProxy::available() || !MicroSocks::available())                                   \
            GTEST_SKIP() << "tinyproxy or microsocks is not installed "                            \
                            "(scripts/setup-deps.sh installs them)";                               \
    } while (false)

// Reads the X-Via-Proxy value up to its CRLF, so "X-Via-Proxy: p1\r\n" gives "p1"; a request
// without the header, as one sent through socks or directly, gives "direct".
std::string viaProxy(const std::string& request) {
    const std::string name = "X-Via-Proxy: ";
    const size_t at = request.find(name);
    if (at == std::string::npos)
        return "direct";
    const size_t start = at + name.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

// A page that names the address it was asked from, as a proxy check page does.
TestResponse addressPage(const std::string& peer) {
    // The peer address is echoed into the body, and Content-Length counts UTF-8 bytes because
    // std::string size is in bytes.
    const std::string body = "当前 IP：" + peer + "  来自于：本机\n";
    return TestResponse::raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body);
}

ProxyEndpoint proxyOf(const QString& url) {
    const std::optional<ProxyEndpoint> p = parseProxy(url);
    // A URL that does not parse records a failure, but the test goes on with a default endpoint
    // instead of throwing.
    EXPECT_TRUE(p) << url.toStdString();
    return p.value_or(ProxyEndpoint());
}

class SilentSink : public StatusSink {
public:
    // Status texts arrive as GBK Text and are stored as QString; the mutex pairs each push with
    // texts(), which returns a copy.
    void SetStatusText(const Text& text) override {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(gbkToQString(text));
    }
    QStringList texts() const {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

// Which proxy a case goes through, as the proxy is set up and as the fetch names it.
enum class Kind { Http, Socks, DeadHttp, DeadSocks };

// One parameter row: the proxy kind, the credentials the proxy is started with, the credentials
// put in the URL, and the expected outcome.
struct FetchCase {
    const char* name;
    Kind kind;
    QString serverUser, serverPassword; // what the proxy asks for
    QString user, password;             // what the fetch gives
    std::string expectedVia;            // "" for a socks proxy: told by the peer instead
    QString expectedFailure;            // empty: the page comes
};

class ProxyFetch : public testing::TestWithParam<FetchCase> {};

TEST_P(ProxyFetch, GoesThroughTheProxyOrSaysWhyNot) {
    SKIP_WITHOUT_PROXIES();
    const FetchCase& c = GetParam();
    TestServer server;
    server.setHandler(
        [](const std::string&, const std::string& peer) { return addressPage(peer); });
    // Stays null for the dead kinds, which start no process, so the running check below is skipped
    // for them.
    std::unique_ptr<ProxyProcess> process;
    QString url;
    switch (c.kind) {
    case Kind::Http: {
        auto tiny =
            std::make_unique<TinyProxy>(QStringLiteral("t1"), c.serverUser, c.serverPassword);
        url = tiny->url(c.user, c.password);
        process = std::move(tiny);
        break;
    }
    case Kind::Socks: {
        auto socks = std::make_unique<MicroSocks>(c.serverUser, c.serverPassword,
                                                  QStringLiteral("127.0.0.3"));
        url = socks->url(c.user, c.password);
        process = std::move(socks);
        break;
    }
    case Kind::DeadHttp:
        // This is a port that was free when picked, with nothing listening on it, so a connection
        // to it is refused.
        url = deadProxyUrl();
        break;
    case Kind::DeadSocks:
        url = deadProxyUrl(QStringLiteral("socks5"));
        break;
    }
    if (process) {
        ASSERT_TRUE(process->running()) << process->error().toStdString();
    }
    const ProxyEndpoint proxy = proxyOf(url);
    FetchOptions options;
    options.connectTimeout = 5s;
    options.readTimeout = 5s;
    const FetchResult result =
        fetchOnce(Text(server.url("/page/a.example?x=1")), options, nullptr, &proxy);
    EXPECT_EQ(fetchFailureText(result.failure, result.status), c.expectedFailure);
    EXPECT_EQ(result.ok, c.expectedFailure.isEmpty());
    // On failure the site must never have seen a connection, which shows the fetch did not fall
    // back to going direct.
    if (!c.expectedFailure.isEmpty()) {
        EXPECT_TRUE(isProxyFailure(result.failure));
        EXPECT_EQ(server.connectionCount(), 0) << "the site was reached without the proxy";
        return;
    }
    ASSERT_EQ(server.requests().size(), 1u);
    // The check below compares the request line up to the space after the target; find starts at 4
    // to skip the space after GET, and the match shows the site got the path form of the target,
    // not an absolute URL.
    const std::string request = server.requests().front();
    // The proxy asked for the same target the site would have been.
    EXPECT_EQ(request.substr(0, request.find(' ', 4) + 1), "GET /page/a.example?x=1 ");
    // microsocks adds no header, so a socks route is shown by the peer address it was started to
    // connect out from.
    if (c.kind == Kind::Socks) {
        EXPECT_EQ(server.peers().front(), "127.0.0.3");
        EXPECT_EQ(viaProxy(request), "direct");
    } else {
        EXPECT_EQ(viaProxy(request), c.expectedVia);
    }
}

// These are the texts that fetchFailureText and checkProxy give when a proxy refuses the password:
// status 407 for http, and the SOCKS5 refusal.
const QString kAuthFailed = QStringLiteral("代理要求认证，用户名或密码错误 (407)");
const QString kSocksAuthFailed = QStringLiteral("代理拒绝了用户名或密码 (SOCKS5)");

// The name field of each case becomes the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyFetch,
    testing::Values(
        FetchCase{"HttpOpen", Kind::Http, {}, {}, {}, {}, "t1", {}},
        FetchCase{"HttpRightPassword", Kind::Http, "u", "pw", "u", "pw", "t1", {}},
        FetchCase{"HttpWrongPassword", Kind::Http, "u", "pw", "u", "bad", "", kAuthFailed},
        FetchCase{"HttpNoPassword", Kind::Http, "u", "pw", {}, {}, "", kAuthFailed},
        FetchCase{"SocksOpen", Kind::Socks, {}, {}, {}, {}, "", {}},
        FetchCase{"SocksRightPassword", Kind::Socks, "u", "pw", "u", "pw", "", {}},
        FetchCase{"SocksWrongPassword", Kind::Socks, "u", "pw", "u", "bad", "", kSocksAuthFailed},
        FetchCase{"SocksNoPassword", Kind::Socks, "u", "pw", {}, {}, "", kSocksAuthFailed},
        FetchCase{"DeadHttp", Kind::DeadHttp, {}, {}, {}, {}, "", QStringLiteral("连接被拒绝")},
        FetchCase{"DeadSocks", Kind::DeadSocks, {}, {}, {}, {}, "", QStringLiteral("连接被拒绝")}),
    [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

// An https site through an http proxy goes through a CONNECT tunnel: the page's own answer is
// what counts, not the tunnel's "200 Connection established"; a socks5 proxy carries TLS as it is.
TEST(ProxyFetchHttps, ThroughATunnelTheSitesOwnAnswerCounts) {
    SKIP_WITHOUT_PROXIES();
    QTemporaryDir certs;
    const TestCertificates certificates = makeTestCertificates(certs.path().toStdString());
    // Serves TLS with certificates made in a temporary folder, which the fetch trusts through
    // caFile. Every path answers 404, so a result of "HTTP 404" can only come from the site
    // itself, never from the tunnel's 200.
    TestServer server(certificates);
    server.setDefaultResponse(
        TestResponse::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    TinyProxy tiny(QStringLiteral("t"));
    MicroSocks socks;
    ASSERT_TRUE(tiny.running() && socks.running());
    FetchOptions options;
    options.allowHttps = true;
    options.caFile = certificates.caFile;
    options.connectTimeout = 5s;
    options.readTimeout = 5s;
    // The same fetch goes once through the http proxy and once through the socks5 proxy.
    for (const QString& url : {tiny.url(), socks.url()}) {
        const ProxyEndpoint proxy = proxyOf(url);
        const FetchResult result =
            fetchOnce(Text(server.url("/missing")), options, nullptr, &proxy);
        EXPECT_EQ(fetchFailureText(result.failure, result.status), QStringLiteral("HTTP 404"))
            << url.toStdString();
    }
    EXPECT_EQ(server.requests().size(), 2u);
    // 13 characters is "GET /missing " with its trailing space, so the target must be exactly
    // /missing.
    for (const std::string& request : server.requests())
        EXPECT_EQ(request.substr(0, 13), "GET /missing ");
}

// A send run in a folder of its own, over one template and n sites.
struct RunFolder {
    // Members are built in declaration order, so sites exists before dispenser takes it, and dir,
    // declared first, is destroyed last.
    QTemporaryDir dir;
    SiteList sites;
    Dispenser dispenser{sites, [] { return 1; }};
    SilentSink sink;

    // Adds n sites named s0.example, s1.example and so on, and writes one template line that
    // points {@url} at the server, so each site becomes one job through the same template.
    RunFolder(const TestServer& server, int n) {
        for (int i = 0; i < n; ++i)
            sites.append(Text("s" + std::to_string(i) + ".example"));
        QFile file(dir.filePath(QStringLiteral("SL.txt")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString("5" + server.url("/{@url}") + "\r\n"));
        file.close();
        dispenser.LoadTemplates(dir.filePath(QStringLiteral("SL.txt")));
    }
    // Ends with a slash because data file names such as DataFiles::Settings are joined to it by
    // plain concatenation.
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    // Runs to the end through the proxies given, as the command line's --proxy gives them.
    SendReport run(const QStringList& proxies, int workers, SendEnd* end = nullptr) {
        const IniFile settings(folder() + DataFiles::Settings);
        FetchOptions options;
        options.connectTimeout = 5s;
        options.readTimeout = 5s;
        // sendProxies turns the list into what the run takes; an empty list gives nullptr, which
        // RunWithoutProxies uses.
        std::unique_ptr<SendRun> run = startSendRun(folder(), sites, dispenser, sink, options,
                                                    workers, sendProxies(settings, proxies));
        // Up to 2000 polls of 10 ms, about 20 s, leaving time for proxies to be set aside.
        for (int i = 0; i < 2000 && !run->isFinished(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(run->isFinished());
        if (end)
            *end = run->end();
        return run->report();
    }
    QStringList proxyReport() const {
        QFile file(dir.filePath(DataFiles::SendProxyReport));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        // The report starts with a UTF-8 byte order mark, which is dropped before decoding.
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        // Every line ends in CRLF, so splitting leaves an empty last element, which must be there
        // and is removed.
        EXPECT_EQ(lines.takeLast(), QString());
        return lines;
    }
};

TEST(ProxySendRun, JobsTakeTheProxiesInTurn) {
    SKIP_WITHOUT_PROXIES();
    TestServer server;
    TinyProxy p1(QStringLiteral("p1"));
    TinyProxy p2(QStringLiteral("p2"));
    ASSERT_TRUE(p1.running() && p2.running()) << p1.error().toStdString();
    RunFolder f(server, 21);
    SendEnd end = SendEnd::Failed;
    // 21 jobs go over two proxies with 4 workers; taken in turn, the counts differ by at most one,
    // so 10 and 11.
    const SendReport report = f.run({p1.url(), p2.url()}, 4, &end);
    EXPECT_EQ(end, SendEnd::Finished);
    EXPECT_EQ(report.successes(), 21);
    std::map<std::string, int> via;
    for (const std::string& request : server.requests())
        ++via[viaProxy(request)];
    // A third key could only be "direct", a request that reached the site without a proxy.
    ASSERT_EQ(via.size(), 2u) << "a job went around the proxies";
    EXPECT_LE(std::abs(via["p1"] - via["p2"]), 1);
    EXPECT_EQ(via["p1"] + via["p2"], 21);

    ASSERT_EQ(report.proxies.size(), 2u);
    EXPECT_EQ(sendSummary(report),
              QStringLiteral("完成: 成功 21 / 共 21; 失效模板 0 个; 代理 2 个, "
                             "搁置 0 个"));
    // A header row, then one row per proxy in the order given: its name, its jobs, 0 failures, 0
    // set aside and an empty last error.
    const QStringList expected{
        QStringLiteral("代理,任务,失败,搁置,最后的错误"),
        QStringLiteral("%1,%2,0,0,").arg(proxyOf(p1.url()).name()).arg(via["p1"]),
        QStringLiteral("%1,%2,0,0,").arg(proxyOf(p2.url()).name()).arg(via["p2"]),
    };
    EXPECT_EQ(f.proxyReport(), expected);
}

TEST(ProxySendRun, DeadProxyIsSetAsideAndItsJobsGoThroughTheNext) {
    SKIP_WITHOUT_PROXIES();
    TestServer server;
    TinyProxy live(QStringLiteral("live"));
    ASSERT_TRUE(live.running()) << live.error().toStdString();
    const QString dead = deadProxyUrl();
    RunFolder f(server, 12);
    // The dead proxy comes first in the list, so early jobs try it and are then carried by the
    // live one.
    const SendReport report = f.run({dead, live.url()}, 2);
    // No job is lost to the dead proxy: each it failed went again through the live one.
    EXPECT_EQ(report.successes(), 12);
    EXPECT_EQ(server.requests().size(), 12u);
    ASSERT_EQ(report.proxies.size(), 2u);
    // Tallies keep the order of the proxies given, so index 0 is the dead one.
    const ProxyTally& d = report.proxies[0];
    EXPECT_EQ(d.proxy, proxyOf(dead).name());
    // Two workers may both have taken it before the first set it aside.
    EXPECT_GE(d.jobs, 1);
    EXPECT_LE(d.jobs, 2);
    // Each job through the dead proxy failed, and each failure set it aside, so all three counts
    // match.
    EXPECT_EQ(d.failures, d.jobs);
    EXPECT_EQ(d.setAside, d.jobs);
    EXPECT_EQ(d.lastError, QStringLiteral("连接被拒绝"));
    // All 12 jobs ended on the live proxy, including those first tried through the dead one, and
    // none failed there.
    EXPECT_EQ(report.proxies[1].jobs, 12);
    EXPECT_EQ(report.proxies[1].failures, 0);
    EXPECT_TRUE(sendSummary(report).endsWith(QStringLiteral("; 代理 2 个, 搁置 1 个")));
    EXPECT_TRUE(f.sink.texts().contains(
        QStringLiteral("代理 %1 已搁置 10 分钟: 连接被拒绝").arg(proxyOf(dead).name())));
    const QStringList rows = f.proxyReport();
    ASSERT_EQ(rows.size(), 3);
    // Row 1 follows the header and belongs to the dead proxy: its name, then its job count
    // repeated as failures and as set-aside count.
    EXPECT_EQ(rows[1], QStringLiteral("%1,%2,%2,%2,连接被拒绝").arg(d.proxy).arg(d.jobs));
}

// The proxy refuses every job, and the jobs fail with a no-proxy message instead of reaching the
// site directly.
TEST(ProxySendRun, WithEveryProxySetAsideNoJobGoesOutDirectly) {
    SKIP_WITHOUT_PROXIES();
    TestServer server;
    TinyProxy locked(QStringLiteral("locked"), QStringLiteral("u"), QStringLiteral("pw"));
    ASSERT_TRUE(locked.running()) << locked.error().toStdString();
    RunFolder f(server, 6);
    SendEnd end = SendEnd::Failed;
    // The URL carries a wrong password, so tinyproxy answers 407.
    const SendReport report =
        f.run({locked.url(QStringLiteral("u"), QStringLiteral("bad"))}, 2, &end);
    // The run still ends as Finished rather than Failed, though nothing succeeded.
    EXPECT_EQ(end, SendEnd::Finished);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(report.successes(), 0);
    ASSERT_EQ(report.tallies.size(), 1u);
    EXPECT_EQ(report.tallies[0].jobs, 6);
    // Once the only proxy is set aside, jobs fail with 没有可用的代理, and that becomes the commonest
    // failure.
    EXPECT_EQ(report.tallies[0].commonestFailure().first, QStringLiteral("没有可用的代理"));
    ASSERT_EQ(report.proxies.size(), 1u);
    EXPECT_EQ(report.proxies[0].lastError, kAuthFailed);
    EXPECT_GE(report.proxies[0].setAside, 1);
    EXPECT_EQ(report.proxies[0].failures, report.proxies[0].jobs);
    EXPECT_TRUE(sendSummary(report).endsWith(QStringLiteral("; 代理 1 个, 搁置 1 个")));
    const QStringList rows = f.proxyReport();
    ASSERT_EQ(rows.size(), 2);
    // The error text holds a full-width comma, and the field is accepted either quoted or
    // unquoted.
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",\"代理要求认证，用户名或密码错误 (407)\"")) ||
                rows[1].endsWith(QStringLiteral(",代理要求认证，用户名或密码错误 (407)")))
        << rows[1].toStdString();
}

TEST(ProxySendRun, RunWithoutProxiesLeavesNoProxyReport) {
    TestServer server;
    RunFolder f(server, 2);
    // An empty proxy report is made first, so the run must delete an old file, not merely leave
    // one unwritten.
    QFile old(f.dir.filePath(DataFiles::SendProxyReport));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    const SendReport report = f.run({}, 1);
    EXPECT_EQ(report.successes(), 2);
    EXPECT_TRUE(report.proxies.empty());
    EXPECT_FALSE(QFile::exists(f.dir.filePath(DataFiles::SendProxyReport)));
    // Without proxies the summary has no proxy part.
    EXPECT_EQ(sendSummary(report), QStringLiteral("完成: 成功 2 / 共 2; 失效模板 0 个"));
}

TEST(ProxySendRun, ProxyWithoutItsPasswordOrMalformedStopsTheStart) {
    QTemporaryDir dir;
    // The settings file sits in an empty folder, so no password can come from it.
    const IniFile settings(dir.filePath(DataFiles::Settings));
    const struct {
        QStringList given;
        QString message;
    } cases[] = {
        {{QStringLiteral("http://u@127.0.0.1:1")},
         QStringLiteral("代理 http://u@127.0.0.1:1 需要密码: 请在设置中保存到系统钥匙串，或写在 "
                        "Setting.ini 的代理行中")},
        {{QStringLiteral("ftp://127.0.0.1:1")},
         QStringLiteral(
             "--proxy ftp://127.0.0.1:1 不是可用的代理: 只支持 http:// 和 socks5:// 代理")},
    };
    // Both entries must make sendProxies throw AppError; returning at all counts as a failure.
    for (const auto& c : cases) {
        try {
            sendProxies(settings, c.given);
            ADD_FAILURE() << "started with " << c.given.join(' ').toStdString();
        } catch (const AppError& e) {
            // The keyring's answer follows in brackets.
            EXPECT_TRUE(e.message().startsWith(c.message)) << e.message().toStdString();
        }
    }
    // An empty list is no error and gives nullptr.
    EXPECT_EQ(sendProxies(settings, {}), nullptr);
    // A password given in the line is taken as it is, an empty one too.
    EXPECT_NE(sendProxies(settings, {QStringLiteral("socks5://u:@127.0.0.1:1")}), nullptr);
}

// expectedAddress also tells success: empty means the check is expected to fail.
struct CheckCase {
    const char* name;
    Kind kind;
    QString serverUser, serverPassword;
    QString user, password;
    QString expectedAddress; // empty: the check fails
    QString expectedError;
};

class ProxyCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ProxyCheck, TellsTheAddressThePageSawOrWhy) {
    SKIP_WITHOUT_PROXIES();
    const CheckCase& c = GetParam();
    TestServer server;
    server.setHandler(
        [](const std::string&, const std::string& peer) { return addressPage(peer); });
    std::unique_ptr<ProxyProcess> process;
    QString url;
    if (c.kind == Kind::Http) {
        auto tiny =
            std::make_unique<TinyProxy>(QStringLiteral("t"), c.serverUser, c.serverPassword);
        url = tiny->url(c.user, c.password);
        process = std::move(tiny);
    } else if (c.kind == Kind::Socks) {
        auto socks = std::make_unique<MicroSocks>(c.serverUser, c.serverPassword,
                                                  QStringLiteral("127.0.0.3"));
        url = socks->url(c.user, c.password);
        process = std::move(socks);
    } else {
        url = deadProxyUrl();
    }
    if (process) {
        ASSERT_TRUE(process->running()) << process->error().toStdString();
    }
    ProxyEndpoint proxy = proxyOf(url);
    // "nopassword" is a marker, not a user: the endpoint is changed to user u with no password in
    // the line and none stored, so the check must stop for the missing password.
    if (c.user == QLatin1String("nopassword")) {
        proxy.user = QStringLiteral("u");
        proxy.passwordInLine = false;
        proxy.password.clear();
    }
    // The /ip page names the peer the request came from, and the check reports that as
    // result.address.
    const ProxyCheckResult result =
        checkProxy(proxy, QString::fromStdString(server.url("/ip")), 5000ms);
    EXPECT_EQ(result.ok, !c.expectedAddress.isEmpty());
    EXPECT_EQ(result.address, c.expectedAddress);
    EXPECT_EQ(result.error, c.expectedError);
    // time is the measured duration and must not be negative.
    EXPECT_GE(result.time.count(), 0);
}

// PasswordMissing uses a dead proxy yet expects the password message rather than 连接被拒绝, so the
// missing password is reported before any connection is tried.
INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyCheck,
    testing::Values(
        CheckCase{"Http", Kind::Http, {}, {}, {}, {}, QStringLiteral("127.0.0.1"), {}},
        CheckCase{"HttpRightPassword", Kind::Http, "u", "pw", "u", "pw", "127.0.0.1", {}},
        CheckCase{"HttpWrongPassword", Kind::Http, "u", "pw", "u", "bad", {}, kAuthFailed},
        CheckCase{"SocksFromItsOwnAddress", Kind::Socks, {}, {}, {}, {}, "127.0.0.3", {}},
        CheckCase{"SocksRightPassword", Kind::Socks, "u", "pw", "u", "pw", "127.0.0.3", {}},
        CheckCase{"SocksWrongPassword", Kind::Socks, "u", "pw", "u", "bad", {}, kSocksAuthFailed},
        CheckCase{"Dead", Kind::DeadHttp, {}, {}, {}, {}, {}, QStringLiteral("连接被拒绝")},
        CheckCase{
            "PasswordMissing",
            Kind::DeadHttp,
            {},
            {},
            "nopassword",
            {},
            {},
            QStringLiteral("需要密码: 请在设置中保存到系统钥匙串，或写在 Setting.ini 的代理行中")}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The cases fix the rules: the three-part "1.2.3" is no address, an octet of 999 is rejected, a
// port after an address is left off, IPv6 is found, "face:cafe" is not taken, and empty text gives
// empty.
TEST(CheckPage, FirstAddressInAPage) {
    const struct {
        const char* text;
        const char* address;
    } cases[] = {
        {"当前 IP：1.2.3.4  来自于：中国", "1.2.3.4"},
        {"{\"ip\":\"203.0.113.9\"}", "203.0.113.9"},
        {"origin: 2001:db8::1, more", "2001:db8::1"},
        {"version 1.2.3 then 10.0.0.1.", "10.0.0.1"},
        {"999.1.1.1 is none; 8.8.8.8:53", "8.8.8.8"},
        {"<html>no address here, face:cafe</html>", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstAddressIn(QString::fromUtf8(c.text)), QString::fromLatin1(c.address))
            << c.text;
}

} // namespace
