#pragma once

#include "text/text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a fetched page names the site a job was made for.
enum class Mention { None, Text, Link };

// What one page proves of a backlink.
struct PageProof {
    Mention mention = Mention::None;
    // Every link to the site found carries rel nofollow, ugc or sponsored, or the page's robots
    // rules say nofollow.
    bool nofollow = false;
    // The page asks engines not to index it (<meta name="robots"> or an X-Robots-Tag header).
    bool noindex = false;
    // The page went on past the byte limit; what was read before it counts.
    bool cut = false;
};

// The byte forms in which a page may name a site's host: as written (ASCII, case ignored),
// punycode, percent-encoded UTF-8, and the raw UTF-8 and GBK bytes of a host in Chinese. Made
// once per site and shared by the jobs that name it.
struct SiteForms {
    // The host of a site as the list holds it ("www.a.cn/blog", "http://A.cn:8080"): lower
    // case, without a leading "www.". Empty for a site without one.
    static std::string hostOf(const Text& site);
    explicit SiteForms(const Text& site);

    std::string host;               // as hostOf gives it
    std::vector<std::string> ascii; // lower case: the host, its punycode, its %-encoded UTF-8
    std::string utf8;               // the host in UTF-8, when it is not ASCII
    std::string gbk;                // the same in GBK
};

// Reads a page as it streams in and finds whether it names the site: in a link's href (the
// host after "http://", "https://" or "//", a leading "www." ignored), else anywhere as text;
// and whether it is marked noindex or its links nofollow. Memory stays bounded whatever the
// page: a tag is kept up to a limit, text only as far back as the longest form, so a form
// split between two chunks is still found. Reads at most byteLimit bytes of a page.
class LinkProof {
public:
    LinkProof(const SiteForms& forms, std::int64_t byteLimit);

    // Begins another page, for forms: what was read goes, the buffers stay (a worker reads
    // thousands of pages, and giving the memory back after each costs more than reading).
    void start(const SiteForms& forms, std::int64_t byteLimit);

    // A header line of the response ("Content-Type: text/html; charset=gbk", "X-Robots-Tag:
    // noindex"); the status line and the blank line are ignored.
    void header(std::string_view line);
    // The next bytes of the body.
    void body(std::string_view bytes);
    // A redirect followed: the next answer is another page.
    void restart();

    PageProof result() const;

private:
    enum class Charset { Unknown, Utf8, Gbk, Other };
    // A tag not read is passed over as text: only the next "<" matters.
    enum class State { Text, TagName, Tag, Comment };

    void scanText(std::string_view bytes);
    void closeTag();
    void robots(std::string_view rules);
    void charsetFrom(std::string_view value);
    bool hrefNamesSite(std::string_view href) const;

    const SiteForms* m_forms;
    std::int64_t m_limit;
    std::int64_t m_read = 0;
    Charset m_charset = Charset::Unknown;
    bool m_charsetFixed = false; // by the answer's header
    State m_state = State::Text;
    std::string m_tag;  // the tag being read, from its name on
    std::string m_tail; // the last bytes of the page, lower case, for a form split in two
    size_t m_longest = 0;
    int m_dashes = 0;     // in a comment: the "-" just read
    char m_quote = 0;     // in a tag: the quote an attribute value is in
    unsigned m_named = 0; // the kinds of form found as text so far
    bool m_linked = false;
    bool m_followed = false; // a link to the site without nofollow
    bool m_noindex = false;
    bool m_nofollowAll = false;
    bool m_cut = false;
};
