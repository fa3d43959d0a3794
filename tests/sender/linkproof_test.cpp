/*
 * Tests LinkProof, which takes a response's header lines and body chunks and reports, as a
 * PageProof, whether the page names a site as a link, as text or not at all, with nofollow,
 * noindex and cut flags. Each check builds SiteForms from the site's GBK bytes and gives a
 * LinkProof a byte limit. It sends header() lines first, then body() chunks, and reads result()
 * last. The tests show that the way a body is chunked never changes the result, that the limit
 * sets cut, and that restart() drops what was read; hostOf is checked on its own.
 */
#include "sender/linkproof.h"
#include "text/codepage.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// Re-encodes a UTF-8 literal as GBK bytes, so the tests can build GBK pages; ASCII text comes out
// unchanged.
std::string gbk(const char* utf8) {
    return qStringToGbk(QString::fromUtf8(utf8));
}

// None breaks out of the switch to the final return, so any value not matched by a case also reads
// as "none".
const char* mentionName(Mention m) {
    switch (m) {
    case Mention::Link:
        return "link";
    case Mention::Text:
        return "text";
    case Mention::None:
        break;
    }
    return "none";
}

// "link nofollow noindex": what a proof says, in a line a failed case shows.
std::string shown(const PageProof& p) {
    // Flags are added in a fixed order, so an expected string must list them the same way: a Text
    // proof with noindex reads "text noindex".
    std::string s = mentionName(p.mention);
    if (p.nofollow)
        s += " nofollow";
    if (p.noindex)
        s += " noindex";
    if (p.cut)
        s += " cut";
    return s;
}

// An empty header means only the status line is sent; expected is compared with shown() of the
// result.
struct Case {
    const char* what;
    const char* site;
    std::string page;
    const char* expected;
    std::string header = {};
};

// Every case is read whole, and split in two at every byte: a form, a tag or a comment cut
// between two chunks reads as it does whole.
TEST(LinkProof, PagesAsTheyNameTheSite) {
    const Case cases[] = {
        {"a link", "www.mysite.cn", R"(<p>x</p><a href="http://www.mysite.cn/">site</a>)", "link"},
        {"https, no www, upper case", "mysite.cn", R"(<A HREF='HTTPS://MySite.CN'>s</A>)", "link"},
        {"scheme-relative, unquoted", "mysite.cn", "<a class=x href=//mysite.cn/p?q=1>s</a>",
         "link"},
        {"the site's www. form in the list", "http://www.mysite.cn/blog",
         R"(<a href="https://mysite.cn:443/x">)", "link"},
        {"nofollow", "mysite.cn", R"(<a rel="nofollow" href="http://mysite.cn/">s</a>)",
         "link nofollow"},
        {"ugc and sponsored too", "mysite.cn",
         R"(<a href="http://mysite.cn/" rel="ugc">a</a><a href="//mysite.cn" REL="Sponsored">)",
         "link nofollow"},
        {"one followed link is enough", "mysite.cn",
         R"(<a rel=nofollow href="http://mysite.cn/">a</a><a href="http://mysite.cn/2">b</a>)",
         "link"},
        {"robots nofollow makes every link one", "mysite.cn",
         R"(<meta name="robots" content="index, nofollow"><a href="http://mysite.cn/">)",
         "link nofollow"},
        {"noindex in meta", "mysite.cn",
         R"(<META NAME=robots CONTENT="noindex,follow"><a href="http://mysite.cn/">)",
         "link noindex"},
        {"none in meta", "mysite.cn", R"(<meta content="none" name="Robots"><p>mysite.cn</p>)",
         "text noindex"},
        {"noindex in the header", "mysite.cn", R"(<a href="http://mysite.cn/">)", "link noindex",
         "X-Robots-Tag: googlebot: noindex"},
        {"text only", "mysite.cn", "<p>mysite.cn 的 Whois 查询结果</p>", "text"},
        {"text in an input's value", "mysite.cn", R"(<input value="www.mysite.cn">)", "text"},
        {"a link to a page that names it is text", "mysite.cn",
         R"(<a href="http://lookup.example/?q=mysite.cn">查询</a>)", "text"},
        {"not named", "mysite.cn", "<p>没有找到相关数据</p>", "none"},
        {"a longer host is another", "mysite.cn",
         R"(<a href="http://mysite.cn.evil.example/">x</a> mysite.cn.evil.example notmysite.cn)",
         "none"},
        {"a subdomain is another", "mysite.cn", R"(<a href="http://blog.mysite.cn/">)", "none"},
        {"a sentence's full stop ends it", "mysite.cn", "see mysite.cn.", "text"},
        {"a link in a comment is none", "mysite.cn",
         R"(<!-- <a href="http://mysite.cn/"> --><p>x</p>)", "text"},
        {"a link in a script is one", "mysite.cn",
         R"(<script>if (a<b) document.write('<a href="http://mysite.cn/">');</script>)", "link"},
        {"Chinese host, UTF-8 page", "中文网.cn",
         "<meta charset=\"utf-8\"><a href=\"http://中文网.cn/\">", "link"},
        {"Chinese host, GBK page", "中文网.cn",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><a "
         "href=\"http://" +
             gbk("中文网") + ".cn/\">",
         "link"},
        {"Chinese host as text in GBK", "中文网.cn", "<p>" + gbk("查询中文网.cn的结果") + "</p>",
         "text", "Content-Type: text/html; charset=GBK"},
        {"Chinese host in punycode", "中文网.cn", R"(<a href="http://xn--fiq228c5hs.cn/">)",
         "link"},
        {"Chinese host %-encoded", "中文网.cn",
         R"(<a href="http://%E4%B8%AD%E6%96%87%E7%BD%91.cn/">)", "link"},
        {"a UTF-8 host on a page said to be GBK is not read as GBK", "中文网.cn",
         "<p>中文网.cn</p>", "none", "Content-Type: text/html; charset=gbk"},
        {"the header's charset holds over the markup's", "中文网.cn",
         "<meta charset=utf-8><p>中文网.cn</p>", "none", "Content-Type: text/html; charset=gbk"},
        {"a header without a charset leaves it to the markup", "中文网.cn",
         "<meta charset=gbk><p>中文网.cn</p>", "none", "Content-Type: text/html"},
    };
    for (const Case& c : cases) {
        // One SiteForms per case is shared by every LinkProof built for that case's splits.
        const SiteForms forms{gbk(c.site)};
        // The split runs to size inclusive, so the first chunk is empty at 0 and the second is
        // empty at size; a 10-byte page is read 11 ways.
        for (size_t split = 0; split <= c.page.size(); ++split) {
            // A limit of 1 << 20 (1048576 bytes) is far above any case page, so no case here
            // should read as cut.
            LinkProof proof(forms, 1 << 20);
            // The status line goes in as an ordinary header line, ahead of the case's own header.
            proof.header("HTTP/1.1 200 OK");
            if (!c.header.empty())
                proof.header(c.header);
            proof.body(std::string_view(c.page).substr(0, split));
            proof.body(std::string_view(c.page).substr(split));
            // ASSERT stops the test at the first split that fails, so one broken case reports
            // once.
            ASSERT_EQ(shown(proof.result()), c.expected) << c.what << ", split at " << split;
        }
    }
}

// A page is read up to the limit and what came before counts; a byte at a time reads as a
// chunk does; a redirect's page is forgotten for the next.
TEST(LinkProof, LimitsBytesAndRedirects) {
    const SiteForms forms{gbk("mysite.cn")};
    const std::string filler(5000, 'x');
    // Worked limits: filler plus " mysite.cn" is 5010 bytes. A limit of 5004 ends after the
    // filler, the blank and "mys", so the host is never whole. A limit of 5010 takes the whole
    // page, which is not cut.
    struct {
        const char* what;
        std::string page;
        std::int64_t limit;
        const char* expected;
    } cases[] = {
        {"named before the limit", "<p>mysite.cn</p>" + filler, 100, "text cut"},
        {"named after it", filler + "<a href=\"http://mysite.cn/\">", 4096, "none cut"},
        {"the limit ends inside the host", filler + " mysite.cn", 5004, "none cut"},
        {"the whole page within it", filler + " mysite.cn", 5010, "text"},
    };
    for (const auto& c : cases) {
        LinkProof proof(forms, c.limit);
        // One byte per body() call, so every state is crossed at a chunk edge.
        for (char byte : c.page)
            proof.body(std::string_view(&byte, 1));
        EXPECT_EQ(shown(proof.result()), c.expected) << c.what;
    }
    // The header's noindex and the link come before restart(), and the result expected is plain
    // "none". So restart() forgets header flags as well as the body.
    LinkProof proof(forms, 1 << 20);
    proof.header("X-Robots-Tag: noindex");
    proof.body(R"(<a href="http://mysite.cn/">)");
    proof.restart();
    proof.body("<p>moved</p>");
    EXPECT_EQ(shown(proof.result()), "none");
}

// Pages made of pieces that matter (hosts, links, robots rules, comments, broken tags) read the
// same whole and in random pieces; a proof never reads past its limit.
TEST(LinkProof, AnyPageReadsTheSameInAnyPieces) {
    // The pieces include unfinished fragments ("<!--", "<a href='", lone quotes), so random pages
    // leave comments, tags and values open across chunk edges.
    const std::string pieces[] = {
        "<a href=\"http://mysite.cn/\">",
        "<a rel=nofollow href=//www.mysite.cn>",
        "mysite.cn",
        "MYSITE.CN.",
        "www.mysite.cn.cn",
        "<meta name=robots content=noindex>",
        "<!-- x -->",
        "<!--",
        "-->",
        "<",
        ">",
        "\"",
        "'",
        "<a href='",
        "<meta charset=gbk>",
        gbk("中文网.cn"),
        "中文网.cn",
        "<a href=\"http://xn--fiq228c5hs.cn\">",
        " ",
        "<script>a<b</script>",
        "<div class=\"x\">text</div>",
        std::string(300, 'x'),
    };
    const SiteForms ascii{gbk("www.mysite.cn")};
    const SiteForms chinese{gbk("中文网.cn")};
    // The fixed seed 7 makes every run build the same 3000 pages, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string page;
        // From 0 to 12 pieces, so an empty page is among those tried.
        for (int n = std::uniform_int_distribution<int>(0, 12)(random); n > 0; --n)
            page += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
        for (const SiteForms* forms : {&ascii, &chinese}) {
            LinkProof whole(*forms, 1 << 20);
            whole.body(page);
            LinkProof pieced(*forms, 1 << 20);
            // Chunks are 1 to 40 bytes; substr clamps the last chunk to what remains, and at may
            // pass the size, which ends the loop.
            for (size_t at = 0; at < page.size();) {
                const size_t size = std::uniform_int_distribution<size_t>(1, 40)(random);
                pieced.body(std::string_view(page).substr(at, size));
                at += size;
            }
            // Only agreement between the two readings is checked, not which result is right.
            ASSERT_EQ(shown(pieced.result()), shown(whole.result())) << page;
        }
    }
}

TEST(LinkProof, HostOfASite) {
    const struct {
        const char* site;
        const char* host;
    } cases[] = {
        {"www.MySite.cn", "mysite.cn"}, {"http://www.a.cn:8080/blog?x#y", "a.cn"},
        {"  a.cn/path  ", "a.cn"},      {"https://user@b.cn", "b.cn"},
        {"中文网.CN", "中文网.cn"},     {"", ""},
        {"wwwx.cn", "wwwx.cn"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteForms::hostOf(gbk(c.site)), c.host) << c.site;
}

} // namespace
