#include "sender/linkproof.h"

#include "text/codepage.h"
#include "text/text.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace {

// The longest tag of interest kept whole; a longer one (a data: address in an href) is passed
// over, as no link to a site is that long.
constexpr size_t kMaxTag = 8192;
// Before a form: "www." and the byte before it; after: a byte and the one after a dot.
constexpr size_t kBefore = 5;
constexpr size_t kAfter = 2;

// Without a branch a byte, so that the compiler makes it a vector loop: every page's bytes
// pass through it.
void appendLower(std::string& out, std::string_view bytes) {
    const size_t at = out.size();
    out.resize(at + bytes.size());
    char* to = out.data() + at;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = from[i];
        to[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
}

bool isHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The attributes of a tag that matter here, read as a browser reads them.
struct TagAttributes {
    std::string_view name;
    std::string_view href, rel, metaName, content, charset, httpEquiv;
};

TagAttributes parseTag(std::string_view tag) {
    TagAttributes a;
    size_t at = 0;
    while (at < tag.size() && !isBlank(tag[at]) && tag[at] != '/' && tag[at] != '>')
        ++at;
    a.name = tag.substr(0, at);
    while (at < tag.size()) {
        while (at < tag.size() && (isBlank(tag[at]) || tag[at] == '/'))
            ++at;
        const size_t nameStart = at;
        while (at < tag.size() && !isBlank(tag[at]) && tag[at] != '=' && tag[at] != '>' &&
               tag[at] != '/')
            ++at;
        const std::string_view name = tag.substr(nameStart, at - nameStart);
        while (at < tag.size() && isBlank(tag[at]))
            ++at;
        std::string_view value;
        if (at < tag.size() && tag[at] == '=') {
            ++at;
            while (at < tag.size() && isBlank(tag[at]))
                ++at;
            if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
                const char quote = tag[at++];
                const size_t end = tag.find(quote, at);
                const size_t stop = end == std::string_view::npos ? tag.size() : end;
                value = tag.substr(at, stop - at);
                at = stop + 1;
            } else {
                const size_t start = at;
                while (at < tag.size() && !isBlank(tag[at]) && tag[at] != '>')
                    ++at;
                value = tag.substr(start, at - start);
            }
        } else if (name.empty()) {
            ++at; // a stray byte: go on past it
            continue;
        }
        // The first of an attribute given twice counts, as in a browser.
        auto keep = [&](std::string_view& slot) {
            if (slot.data() == nullptr)
                slot = value.data() ? value : std::string_view("");
        };
        if (equalsNoCase(name, "href"))
            keep(a.href);
        else if (equalsNoCase(name, "rel"))
            keep(a.rel);
        else if (equalsNoCase(name, "name"))
            keep(a.metaName);
        else if (equalsNoCase(name, "content"))
            keep(a.content);
        else if (equalsNoCase(name, "charset"))
            keep(a.charset);
        else if (equalsNoCase(name, "http-equiv"))
            keep(a.httpEquiv);
    }
    return a;
}

// The words of a rel or robots value: "noindex, nofollow", "nofollow ugc", "googlebot: none".
template <typename F> void forEachWord(std::string_view value, F&& f) {
    size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && !isHostByte(value[at]))
            ++at;
        const size_t start = at;
        while (at < value.size() && isHostByte(value[at]))
            ++at;
        if (at > start)
            f(lowerText(value.substr(start, at - start)));
    }
}

} // namespace

std::string SiteForms::hostOf(const Text& site) {
    QString host = gbkToQString(site).trimmed();
    if (const qsizetype scheme = host.indexOf(QLatin1String("://")); scheme >= 0)
        host.remove(0, scheme + 3);
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = host.indexOf(end); at >= 0)
            host.truncate(at);
    if (const qsizetype at = host.lastIndexOf(QLatin1Char('@')); at >= 0)
        host.remove(0, at + 1);
    if (const qsizetype at = host.lastIndexOf(QLatin1Char(':')); at >= 0)
        host.truncate(at);
    host = host.toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host.toStdString();
}

SiteForms::SiteForms(const Text& site) : host(hostOf(site)) {
    if (host.empty())
        return;
    const bool isAscii =
        std::all_of(host.begin(), host.end(), [](char c) { return (c & 0x80) == 0; });
    if (isAscii) {
        ascii.push_back(host);
        return;
    }
    const QString name = QString::fromStdString(host);
    utf8 = host;
    const Text inGbk = qStringToGbk(name);
    // A character GBK lacks: the page cannot hold the host in GBK.
    if (gbkToQString(inGbk) == name)
        gbk = lowerText(inGbk);
    for (const QByteArray& form :
         {QUrl::toAce(name, QUrl::IgnoreIDNWhitelist), QUrl::toPercentEncoding(name)}) {
        const std::string text = lowerText(std::string_view(form.constData(), form.size()));
        if (!text.empty() && std::find(ascii.begin(), ascii.end(), text) == ascii.end())
            ascii.push_back(text);
    }
}

LinkProof::LinkProof(const SiteForms& forms, std::int64_t byteLimit) {
    start(forms, byteLimit);
}

void LinkProof::start(const SiteForms& forms, std::int64_t byteLimit) {
    m_forms = &forms;
    m_limit = byteLimit;
    m_longest = std::max(forms.utf8.size(), forms.gbk.size());
    for (const std::string& form : forms.ascii)
        m_longest = std::max(m_longest, form.size());
    restart();
}

void LinkProof::restart() {
    m_read = 0;
    m_charset = Charset::Unknown;
    m_charsetFixed = false;
    m_state = State::Text;
    m_tag.clear();
    m_tail.clear();
    m_dashes = 0;
    m_quote = 0;
    m_named = 0;
    m_linked = m_followed = m_noindex = m_nofollowAll = m_cut = false;
}

void LinkProof::header(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string name = lowerText(trimmed(line.substr(0, colon)));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "content-type" && lowerText(value).find("charset=") != std::string::npos) {
        charsetFrom(value);
        // The answer's own header says more than the page's markup.
        m_charsetFixed = true;
    } else if (name == "x-robots-tag")
        robots(value);
}

void LinkProof::charsetFrom(std::string_view value) {
    if (m_charsetFixed)
        return;
    const std::string text = lowerText(value);
    const size_t at = text.find("charset=");
    std::string_view name =
        at == std::string::npos ? std::string_view(text) : std::string_view(text).substr(at + 8);
    name = trimmed(name);
    while (!name.empty() && (name.front() == '"' || name.front() == '\''))
        name.remove_prefix(1);
    const size_t end = name.find_first_of("\"'; \t");
    name = name.substr(0, end);
    if (name.empty())
        return;
    if (name == "utf-8" || name == "utf8")
        m_charset = Charset::Utf8;
    else if (name == "gbk" || name == "gb2312" || name == "gb18030" || name == "x-gbk" ||
             name == "cp936")
        m_charset = Charset::Gbk;
    else
        m_charset = Charset::Other;
}

void LinkProof::robots(std::string_view rules) {
    forEachWord(rules, [this](const std::string& word) {
        if (word == "noindex" || word == "none")
            m_noindex = true;
        if (word == "nofollow" || word == "none")
            m_nofollowAll = true;
    });
}

bool LinkProof::hrefNamesSite(std::string_view href) const {
    href = trimmed(href);
    // Most links of a page stay on its own site ("/item/1.html"): passed over at once.
    if (href.size() < 3 || (href[0] != '/' && lowerByte(href[0]) != 'h') ||
        (href[0] == '/' && href[1] != '/'))
        return false;
    std::string link = lowerText(href);
    std::string_view rest = link;
    for (const std::string_view scheme : {"http://", "https://", "//"})
        if (rest.substr(0, scheme.size()) == scheme) {
            rest.remove_prefix(scheme.size());
            break;
        }
    if (rest.size() == link.size())
        return false; // a link within the page's own site
    if (rest.substr(0, 4) == "www.")
        rest.remove_prefix(4);
    auto names = [&](const std::string& form) {
        if (form.empty() || rest.substr(0, form.size()) != form)
            return false;
        return rest.size() == form.size() ||
               std::string_view("/:?#\\").find(rest[form.size()]) != std::string_view::npos;
    };
    if (std::any_of(m_forms->ascii.begin(), m_forms->ascii.end(), names))
        return true;
    return names(m_forms->utf8) || names(m_forms->gbk);
}

void LinkProof::closeTag() {
    const TagAttributes a = parseTag(m_tag);
    const std::string_view name = a.name;
    if (equalsNoCase(name, "a") || equalsNoCase(name, "area")) {
        if (a.href.data() && hrefNamesSite(a.href)) {
            m_linked = true;
            bool nofollow = false;
            forEachWord(a.rel, [&](const std::string& word) {
                nofollow |= word == "nofollow" || word == "ugc" || word == "sponsored";
            });
            m_followed |= !nofollow;
        }
    } else if (equalsNoCase(name, "meta")) {
        if (a.charset.data())
            charsetFrom(a.charset);
        else if (a.httpEquiv.data() && lowerText(trimmed(a.httpEquiv)) == "content-type" &&
                 lowerText(a.content).find("charset=") != std::string::npos)
            charsetFrom(a.content);
        const std::string who = lowerText(trimmed(a.metaName));
        if (who == "robots" || who == "baiduspider" || who == "googlebot")
            robots(a.content);
    }
    m_tag.clear();
}

namespace {

// The kinds of form found: the host as written (or punycode, %-encoded), its raw UTF-8, its raw
// GBK. Which raw kind counts is told by the page's encoding once the page is read, so that a
// <meta charset> found late counts as one found early.
constexpr unsigned kAsciiForm = 1;
constexpr unsigned kUtf8Form = 2;
constexpr unsigned kGbkForm = 4;

// Looks for the forms not in found in the page's last bytes (lower case), from start bytes into
// the page. A form counts where the bytes around it cannot make it part of a longer host: those
// it needs are waited for unless the page has ended.
unsigned textNames(const std::string& buffer, std::int64_t start, bool ended,
                   const SiteForms& forms, unsigned found) {
    auto at = [&](const std::string& form) {
        if (form.empty())
            return false;
        // memmem: a form's first byte comes often in a page, a whole form seldom.
        auto find = [&](size_t from) -> size_t {
            const void* hit =
                memmem(buffer.data() + from, buffer.size() - from, form.data(), form.size());
            return hit ? static_cast<size_t>(static_cast<const char*>(hit) - buffer.data())
                       : std::string::npos;
        };
        for (size_t p = find(0); p != std::string::npos; p = find(p + 1)) {
            const size_t end = p + form.size();
            if ((p < kBefore && start + static_cast<std::int64_t>(p) >= std::int64_t{kBefore}) ||
                (!ended && end + kAfter > buffer.size()))
                continue;
            if (p > 0) {
                const char before = buffer[p - 1];
                if (isHostByte(before))
                    continue;
                if (before == '.' && !(p >= 4 && buffer.compare(p - 4, 4, "www.") == 0))
                    continue;
            }
            if (end < buffer.size()) {
                const char after = buffer[end];
                if (isHostByte(after))
                    continue;
                if (after == '.' && end + 1 < buffer.size() && isHostByte(buffer[end + 1]))
                    continue;
            }
            return true;
        }
        return false;
    };
    if (!(found & kAsciiForm) && std::any_of(forms.ascii.begin(), forms.ascii.end(), at))
        found |= kAsciiForm;
    if (!(found & kUtf8Form) && at(forms.utf8))
        found |= kUtf8Form;
    if (!(found & kGbkForm) && at(forms.gbk))
        found |= kGbkForm;
    return found;
}

} // namespace

void LinkProof::scanText(std::string_view bytes) {
    const unsigned raw =
        (m_forms->utf8.empty() ? 0 : kUtf8Form) | (m_forms->gbk.empty() ? 0 : kGbkForm);
    if (m_linked || m_longest == 0 || (m_named & kAsciiForm) ||
        (raw != 0 && (m_named & raw) == raw))
        return;
    const std::int64_t start = m_read - static_cast<std::int64_t>(m_tail.size());
    appendLower(m_tail, bytes);
    m_named = textNames(m_tail, start, false, *m_forms, m_named);
    const size_t keep = m_longest + kBefore + kAfter + 1;
    if (m_tail.size() > keep)
        m_tail.erase(0, m_tail.size() - keep);
}

void LinkProof::body(std::string_view bytes) {
    if (m_read >= m_limit) {
        m_cut |= !bytes.empty();
        return;
    }
    if (static_cast<std::int64_t>(bytes.size()) > m_limit - m_read) {
        bytes = bytes.substr(0, static_cast<size_t>(m_limit - m_read));
        m_cut = true;
    }
    scanText(bytes);
    m_read += static_cast<std::int64_t>(bytes.size());
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        switch (m_state) {
        case State::Text: {
            const auto* open = static_cast<const char*>(std::memchr(at, '<', end - at));
            if (!open)
                return;
            at = open + 1;
            m_tag.clear();
            m_state = State::TagName;
            // Most tags are told from the bytes right after "<", without going byte by byte;
            // a tag cut by the end of a piece takes the way below.
            if (end - at < 5)
                break;
            if (at[0] == '!' && at[1] == '-' && at[2] == '-') {
                at += 3;
                m_state = State::Comment;
                m_dashes = 0;
                break;
            }
            static constexpr std::string_view kRead[] = {"a", "area", "meta"};
            for (const std::string_view name : kRead)
                if (equalsNoCase(std::string_view(at, name.size()), name) &&
                    !isHostByte(at[name.size()])) {
                    m_tag.assign(at, name.size());
                    at += name.size();
                    m_state = State::Tag;
                    m_quote = 0;
                    break;
                }
            // Any other tag: only the next "<" matters, wherever its ">" is.
            if (m_state == State::TagName && (isHostByte(at[0]) || at[0] == '/' || at[0] == '!'))
                m_state = State::Text;
            break;
        }
        case State::TagName: {
            const char c = *at;
            if ((isHostByte(c) || (c == '!' && m_tag.empty()) || (c == '-' && m_tag[0] == '!')) &&
                m_tag.size() < 16) {
                m_tag += c;
                ++at;
                if (m_tag.size() == 3 && m_tag[0] == '!' && m_tag[1] == '-' && m_tag[2] == '-') {
                    m_state = State::Comment;
                    m_dashes = 0;
                }
                continue;
            }
            if (equalsNoCase(m_tag, "a") || equalsNoCase(m_tag, "area") ||
                equalsNoCase(m_tag, "meta")) {
                m_state = State::Tag;
                m_quote = 0;
            } else {
                m_state = State::Text;
            }
            break; // the byte is read again in the new state
        }
        case State::Tag: {
            // Runs of plain bytes, and a quoted value at a time: a byte by byte loop with its
            // quote test cost more than the rest of the page's reading.
            const char* const from = at;
            while (at < end) {
                if (m_quote) {
                    const auto* close =
                        static_cast<const char*>(std::memchr(at, m_quote, end - at));
                    at = close ? close + 1 : end;
                    if (close)
                        m_quote = 0;
                    continue;
                }
                while (at < end && *at != '>' && *at != '"' && *at != '\'')
                    ++at;
                if (at == end || *at == '>')
                    break;
                m_quote = *at++;
            }
            m_tag.append(from, static_cast<size_t>(at - from));
            if (m_tag.size() > kMaxTag) {
                m_tag.clear();
                m_state = State::Text;
            } else if (at < end) {
                closeTag();
                m_state = State::Text;
            }
            if (at < end)
                ++at;
            break;
        }
        case State::Comment: {
            for (; at < end; ++at) {
                if (*at == '>' && m_dashes >= 2) {
                    ++at;
                    m_state = State::Text;
                    break;
                }
                m_dashes = *at == '-' ? m_dashes + 1 : 0;
            }
            break;
        }
        }
    }
}

PageProof LinkProof::result() const {
    PageProof proof;
    proof.noindex = m_noindex;
    proof.cut = m_cut;
    if (m_linked) {
        proof.mention = Mention::Link;
        proof.nofollow = m_nofollowAll || !m_followed;
    } else {
        const unsigned found =
            m_longest == 0 ? m_named
                           : textNames(m_tail, m_read - static_cast<std::int64_t>(m_tail.size()),
                                       true, *m_forms, m_named);
        if ((found & kAsciiForm) || ((found & kUtf8Form) && m_charset != Charset::Gbk) ||
            ((found & kGbkForm) && m_charset != Charset::Utf8))
            proof.mention = Mention::Text;
    }
    return proof;
}
