/*
 * Checks one proxy by fetching a check page through it with libcurl, then finds the first IP
 * address in the page's text. checkProxy sets up a fresh easy handle and collects at most
 * kMaxCheckBody bytes of the answer through keepBody. It then sorts the outcome into a FetchResult
 * and turns a failure into its reason text. On success, firstAddressIn scans the kept body for a
 * run of address characters that isAddress accepts.
 */
#include "sender/proxycheck.h"

#include "sender/curlapi.h"
#include "sender/curlproxy.h"
#include "sender/httpfetch.h"

#include <arpa/inet.h>
#include <string>

namespace {

// A check page is a line or a small page; the rest of a larger one is not read.
constexpr size_t kMaxCheckBody = 64 * 1024;

// Returns the full chunk length even when little or none of it is kept, since libcurl treats a
// shorter return as a write error and ends the transfer. For example, with 60000 bytes already
// kept, a 10000-byte chunk adds only 5536.
size_t keepBody(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<std::string*>(user);
    const size_t length = size * count;
    body.append(data, std::min(length, kMaxCheckBody - std::min(body.size(), kMaxCheckBody)));
    return length;
}

// True only when the option took; the && chain in checkProxy stops at the first false.
template <typename T> bool set(CURL* easy, CURLoption option, T value) {
    return curl().easy_setopt(easy, option, value) == CURLE_OK;
}

bool isAddressChar(QChar c) {
    return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') ||
           c == QLatin1Char('.');
}

// A word with a colon is tried as IPv6, any other as a dotted quad; the 16-byte buffer fits
// either.
bool isAddress(const QString& word) {
    const QByteArray bytes = word.toLatin1();
    unsigned char buffer[16];
    if (word.contains(QLatin1Char(':')))
        return inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
    return word.count(QLatin1Char('.')) == 3 && inet_pton(AF_INET, bytes.constData(), buffer) == 1;
}

} // namespace

QString firstAddressIn(const QString& text) {
    for (qsizetype i = 0; i < text.size();) {
        if (!isAddressChar(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isAddressChar(text[end]))
            ++end;
        QString word = text.mid(i, end - i);
        // A sentence's full stop or a "host:port" colon after the address.
        while (!word.isEmpty() &&
               (word.endsWith(QLatin1Char('.')) || word.endsWith(QLatin1Char(':'))) &&
               !word.endsWith(QLatin1String("::")))
            word.chop(1);
        if (isAddress(word))
            return word;
        i = end;
    }
    return {};
}

ProxyCheckResult checkProxy(const ProxyEndpoint& proxy, const QString& checkUrl,
                            std::chrono::milliseconds timeout) {
    ProxyCheckResult result;
    // The password check comes first, so such a result carries only the reason, with time left at
    // zero.
    if (proxy.needsPassword()) {
        result.error = QStringLiteral("需要密码: 请在设置中保存到系统钥匙串，或写在 Setting.ini "
                                      "的代理行中");
        return result;
    }
    if (!curlReady()) {
        result.error = QStringLiteral("无法加载 libcurl");
        return result;
    }
    CURL* easy = curl().easy_init();
    if (!easy) {
        result.error = QStringLiteral("其他");
        return result;
    }
    const std::string url = checkUrl.toStdString();
    std::string body;
    CurlProxy strings;
    // libcurl reads a timeout of 0 as no limit, so a zero or negative timeout becomes 1 ms. The
    // same limit bounds both the connect and the whole transfer.
    const long limitMs = std::max<long>(1, static_cast<long>(timeout.count()));
    const auto started = std::chrono::steady_clock::now();
    // NOSIGNAL keeps libcurl's timeouts off signals, which threaded use needs. The protocol list
    // turns any other scheme into CURLE_UNSUPPORTED_PROTOCOL, which is reported below as a bad
    // URL.
    const bool configured =
        setCurlProxy(easy, proxy, strings) && set(easy, CURLOPT_URL, url.c_str()) &&
        set(easy, CURLOPT_PROTOCOLS_STR, "http,https") && set(easy, CURLOPT_NOSIGNAL, 1L) &&
        set(easy, CURLOPT_TIMEOUT_MS, limitMs) && set(easy, CURLOPT_CONNECTTIMEOUT_MS, limitMs) &&
        set(easy, CURLOPT_FORBID_REUSE, 1L) && set(easy, CURLOPT_WRITEFUNCTION, keepBody) &&
        set(easy, CURLOPT_WRITEDATA, static_cast<void*>(&body));
    // An option that fails to set skips the transfer, and curlProxyFailure then gets
    // CURLE_FAILED_INIT.
    const CURLcode code = configured ? curl().easy_perform(easy) : CURLE_FAILED_INIT;
    result.time = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    long status = 0;
    // Read before easy_cleanup, while the handle still exists; status stays 0 when no response
    // came.
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    FetchResult fetched{code == CURLE_OK, FetchFailure::None, static_cast<int>(status)};
    // The order matters: URL errors come first, then transport errors, and only a completed
    // transfer is judged by its HTTP status. A 407 counts as a proxy-auth failure only through an
    // HTTP proxy.
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
        fetched = {false, FetchFailure::BadUrl, 0};
    else if (code != CURLE_OK)
        fetched = curlProxyFailure(easy, code, static_cast<int>(status));
    else if (status == 407 && proxy.scheme == ProxyEndpoint::Scheme::Http)
        fetched = {false, FetchFailure::ProxyAuth, 407};
    else if (status < 200 || status > 299)
        fetched = {false, FetchFailure::HttpStatus, static_cast<int>(status)};
    curl().easy_cleanup(easy);
    result.ok = fetched.ok;
    if (!fetched.ok) {
        result.error = fetchFailureText(fetched.failure, fetched.status);
        if (fetched.failure == FetchFailure::BadUrl)
            result.error += QStringLiteral(": %1").arg(checkUrl);
        return result;
    }
    result.address =
        firstAddressIn(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
    if (result.address.isEmpty())
        result.address = QStringLiteral("—");
    return result;
}
