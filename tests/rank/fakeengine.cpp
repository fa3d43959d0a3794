/*
 * A loopback HTTP server for the rank tests that answers result-page requests the way the engines
 * do. answer parses each request into engine, page, keyword and device by matching its path and
 * parameters against the address forms, with a Host of localhost choosing the phone forms. It
 * records the request, then picks a response from what the test has set: placements for the older
 * markup, plans for the current markup, a charset, blocked proxies and troubles such as
 * verification pages. The setters and answer share that state under m_mutex. The free functions at
 * the end write Setting.ini and read stored ranks back for comparison.
 */
#include "fakeengine.h"

#include "todaypages.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <iconv.h>
#include <optional>
#include <stdexcept>

namespace {

// The default page size when no rn is sent, the fixed count of the older markup, and the step used
// for engine 3's first-result number and for the desktop redirect's offset.
constexpr int kResultsPerPage = 10;

// The address forms of the engines: the path, the keyword's parameter and the page's.
struct AddressForm {
    std::string_view path;
    std::string_view keyword;
    std::string_view page;
};
// Indexed by engine. Engines 0 and 2 share /s and are told apart only by their keyword parameter,
// wd or q.
constexpr AddressForm kForms[] = {
    {"/s", "wd", "pn"},
    {"/web", "query", "page"},
    {"/s", "q", "pn"},
    {"/search", "q", "first"},
};
// The phone pages' forms, by engine: 百度's, none of 搜狗, 好搜's.
constexpr AddressForm kMobileForms[] = {
    {"/s", "word", "pn"},
    {"", "", ""},
    {"/s", "q", "pn"},
};
// The host name of the phone pages.
constexpr std::string_view kMobileHost = "localhost";

// A request header's value; empty when it is not there.
std::string header(const std::string& request, std::string_view name) {
    // Starts after the first CRLF to skip the request line, then takes each header line in turn.
    // The name must be followed directly by a colon and is compared ignoring case, so host:
    // matches Host. The first matching line wins; leading spaces of the value are dropped and
    // trailing ones kept.
    size_t at = request.find("\r\n");
    while (at != std::string::npos && at + 2 < request.size()) {
        const size_t start = at + 2;
        const size_t end = request.find("\r\n", start);
        const std::string_view line =
            std::string_view(request).substr(start, end == std::string::npos ? end : end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return std::string(value);
        }
        // A last line without CRLF sets at to npos, which ends the loop.
        at = end;
    }
    return {};
}

// An agent counts as a phone's only when it holds Mobile and one of the two platform names. answer
// sends any other agent on a phone host to the desktop page.
bool isPhone(const std::string& userAgent) {
    return userAgent.find("Mobile") != std::string::npos &&
           (userAgent.find("Android") != std::string::npos ||
            userAgent.find("iPhone") != std::string::npos);
}

// plusIsSpace: as a server reads a query string, where "+" stands for a space.
std::string percentDecode(std::string_view text, bool plusIsSpace = false) {
    // A % is decoded only when two hex digits follow it; otherwise it is copied as it stands, so
    // "100%" survives. Worked: "a%26b+c" gives "a&b c" with plusIsSpace and "a&b+c" without it.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
                text.data() + i + 3) {
            out.push_back(static_cast<char>(value));
            i += 2;
        } else {
            out.push_back(plusIsSpace && text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

// Accepts the text only when all of it parses as a decimal number, so "12a" and the empty string
// give nothing.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    if (text.empty() || std::from_chars(text.data(), text.data() + text.size(), value).ptr !=
                            text.data() + text.size())
        return std::nullopt;
    return value;
}

// The engine, page and keyword of a result-page request; nothing for any other request. The
// query is split at every "&" and each part decoded after it, as the engines' servers do, so
// a keyword sent without its "&", "=" or "+" encoded arrives changed here too.
std::optional<FakeEngine::Request> parseRequest(const std::string& request) {
    // The target is the text between the first two spaces of the request line, for example
    // /s?wd=seo&pn=10 from GET /s?wd=seo&pn=10 HTTP/1.1. A target without ? is no result page.
    const size_t start = request.find(' ');
    const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    if (end == std::string::npos)
        return std::nullopt;
    const std::string sent = request.substr(start + 1, end - start - 1);
    const size_t question = sent.find('?');
    if (question == std::string::npos)
        return std::nullopt;
    const std::string_view path = std::string_view(sent).substr(0, question);
    // The first of a name counts.
    std::map<std::string, std::string> params;
    std::string_view query = std::string_view(sent).substr(question + 1);
    while (!query.empty()) {
        const std::string_view part = query.substr(0, query.find('&'));
        query.remove_prefix(std::min(query.size(), part.size() + 1));
        const size_t eq = part.find('=');
        params.emplace(percentDecode(part.substr(0, eq), true),
                       eq == std::string_view::npos ? std::string()
                                                    : percentDecode(part.substr(eq + 1), true));
    }
    // Baidu's page size.
    int size = kResultsPerPage;
    // rn is read for every engine and must be a whole number of at least 1, or the request gets no
    // result page. It sets how many results the current markup writes and divides engine 0's
    // offset.
    if (const auto rn = params.find("rn"); rn != params.end()) {
        const std::optional<int> asked = wholeNumber(rn->second);
        if (!asked || *asked < 1)
            return std::nullopt;
        size = *asked;
    }
    const std::string host = header(request, "Host");
    // The port is cut off before comparing, so localhost:8080 chooses the phone forms; only the
    // first three engines have phone forms to try.
    const bool mobile = host.substr(0, host.find(':')) == kMobileHost;
    // Engines are tried in order, and the first whose path and both parameters are present wins. A
    // page value that is no whole number refuses the request instead of trying the next engine.
    for (int engine = 0; engine < (mobile ? 3 : 4); ++engine) {
        const AddressForm& form = mobile ? kMobileForms[engine] : kForms[engine];
        if (form.path.empty())
            continue;
        const auto keyword = params.find(std::string(form.keyword));
        const auto number = params.find(std::string(form.page));
        if (path != form.path || keyword == params.end() || number == params.end())
            continue;
        const std::optional<int> value = wholeNumber(number->second);
        if (!value)
            return std::nullopt;
        // Baidu's parameter is the offset of the page's first result, the fourth engine's the
        // number of its first result.
        const int page = engine == 0   ? *value / size + 1
                         : engine == 3 ? (*value - 1) / kResultsPerPage + 1
                                       : *value;
        return FakeEngine::Request{
            engine, page, keyword->second, size, sent, mobile, header(request, "User-Agent")};
    }
    return std::nullopt;
}

// A page labelled "gbk" is read by browsers as GB18030, so characters GBK lacks (an emoji in
// the keyword) may stand in it as well.
std::string utf8ToGbkBytes(const std::string& utf8) {
    // Converts the whole text in one iconv pass. The buffer is twice the input plus 16 because a
    // character can grow from two UTF-8 bytes to four in GB18030; the unused tail is cut off after
    // the call.
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("fake engine: no GBK converter");
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        throw std::runtime_error("fake engine: page text has no GBK form");
    out.resize(out.size() - outLeft);
    return out;
}

// The site as an engine shows it: the part before the first dot in bold, as an engine marks
// the words of the query, so the text runs across tags.
std::string shownSite(const std::string& site) {
    // With no dot, or with a dot at the start, the site is returned without bold. Otherwise a.cn
    // becomes <b>a</b>.cn, so a scanner must read past tags to find the site.
    const size_t dot = site.find('.');
    if (dot == std::string::npos || dot == 0)
        return site;
    return "<b>" + site.substr(0, dot) + "</b>" + site.substr(dot);
}

// The site where a browser keeps it out of the page's text.
std::string decoys(const std::string& site) {
    // Puts the site into a script, a style rule, a comment, a link's href and a title attribute
    // inside the first result, none of them visible text. A scanner that counted the site there
    // would report a false rank. An empty site adds nothing.
    if (site.empty())
        return {};
    return "<script>var recent = \"" + site + "\";</script><style>.r{font-family:\"" + site +
           "\"}</style><!-- " + site + " --><a href=\"http://" + site + "/\" title=\"" + site +
           "\"></a>";
}

// number counts over all pages: result i of page p is 10*(p-1)+i+1.
struct Result {
    int number;      // 1-500 over all pages
    std::string url; // as shown, markup allowed
    std::string extra;
};

// Each older-markup builder writes one result with its engine's own classes. The link's href
// always points at an r<n>-result.org host, so only the shown url text can carry a placed site.
std::string baiduResult(const Result& r, const std::string& keyword) {
    const std::string n = std::to_string(r.number);
    return "<div class=\"result c-container\" id=" + n + ">" + r.extra +
           "<h3 class=t><a href=\"http://www.r" + n + "-result.org/\" target=_blank>" + keyword +
           " 结果 " + n + " - SEO Title</a></h3><div class=c-abstract>摘要 " + n +
           ":&nbsp;优化 &amp; 排名 &lt;b&gt; &#20013;文</div><div class=f13><span "
           "class=c-showurl>" +
           r.url + "</span> <a href=\"http://cache.example/" + n +
           "\" class=m>百度快照</a></div></div>\n";
}

// Engine 1's results carry no separator of their own; resultPageHtml puts the comment pair before
// each one but the first.
std::string sogouResult(const Result& r, const std::string& keyword) {
    const std::string n = std::to_string(r.number);
    return "<div class=vrwrap>" + r.extra + "<h3 class=vrTitle><a href=\"http://www.r" + n +
           "-result.org/\">" + keyword + " 搜狗结果 " + n +
           "</a></h3><p class=str_info>摘要&nbsp;&nbsp;" + n +
           " &quot;SEO&quot; &amp; 优化</p><cite>" + r.url + "</cite></div>";
}

std::string haosouResult(const Result& r, const std::string& keyword) {
    const std::string n = std::to_string(r.number);
    return "<li class=res-list>" + r.extra + "<h3 class=res-title><a href=\"http://www.r" + n +
           "-result.org/\">" + keyword + " 好搜结果 " + n + "</a></h3><p class=res-desc>" + n +
           " &ldquo;SEO&rdquo; &#x4e2d;文</p><cite>" + r.url + "</cite></li>\n";
}

// Every current-markup and verification page is sent as UTF-8, with no-store and the connection
// closed, and its length counted in body bytes.
TestResponse html(const std::string& body) {
    return TestResponse::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                             "Cache-Control: no-store\r\nConnection: close\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The engine a user adds by settings alone: a plain list whose title links lead straight to
// the destinations, ads marked by their class.
std::string fourthEnginePage(const TodayPages::Page& page) {
    // A card with no url becomes a b_ans item with a heading and no link, while ads and web
    // results become b_ad and b_algo items with a linked title and a snippet. Every text is
    // escaped, and the next-page link appears only when the page has a next page.
    std::string items;
    for (const TodayPages::Block& b : page.blocks) {
        const bool ad = b.kind == TodayPages::BlockKind::Ad;
        if (b.kind == TodayPages::BlockKind::CardNoUrl) {
            items += "<li class=\"b_ans\"><h2>" + TodayPages::escape(b.title) + "</h2></li>\n";
            continue;
        }
        items += std::string("<li class=\"") + (ad ? "b_ad" : "b_algo") + "\"><h2><a href=\"" +
                 TodayPages::escape(b.url) + "\">" + TodayPages::escape(b.title) + "</a></h2><p>" +
                 TodayPages::escape(b.snippet) + "</p></li>\n";
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
           TodayPages::escape(page.keyword) +
           " - Find</title></head><body><ol id=\"b_results\">\n" + items + "</ol>" +
           (page.hasNext ? "<nav><a class=\"sb_pagN\" href=\"#\">下一页</a></nav>" : "") +
           "</body></html>\n";
}

} // namespace

// Builds the page as blocks and hands them to TodayPages::resultPage, or to fourthEnginePage for
// engine 3. There is a next page while the request comes before plan.lastPage, or on any page when
// lastHasNext is set. Pages after lastPage carry no blocks at all.
std::string FakeEngine::todayPageHtml(const Request& request, const TodayPlan& plan) {
    using TodayPages::Block;
    using TodayPages::BlockKind;
    TodayPages::Page page;
    page.engine = request.engine;
    page.page = request.page;
    page.keyword = request.keyword;
    page.hasNext = request.page < plan.lastPage || plan.lastHasNext;
    page.decoySite = plan.decoySite;
    page.mobile = request.mobile;
    // The phone page holds more cards, and a second ad.
    const auto card = [&page](const std::string& title) {
        page.blocks.push_back({BlockKind::CardNoUrl, "", title, "", ""});
    };
    // Each page up to lastPage opens with an answer card and an ad, using plan.adUrl when it is
    // given, then has request.size web results.
    if (request.page <= plan.lastPage) {
        const int size = request.size;
        const std::string p = std::to_string(request.page);
        page.blocks.push_back({BlockKind::CardNoUrl, "", request.keyword + " AI 回答", "", ""});
        page.blocks.push_back({BlockKind::Ad,
                               plan.adUrl.empty()
                                   ? "https://ad.example.net/landing?page=" + p + "&src=bd"
                                   : plan.adUrl,
                               request.keyword + " 推广", "优惠 " + p, ""});
        for (int i = 0; i < size; ++i) {
            // Worked: page 2 at size 10 numbers its results 11 to 20. A plan placement keyed by
            // (page, index) replaces that slot's url, so {2, 0} is result 11.
            const int number = (request.page - 1) * size + i + 1;
            const std::string n = std::to_string(number);
            const auto placed = plan.placed.find({request.page, i});
            Block block;
            // The third result of each page is a card that carries a url, not a plain web result.
            block.kind = i == 2 ? BlockKind::CardWithUrl : BlockKind::Web;
            block.url = placed != plan.placed.end()
                            ? placed->second
                            : "https://www.r" + n + "-result.org/article?id=" + n + "&from=seo";
            block.title = request.keyword + " 结果 " + n;
            // Only the first result's snippet names plan.snippetSite, and it does so as text, not
            // as a url.
            block.snippet = i == 0 && !plan.snippetSite.empty()
                                ? "转载自 " + plan.snippetSite + " 的文章 " + n
                                : "摘要 " + n + " 优化 & 排名";
            // Many results show a source name instead of their host.
            block.shown = i % 3 == 1 ? "CSDN技术社区" : i % 3 == 2 ? "知乎" : "";
            page.blocks.push_back(std::move(block));
            // A related-search card follows the sixth result on every page. Phone pages add cards
            // after results 2, 4, 8, 9 and 10, and a second ad after the fifth; at smaller sizes,
            // the later ones are never reached.
            if (i == 5)
                card("相关搜索");
            else if (request.mobile && (i == 1 || i == 3 || i == 7 || i == 8 || i == 9))
                card(request.keyword + " 卡片 " + std::to_string(i));
            if (request.mobile && i == 4)
                page.blocks.push_back(
                    {BlockKind::Ad,
                     plan.adUrl.empty() ? "https://ad2.example.net/m?p=" + p : plan.adUrl,
                     request.keyword + " 推广 2", "手机优惠", ""});
        }
    }
    return request.engine == 3 ? fourthEnginePage(page) : TodayPages::resultPage(page);
}

FakeEngine::FakeEngine() {
    // Each request the server takes goes to answer together with the peer it came from.
    m_server.setHandler([this](const std::string& request, const std::string& peer) {
        return answer(request, peer);
    });
}

std::string FakeEngine::address() const {
    return "http://127.0.0.1:" + std::to_string(m_server.port());
}

std::string FakeEngine::proxiedAddress() const {
    return "http://0.0.0.0:" + std::to_string(m_server.port());
}

std::string FakeEngine::mobileAddress() const {
    return "http://" + std::string(kMobileHost) + ":" + std::to_string(m_server.port());
}

// The setters and getters take m_mutex because answer reads the same members while serving. A
// later call for the same keyword replaces the earlier one.
void FakeEngine::place(const std::string& keyword, Placement placement) {
    std::lock_guard lock(m_mutex);
    m_placements[keyword] = std::move(placement);
}

void FakeEngine::setCharset(Charset charset) {
    std::lock_guard lock(m_mutex);
    m_charset = charset;
}

void FakeEngine::setMarkup(Markup markup) {
    std::lock_guard lock(m_mutex);
    m_markup = markup;
}

void FakeEngine::plan(const std::string& keyword, TodayPlan plan) {
    std::lock_guard lock(m_mutex);
    m_plans[keyword] = std::move(plan);
}

// Phone requests use this plan first and fall back to the keyword's desktop plan.
void FakeEngine::planMobile(const std::string& keyword, TodayPlan plan) {
    std::lock_guard lock(m_mutex);
    m_mobilePlans[keyword] = std::move(plan);
}

// Counts the phone requests that were redirected to the desktop page because their agent was not a
// phone's.
int FakeEngine::sentToDesktop() const {
    std::lock_guard lock(m_mutex);
    return m_sentToDesktop;
}

// A request whose X-Via-Proxy header equals any entry here gets a verification page instead of
// results.
void FakeEngine::blockProxy(const std::string& viaProxy) {
    std::lock_guard lock(m_mutex);
    m_blockedProxies.push_back(viaProxy);
}

void FakeEngine::setOnPage(std::function<void(const Request&)> onPage) {
    std::lock_guard lock(m_mutex);
    m_onPage = std::move(onPage);
}

// Counts the parsed requests that reached the page stage, including those then blocked or answered
// with a verification page; redirected phone requests and 404s are not counted.
int FakeEngine::pagesServed() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_served.size());
}

// Returned by value under the lock, so the caller can read it while more requests arrive.
std::vector<FakeEngine::Request> FakeEngine::served() const {
    std::lock_guard lock(m_mutex);
    return m_served;
}

// Writes the older markup: a search form echoing the keyword, an optional did-you-mean hint naming
// the site in the header, and ten results. The placed site appears in visible result text only as
// the url of result placement.index on placement.page, bolded by shownSite. The hint and the
// decoys put it outside the results. The charset named in the meta tag must match the bytes answer
// sends.
std::string FakeEngine::resultPageHtml(int engine, int page, const std::string& keyword,
                                       const Placement& placement, const char* charsetName) {
    const std::string p = std::to_string(page);
    const std::string hint =
        placement.inHeader ? "<div class=hint>您要找的是不是: " + placement.site + "</div>" : "";
    const std::string header = "<div id=header><form action=/s><input name=wd value=\"" + keyword +
                               "\"><input type=submit value=\"搜索\"></form>" + hint + "</div>\n";

    std::string results;
    for (int i = 0; i < kResultsPerPage; ++i) {
        Result r{kResultsPerPage * (page - 1) + i + 1, "", ""};
        // Worked: a placement on page 2 at index 3 puts the site on result 10*(2-1)+3+1=14.
        r.url = page == placement.page && i == placement.index
                    ? shownSite(placement.site) + "/seo/index.html"
                    : "www.r" + std::to_string(r.number) + "-result.org/";
        if (i == 0)
            r.extra = decoys(placement.site);
        switch (engine) {
        case 0:
            results += baiduResult(r, keyword);
            break;
        case 1:
            // Two spaces between the comments, as the engine writes them.
            results += (i > 0 ? "<!-- z -->  <!-- a -->" : "") + sogouResult(r, keyword);
            break;
        default:
            results += haosouResult(r, keyword);
        }
    }

    // Each engine wraps its results in its own container, and engine 2 puts a related-searches
    // line naming the keyword ahead of its list.
    std::string list;
    switch (engine) {
    case 0:
        list = "<div id=content_left>\n" + results + "</div>\n";
        break;
    case 1:
        list = "<div class=results>\n" + results + "\n</div>\n";
        break;
    default:
        list = "<div id=main><div class=tips>相关搜索: " + keyword +
               " 教程</div><ul class=result>\n" + results + "</ul></div>\n";
    }

    return std::string("<!DOCTYPE html>\n<HTML><HEAD><META http-equiv=Content-Type "
                       "content=\"text/html; charset=") +
           charsetName + "\">\n<TITLE>" + keyword + "_SEO Search Page " + p +
           "</TITLE>\n<STYLE>body{margin:0} .c-showurl{color:green}</STYLE>\n"
           "<SCRIPT>window.pageNo = " +
           p + ";</SCRIPT>\n</HEAD>\n<BODY>\n" + header + list + "<DIV id=page>第 " + p +
           " 页 Page-" + p + "-Of-50 &copy; 2024</DIV>\n</BODY></HTML>\n";
}

// The verification paths are handled before parsing because they are no result pages. A phone
// request from a non-phone agent is redirected before it is recorded. Otherwise the request is
// recorded and its settings are copied under the lock. The onPage callback runs after the lock is
// released, so it can call the engine's own getters. Then blocked proxies, the current markup and
// the older markup are tried, in that order.
TestResponse FakeEngine::answer(const std::string& request, const std::string& peer) {
    // Passing the verification: a cookie, and back to the page asked for.
    if (request.starts_with("GET /verify?back=")) {
        // The back value runs up to the next space and is percent-decoded without turning + into a
        // space. It becomes the Location, sent with the cookie that answerToday looks for.
        const size_t start = std::string_view("GET /verify?back=").size();
        const std::string back =
            percentDecode(request.substr(start, request.find(' ', start) - start));
        return TestResponse::raw("HTTP/1.1 302 Found\r\nSet-Cookie: mt_passed=1; Path=/\r\n"
                                 "Location: " +
                                 back + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    // Where the verification redirects lead.
    if (request.starts_with("GET /static/captcha/"))
        return html(TodayPages::verificationPage(0));
    if (request.starts_with("GET /antispider/"))
        return html(TodayPages::verificationPage(1));
    std::optional<Request> parsed = parseRequest(request);
    if (parsed) {
        parsed->viaProxy = header(request, "X-Via-Proxy");
        parsed->peer = peer;
        parsed->at = std::chrono::steady_clock::now();
    }
    if (!parsed)
        return TestResponse::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n");
    // Worked: a phone request for engine 0, page 3 goes to /s?wd=...&pn=20 on the desktop address,
    // while engine 2 keeps its page number. The keyword is encoded again because parseRequest
    // decoded it.
    if (parsed->mobile && !isPhone(parsed->userAgent)) {
        // The desktop page of the same keyword and page.
        const std::string keyword = TodayPages::percentEncode(parsed->keyword);
        const std::string target =
            parsed->engine == 0
                ? "/s?wd=" + keyword + "&pn=" + std::to_string((parsed->page - 1) * kResultsPerPage)
                : "/s?q=" + keyword + "&pn=" + std::to_string(parsed->page);
        {
            std::lock_guard lock(m_mutex);
            ++m_sentToDesktop;
        }
        return TestResponse::raw("HTTP/1.1 302 Found\r\nLocation: " + address() + target +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    Placement placement;
    TodayPlan plan;
    Markup markup = Markup::Older;
    bool gbk = true;
    std::function<void(const Request&)> onPage;
    bool blocked = false;
    {
        std::lock_guard lock(m_mutex);
        m_served.push_back(*parsed);
        if (const auto it = m_placements.find(parsed->keyword); it != m_placements.end())
            placement = it->second;
        // A phone request prefers the keyword's phone plan, and otherwise takes the desktop plan;
        // with neither, the plan stays empty.
        if (const auto it = m_mobilePlans.find(parsed->keyword);
            parsed->mobile && it != m_mobilePlans.end())
            plan = it->second;
        else if (const auto it = m_plans.find(parsed->keyword); it != m_plans.end())
            plan = it->second;
        markup = m_markup;
        // Alternating makes odd pages GBK and even pages UTF-8, so page 1 is GBK and page 2 is
        // UTF-8.
        gbk = m_charset == Charset::Gbk ||
              (m_charset == Charset::Alternating && parsed->page % 2 == 1);
        onPage = m_onPage;
        blocked = std::find(m_blockedProxies.begin(), m_blockedProxies.end(), parsed->viaProxy) !=
                  m_blockedProxies.end();
    }
    if (onPage)
        onPage(*parsed);
    if (blocked)
        return html(TodayPages::verificationPage(parsed->engine));
    // Engine 3 and phone requests always get the current markup, whatever setMarkup chose. The
    // passed flag looks for the cookie anywhere in the request text.
    if (markup == Markup::Today || parsed->engine == 3 || parsed->mobile)
        return answerToday(*parsed, plan, request.find("mt_passed=1") != std::string::npos);

    const std::string html = resultPageHtml(parsed->engine, parsed->page, parsed->keyword,
                                            placement, gbk ? "gbk" : "utf-8");
    // The page is written in UTF-8 and converted afterwards, so the meta charset and Content-Type
    // both name what the bytes really are.
    const std::string body = gbk ? utf8ToGbkBytes(html) : html;
    return TestResponse::raw(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=") +
                             (gbk ? "gbk" : "utf-8") +
                             "\r\nCache-Control: no-store\r\nConnection: close\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
}

// A page with CaptchaUntilPassed shows a verification form until the request carries the cookie.
// The form's back field holds the original target, so /verify returns the browser there and the
// next request gets the plain page. Other troubles choose one failing response for the page; a
// page without trouble gets its planned result page.
TestResponse FakeEngine::answerToday(const Request& request, const TodayPlan& plan, bool passed) {
    auto trouble = plan.trouble.find(request.page);
    if (trouble != plan.trouble.end() && trouble->second == Trouble::CaptchaUntilPassed) {
        if (passed)
            trouble = plan.trouble.end();
        else
            return html("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>百度安全验证"
                        "</title></head><body style=\"font-family:sans-serif;text-align:center\">"
                        "<h3>百度安全验证</h3><p>网络不给力，请稍后重试</p><div "
                        "id=\"seccodeImage\"></div><form id=\"verify\" action=\"/verify\" "
                        "method=\"get\"><input type=\"hidden\" name=\"back\" value=\"" +
                        TodayPages::escape(request.target) +
                        "\"><button type=\"submit\">点击完成验证</button></form></body></html>");
    }
    if (trouble != plan.trouble.end()) {
        switch (trouble->second) {
        case Trouble::Captcha302:
            // Only engines 0 and 1 redirect to the verification paths that answer serves; the
            // other engines get the verification page directly with status 200.
            if (request.engine == 0 || request.engine == 1)
                return TestResponse::raw(
                    std::string("HTTP/1.1 302 Found\r\nLocation: ") +
                    (request.engine == 0 ? "/static/captcha/tuxing.html?ak=c27bbc89afca0463650ac9"
                                           "bde68ebe06&backurl=%2Fs%3Fwd%3Dseo"
                                         : "/antispider/?from=%2Fweb%3Fquery%3Dseo") +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return html(TodayPages::verificationPage(request.engine));
        case Trouble::Captcha200:
            return html(TodayPages::verificationPage(request.engine));
        case Trouble::ServerError:
            // 21 is the byte length of the body <h1>Server Error</h1>: 4 + 12 + 5.
            return TestResponse::raw("HTTP/1.1 500 Internal Server Error\r\nContent-Type: "
                                     "text/html\r\nContent-Length: 21\r\nConnection: "
                                     "close\r\n\r\n<h1>Server Error</h1>");
        case Trouble::Silent:
            return TestResponse::silent();
        case Trouble::NoResults:
            return html(TodayPages::noResultsPage(request.engine, request.keyword, request.mobile));
        case Trouble::EndlessScriptWhileLoading:
            return html("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>for (;;) {}"
                        "</script></head><body></body></html>");
        case Trouble::EndlessScriptAfterLoad: {
            std::string page = todayPageHtml(request, plan);
            const size_t end = page.rfind("</body>");
            // The script goes before the last </body>, or at the end when there is none, so the
            // page finishes loading before the loop starts.
            page.insert(end == std::string::npos ? page.size() : end,
                        "<script>addEventListener('load', () => setTimeout(() => { for (;;) {} }, "
                        "0));</script>");
            return html(page);
        }
        case Trouble::CaptchaUntilPassed:
            break;
        }
    }
    return html(todayPageHtml(request, plan));
}

// Overwrites Setting.ini, setting QuerySleep and ShuffleBatch to 0, pointing all three built-in
// engines at one address and optionally putting them in markers mode. SortToDB=0 is written only
// when sortToDb is false. extra is appended verbatim after the engine lines, so its keys land in
// [Engines] unless it opens another section. The result is true only when every byte was written.
bool writeEngineSettings(const QString& programDir, const std::string& address, bool sortToDb,
                         bool markers, const std::string& extra) {
    std::string ini = "[SortQuery]\r\nQuerySleep=0\r\nShuffleBatch=0\r\n";
    if (!sortToDb)
        ini += "SortToDB=0\r\n";
    ini += "[Engines]\r\n";
    for (const char* engine : {"Baidu", "Sogou", "Haosou"}) {
        ini += std::string(engine) + "Address=" + address + "\r\n";
        if (markers)
            ini += std::string(engine) + "Mode=markers\r\n";
    }
    ini += extra;
    QFile file(programDir + QStringLiteral("/Setting.ini"));
    return file.open(QIODevice::WriteOnly) &&
           file.write(ini.data(), static_cast<qint64>(ini.size())) ==
               static_cast<qint64>(ini.size());
}

// Reads the QuerySort table of Sort.mdb through the SQLite driver under a connection name of its
// own. Each stored rank becomes one site|keyword|engine|rank row, in id order. A missing file, or
// one that will not open, gives an empty list. The database object lives in an inner scope so that
// no handle remains when the connection is removed.
QStringList storedRanks(const QString& dir) {
    const QString path = dir + QStringLiteral("/Sort.mdb");
    if (!QFile::exists(path))
        return {};
    const QString name = QStringLiteral("stored-ranks-check");
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral(
                "select Web, SearchKey, SearcherType, SortNum from QuerySort order by id"));
            while (query.next())
                rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                                    query.value(2).toString(), query.value(3).toString()}
                            .join('|');
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Builds the same row form storedRanks returns, so tests compare the two directly.
QString stored(const QString& site, const QString& keyword, int engine, int rank) {
    return QStringList{site, keyword, QString::number(engine), QString::number(rank)}.join('|');
}

// Writes each request as engine:page:keyword, with m after the engine for phone requests; for
// example, 0:2:seo 2m:1:seo.
QString served(const std::vector<FakeEngine::Request>& requests) {
    QStringList out;
    for (const FakeEngine::Request& r : requests)
        out << QStringLiteral("%1:%2:%3")
                   .arg(QString::number(r.engine) + (r.mobile ? QStringLiteral("m") : QString()))
                   .arg(r.page)
                   .arg(QString::fromStdString(r.keyword));
    return out.join(' ');
}
