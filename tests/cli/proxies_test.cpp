// The command line through real proxies: the check of each, and a send run through the ones
// given instead of the list.
#include "clirun.h"
#include "proxyservers.h"
#include "testserver.h"

#include <QFile>
#include <QRegularExpression>
#include <map>

namespace {

// Both proxy programs must be present, as TinyProxy and MicroSocks report it; each test checks
// this first and skips rather than fails on a machine without them.
bool available() {
    return TinyProxy::available() && MicroSocks::available();
}

// Truncate makes a rewritten file hold only the new bytes. ASSERT_TRUE in a void helper returns
// only from this helper, so after a failed open the calling test records the failure and goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing or unreadable file gives an empty array, so a comparison with the expected content
// fails instead of the test stopping.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The check page: the address the request came from.
void answerWithThePeer(TestServer& server) {
    server.setHandler([](const std::string&, const std::string& peer) {
        const std::string body = "{\"ip\": \"" + peer + "\"}";
        return TestResponse::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    });
}

// The aligned table's row of a proxy, its cells split on runs of blanks.
QStringList rowOf(const QString& out, const QString& proxy) {
    // The proxy must be followed by a space, so a URL that is a prefix of another (port 80 against
    // 8080) does not match. Splitting on two or more blanks keeps a cell with one inner space,
    // such as the header's "(ms)" cell, whole. No matching line gives an empty list, which the
    // callers' size checks reject.
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(proxy + QLatin1Char(' ')))
            return line.split(QRegularExpression(QStringLiteral("\\s{2,}")), Qt::SkipEmptyParts);
    return {};
}

// Four proxies are given on the command line: an open HTTP one, a locked one with a wrong
// password, a SOCKS one, and one nobody listens on. Two fail, so the run ends with 1.
TEST(CliProxies, checkTellsEachProxyAndTheAddressItLeavesFrom) {
    if (!available())
        GTEST_SKIP() << "tinyproxy or microsocks is not installed (scripts/setup-deps.sh)";
    TestServer page;
    answerWithThePeer(page);
    TinyProxy open(QStringLiteral("open"));
    TinyProxy locked(QStringLiteral("locked"), QStringLiteral("u"), QStringLiteral("pw"));
    MicroSocks socks({}, {}, QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(open.running() && locked.running() && socks.running());
    const QString dead = deadProxyUrl();
    ProgramDir dir;
    // The settings file uses CRLF lines; CheckUrl points at the local page, whose answer is the
    // peer it saw.
    writeBytes(dir.file("Setting.ini"),
               QByteArray("[Proxy]\r\nCheckUrl=") + page.url("/ip").c_str() + "\r\n");

    // Right user, wrong password, so the locked proxy refuses with 407; its row is expected with
    // the user kept and the password dropped.
    const QString wrong = locked.url(QStringLiteral("u"), QStringLiteral("bad"));
    const Outcome o = runInProcess(dir.args({"proxies", "check", "--proxy", open.url(), "--proxy",
                                             wrong, "--proxy", socks.url(), "--proxy", dead}));

    EXPECT_EQ(o.code, 1) << show(o);
    // The first output line is the header, split the same way rowOf splits a row.
    const QStringList header =
        o.out.section(QLatin1Char('\n'), 0, 0)
            .split(QRegularExpression(QStringLiteral("\\s{2,}")), Qt::SkipEmptyParts);
    EXPECT_EQ(header, (QStringList{"代理", "结果", "出口地址", "用时 (ms)", "错误"})) << show(o);
    const struct {
        QString proxy;
        QString result;
        QString address;
        QString error;
    } rows[] = {
        {QStringLiteral("http://127.0.0.1:%1").arg(open.port()), "可用", "127.0.0.1", {}},
        {QStringLiteral("http://u@127.0.0.1:%1").arg(locked.port()), "失败", "—",
         "代理要求认证，用户名或密码错误 (407)"},
        {QStringLiteral("socks5://127.0.0.1:%1").arg(socks.port()), "可用", "127.0.0.3", {}},
        {dead, "失败", "—", "连接被拒绝"},
    };
    // Each row holds proxy, result, outward address, time in whole milliseconds and an error cell.
    // row.value(4) gives an empty string when a working proxy's row has only four cells, matching
    // the empty expected error.
    for (const auto& r : rows) {
        const QStringList row = rowOf(o.out, r.proxy);
        ASSERT_GE(row.size(), 4) << r.proxy.toStdString() << "\n" << show(o);
        EXPECT_EQ(row[1], r.result) << r.proxy.toStdString();
        EXPECT_EQ(row[2], r.address) << r.proxy.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+$")).match(row[3]).hasMatch());
        EXPECT_EQ(row.value(4), r.error) << r.proxy.toStdString();
    }
    // The summary line counts two working and two failed proxies.
    EXPECT_TRUE(o.out.contains(QStringLiteral("可用 2 个; 失败 2 个"))) << show(o);
    // The check page saw the proxies' own outward addresses, never a request without one.
    EXPECT_EQ(page.requests().size(), 2u);
}

// The proxies come from the Setting.ini list rather than from --proxy. Both need credentials, and
// both work, so the separate process exits with 0.
TEST(CliProxies, checkOfTheListThatWorksEndsWithZero) {
    if (!available())
        GTEST_SKIP() << "tinyproxy or microsocks is not installed (scripts/setup-deps.sh)";
    TestServer page;
    answerWithThePeer(page);
    // A password with '.' and '-' must survive into the proxy URL, and the final check makes sure
    // it never appears in the output.
    TinyProxy tiny(QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("p.w-1"));
    MicroSocks socks(QStringLiteral("u"), QStringLiteral("pw"), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(tiny.running()) << tiny.error().toStdString();
    ASSERT_TRUE(socks.running()) << socks.error().toStdString();
    ProgramDir dir;
    writeBytes(dir.file("Setting.ini"), QByteArray("[Proxy]\r\nCheckUrl=") +
                                            page.url("/ip").c_str() +
                                            "\r\nProxy1=" + tiny.url("u", "p.w-1").toUtf8() +
                                            "\r\nProxy2=" + socks.url("u", "pw").toUtf8() + "\r\n");
    const Outcome o = runCli(dir.args({"proxies", "check"}));
    EXPECT_EQ(o.code, 0) << show(o);
    // The row is keyed by the URL with the user but without the password; cell 2 is the outward
    // address.
    EXPECT_EQ(rowOf(o.out, QStringLiteral("http://u@127.0.0.1:%1").arg(tiny.port())).value(2),
              "127.0.0.1")
        << show(o);
    EXPECT_EQ(rowOf(o.out, QStringLiteral("socks5://u@127.0.0.1:%1").arg(socks.port())).value(2),
              "127.0.0.3")
        << show(o);
    EXPECT_FALSE(o.out.contains(QStringLiteral("p.w-1"))) << "a password was printed";
}

// The listed proxy in Setting.ini must go unused once --proxy names another one: all three targets
// from Url.txt go through the given proxy.
TEST(CliProxies, sendThroughTheProxiesGivenInsteadOfTheList) {
    if (!available())
        GTEST_SKIP() << "tinyproxy or microsocks is not installed (scripts/setup-deps.sh)";
    TestServer server;
    TinyProxy given(QStringLiteral("given"));
    TinyProxy listed(QStringLiteral("listed"));
    ASSERT_TRUE(given.running() && listed.running());
    ProgramDir dir;
    writeBytes(dir.file("Url.txt"), "a.example\r\nb.example\r\nc.example\r\n");
    // {@url} in the template is replaced per target, so the server receives one request for each
    // of the three lines of Url.txt.
    writeBytes(dir.file("SL.txt"), QByteArray("5") + server.url("/{@url}").c_str() + "\r\n");
    writeBytes(dir.file("Setting.ini"), "[Proxy]\r\nProxy1=" + listed.url().toUtf8() + "\r\n");

    // One pass with two threads: each target is sent once, so the server sees exactly three
    // requests.
    const Outcome o =
        runCli(dir.args({"send", "--threads", "2", "--passes", "1", "--proxy", given.url()}));

    ASSERT_EQ(o.code, 0) << show(o);
    std::map<std::string, int> via;
    // The header's value is the name each TinyProxy was built with; 13 is the length of
    // "X-Via-Proxy: ", and the value runs to the next '\r'. A request without the header counts as
    // "direct", so a request that bypassed the proxies would show up under that key.
    for (const std::string& request : server.requests()) {
        const size_t at = request.find("X-Via-Proxy: ");
        via[at == std::string::npos ? "direct"
                                    : request.substr(at + 13, request.find('\r', at) - at - 13)]++;
    }
    EXPECT_EQ(via, (std::map<std::string, int>{{"given", 3}}));
    const QString name = QStringLiteral("http://127.0.0.1:%1").arg(given.port());
    EXPECT_TRUE(o.out.contains(
        QStringLiteral("完成: 成功 3 / 共 3; 有效外链 0; 失效模板 0 个; 代理 1 个, 搁置 0 个\n")))
        << show(o);
    const QStringList row = rowOf(o.out, name);
    // The row of the given proxy: its URL, then three tasks, no failures and nothing set aside.
    EXPECT_EQ(row, (QStringList{name, "3", "0", "0"})) << show(o);
    // The report starts with U+FEFF as a byte order mark, uses CRLF lines, and leaves the
    // last-error cell empty when nothing failed.
    EXPECT_EQ(
        readBytes(dir.file("SendProxyReport.csv")),
        QStringLiteral("\xFEFF代理,任务,失败,搁置,最后的错误\r\n%1,3,0,0,\r\n").arg(name).toUtf8());
}

} // namespace
