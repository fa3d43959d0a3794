/*
 * Runs one whole send over ten templates against a local test server whose handler answers each
 * template path with a different kind of page. It then checks the per-template tallies, the
 * verdicts, the summary, the log and the cleanup of dead templates. The handler reads the site
 * from the request to choose which host it writes into the page, so each template is tried against
 * both an ASCII site and a Chinese one. Last, the same template lines go through checkTemplates,
 * to show that a check of one page per template reaches the same verdicts as the full run.
 */
#include "core/statussink.h"
#include "sender/dispenser.h"
#include "sender/sendreport.h"
#include "sender/sendrun.h"
#include "sender/sitelist.h"
#include "sender/templatecheck.h"
#include "testserver.h"
#include "text/codepage.h"
#include "text/datafile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Drops every status text, since this test reads only the report and the files.
class QuietSink : public StatusSink {
public:
    void SetStatusText(const Text&) override {}
};

// Converts UTF-8 source text to the GBK bytes that Text and the site list hold, as the Chinese
// site and the gbk page need.
std::string gbk(const char* utf8) {
    return qStringToGbk(QString::fromUtf8(utf8));
}

// Builds a complete 200 reply; head must be empty or whole header lines each ending in CRLF, and
// Content-Length counts bytes, so a body of "abc" gives 3 and each UTF-8 Chinese character adds 3.
std::string ok(const std::string& head, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + head + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// One kind of page a template's server gives, for the site the request names: "www.mysite.cn",
// or "中文网.cn", which reaches the server as "???.cn" (a request is US-ASCII).
TestResponse page(const std::string& request) {
    // The site name travels in the request path, so finding the ASCII domain decides the host; any
    // other request is taken as the Chinese site.
    const bool ascii = request.find("mysite.cn") != std::string::npos;
    const std::string host = ascii ? "www.mysite.cn" : "中文网.cn";
    const std::string utf8 = "<meta charset=\"utf-8\">";
    auto path = [&](const char* prefix) {
        // rfind from position 0 can only match at the start, so this is a prefix test on the
        // request line.
        return request.rfind(std::string("GET ") + prefix, 0) == 0;
    };
    if (path("/link/"))
        return TestResponse::raw(ok("", utf8 + "<a href=\"http://" + host + "/\">站</a>"));
    if (path("/gbk/"))
        return TestResponse::raw(
            ok("Content-Type: text/html; charset=GBK\r\n",
               "<a href=\"http://" + gbk(host.c_str()) + "/\">" + gbk("站") + "</a>"));
    // Neither site's name appears here as written; the expected tallies show the bare domain still
    // counts as a link to the ASCII site, and the xn-- host as a link to the Chinese one.
    if (path("/puny/"))
        return TestResponse::raw(ok("", std::string("<a href=\"https://") +
                                            (ascii ? "mysite.cn" : "xn--fiq228c5hs.cn") +
                                            "/x\">x</a>"));
    if (path("/text/"))
        return TestResponse::raw(ok("", utf8 + "<p>" + host + " 的查询结果</p>"));
    if (path("/none/"))
        return TestResponse::raw(ok("", utf8 + "<p>没有找到相关数据</p>"));
    if (path("/nofollow/"))
        return TestResponse::raw(
            ok("", utf8 + "<a rel=\"nofollow\" href=\"http://" + host + "/\">站</a>"));
    if (path("/noindex-meta/"))
        return TestResponse::raw(ok("", utf8 + "<meta name=\"robots\" content=\"noindex\">" +
                                            "<a href=\"http://" + host + "/\">站</a>"));
    if (path("/noindex-header/"))
        return TestResponse::raw(
            ok("X-Robots-Tag: noindex\r\n", utf8 + "<a href=\"http://" + host + "/\">站</a>"));
    if (path("/chunked/")) {
        // The host split between two chunks that come apart.
        const std::string body = utf8 + "<a href=\"http://" + host + "/\">站</a>";
        const size_t cut = body.find(host) + 4;
        auto chunk = [](const std::string& bytes) {
            char size[16];
            // Chunk sizes are written in hex, so a 20-byte piece is sent as "14\r\n" before its
            // bytes.
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            return size + bytes + "\r\n";
        };
        // The second chunk and the closing zero-size chunk come 50 ms after the first, so the
        // reader must join chunks that arrive apart.
        return TestResponse::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                 chunk(body.substr(0, cut)))
            .then(chunk(body.substr(cut)) + "0\r\n\r\n", 50ms);
    }
    // 5000 spaces put the link past the 4096 bytes the run is told to read, so the site counts as
    // unnamed.
    if (path("/long/"))
        return TestResponse::raw(
            ok("", utf8 + std::string(5000, ' ') + "<a href=\"http://" + host + "/\">站</a>"));
    // Any other path gets an empty 404.
    return TestResponse::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

// Each kind of page, for a site in ASCII and one in Chinese: what the report's columns say of
// each template, and the run's summary. The exact requests and the log are those of a run that
// reads nothing (the exact-request tests stand as they were).
TEST(ProofRun, EachPageKindInTheReport) {
    TestServer server;
    server.setHandler(page);
    const char* const kinds[] = {"link",     "gbk",          "puny",           "text",    "none",
                                 "nofollow", "noindex-meta", "noindex-header", "chunked", "long"};
    QByteArray file;
    // Each template line is "9", the server base, the kind and the {@url} placeholder, written in
    // the order of kinds, which the rows below rely on.
    for (const char* kind : kinds)
        file += QByteArray::fromStdString("9" + server.url("/") + kind + "/{@url}\r\n");
    QTemporaryDir dir;
    {
        QFile out(dir.filePath("SL.txt"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    SiteList sites;
    sites.append("www.mysite.cn");
    // The site list holds the Chinese site as GBK bytes, while the handler writes it as UTF-8 or
    // GBK depending on the kind; each template gets 2 jobs, 20 in all.
    sites.append(gbk("中文网.cn"));
    Dispenser dispenser(sites, [] { return 1; });
    dispenser.LoadTemplates(dir.filePath("SL.txt"));
    QuietSink sink;
    FetchOptions options;
    options.readTimeout = 2000ms;
    options.verifyBytes = 4096; // the long page names the site past it
    SendReport report;
    {
        SendRun run(dispenser, sink, dir.filePath("SendLog.txt"), options, 4, nullptr,
                    dir.filePath("SendReport.csv"));
        // Polls every 10 ms, at most 1000 times (about 10 s), before the assertion gives up on the
        // run.
        for (int i = 0; i < 1000 && !run.isFinished(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(run.isFinished());
        report = run.report();
    }
    QStringList rows;
    // tallies is indexed like lines, in file order, so row i belongs to kinds[i].
    for (size_t i = 0; i < report.lines.size(); ++i) {
        const TemplateTally& t = report.tallies[i];
        rows << QStringLiteral("%1 %2/%3 链接%4 文字%5 未提及%6 nofollow%7 noindex%8 %9")
                    .arg(QString::fromLatin1(kinds[i]))
                    .arg(t.successes)
                    .arg(t.jobs)
                    .arg(t.linked)
                    .arg(t.textOnly)
                    .arg(t.unnamed)
                    .arg(t.nofollow)
                    .arg(t.noindex)
                    .arg(verdictText(t.verdict()));
    }
    // A nofollow link still counts as valid, while noindex, by meta tag or by header, turns a
    // linked page into 仅文字.
    EXPECT_EQ(rows, (QStringList{
                        "link 2/2 链接2 文字0 未提及0 nofollow0 noindex0 有效",
                        "gbk 2/2 链接2 文字0 未提及0 nofollow0 noindex0 有效",
                        "puny 2/2 链接2 文字0 未提及0 nofollow0 noindex0 有效",
                        "text 2/2 链接0 文字2 未提及0 nofollow0 noindex0 仅文字",
                        "none 2/2 链接0 文字0 未提及2 nofollow0 noindex0 无效",
                        "nofollow 2/2 链接2 文字0 未提及0 nofollow2 noindex0 有效",
                        "noindex-meta 2/2 链接2 文字0 未提及0 nofollow0 noindex2 仅文字",
                        "noindex-header 2/2 链接2 文字0 未提及0 nofollow0 noindex2 仅文字",
                        "chunked 2/2 链接2 文字0 未提及0 nofollow0 noindex0 有效",
                        "long 2/2 链接0 文字0 未提及2 nofollow0 noindex0 无效",
                    }));
    // Five templates are 有效 (link, gbk, puny, nofollow, chunked), each with 2 linked successes: 5
    // × 2 = 10.
    EXPECT_EQ(report.validLinks(), 10);
    EXPECT_EQ(sendSummary(report),
              QStringLiteral("完成: 成功 20 / 共 20; 有效外链 10; 失效模板 0 个"));
    // These are the zero-based positions of none and long in kinds.
    EXPECT_EQ(report.unnamedLines(), (std::vector<int>{4, 9}));
    // Every success is logged as a run that reads nothing logs it.
    QFile log(dir.filePath("SendLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count('\n'), 20);

    // 清理失效模板 takes the 无效 ones only when asked.
    const QString path = dir.filePath("SL.txt");
    // Without the flag nothing is removed, even though two templates are 无效.
    EXPECT_EQ(removeDeadTemplates(path, report), 0);
    int unnamed = -1;
    // With the flag set, both 无效 lines are removed and unnamed comes back as 2, the same two
    // templates whose pages named no site.
    EXPECT_EQ(removeDeadTemplates(path, report, true, &unnamed), 2);
    EXPECT_EQ(unnamed, 2);
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray left = kept.readAll();
    EXPECT_FALSE(left.contains("/none/"));
    EXPECT_FALSE(left.contains("/long/"));
    EXPECT_TRUE(left.contains("/text/"));

    // A template check tells the same of each template, from one page each.
    const SendReport checked =
        checkTemplates(splitFileLines(file.toStdString()), {"www.mysite.cn"}, options, 4);
    QStringList verdicts;
    for (const TemplateTally& t : checked.tallies)
        verdicts << verdictText(t.verdict());
    EXPECT_EQ(verdicts, (QStringList{"有效", "有效", "有效", "仅文字", "无效", "有效", "仅文字",
                                     "仅文字", "有效", "无效"}));
}

} // namespace
