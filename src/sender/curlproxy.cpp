#include "sender/curlproxy.h"

namespace {

template <typename T> bool set(CURL* easy, CURLoption option, T value) {
    return curl().easy_setopt(easy, option, value) == CURLE_OK;
}

FetchFailure siteFailure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return FetchFailure::Dns;
    case CURLE_OPERATION_TIMEDOUT:
        return FetchFailure::Timeout;
    default:
        return FetchFailure::Other;
    }
}

} // namespace

bool setCurlProxy(CURL* easy, const ProxyEndpoint& proxy, CurlProxy& strings) {
    const std::string host = proxy.host.toStdString();
    strings.address = (proxy.host.contains(QLatin1Char(':')) ? "[" + host + "]" : host) + ":" +
                      std::to_string(proxy.port);
    strings.user = proxy.user.toStdString();
    strings.password = proxy.password.toStdString();
    const bool http = proxy.scheme == ProxyEndpoint::Scheme::Http;
    // The tunnel's own answer is no header of the page.
    if (!set(easy, CURLOPT_PROXY, strings.address.c_str()) || !set(easy, CURLOPT_NOPROXY, "") ||
        !set(easy, CURLOPT_PROXYTYPE,
             http ? static_cast<long>(CURLPROXY_HTTP)
                  : static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME)) ||
        !set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L))
        return false;
    if (strings.user.empty())
        return true;
    return set(easy, CURLOPT_PROXYUSERNAME, strings.user.c_str()) &&
           set(easy, CURLOPT_PROXYPASSWORD, strings.password.c_str()) &&
           set(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
}

FetchResult curlProxyFailure(CURL* easy, CURLcode code, int status) {
    auto failed = [](FetchFailure failure, int code = 0) {
        return FetchResult{false, failure, code};
    };
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return failed(FetchFailure::ProxyDns);
    // Through a proxy, the only connection curl makes is the one to the proxy.
    case CURLE_COULDNT_CONNECT:
        return failed(FetchFailure::ProxyRefused);
    case CURLE_OPERATION_TIMEDOUT: {
        // Not even the connection to the proxy stood: the proxy is out of reach, not the site.
        double connectTime = 0;
        if (curl().easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connectTime) == CURLE_OK &&
            connectTime <= 0)
            return failed(FetchFailure::ProxyTimeout);
        return failed(FetchFailure::Timeout, status);
    }
    case CURLE_PROXY: {
        long reason = CURLPX_OK;
        curl().easy_getinfo(easy, CURLINFO_PROXY_ERROR, &reason);
        switch (reason) {
        case CURLPX_USER_REJECTED:
        case CURLPX_NO_AUTH:
        case CURLPX_RECV_AUTH:
        case CURLPX_SEND_AUTH:
            return failed(FetchFailure::ProxyAuth);
        // The proxy did its part; the site is what failed.
        case CURLPX_REPLY_CONNECTION_REFUSED:
            return failed(FetchFailure::Refused);
        case CURLPX_REPLY_HOST_UNREACHABLE:
        case CURLPX_REPLY_NETWORK_UNREACHABLE:
        case CURLPX_REPLY_TTL_EXPIRED:
            return failed(FetchFailure::Timeout);
        case CURLPX_RESOLVE_HOST:
            return failed(FetchFailure::Dns);
        // What a proxy answers when the site's name does not resolve, among other things: no
        // fault of the proxy to set it aside for.
        case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
            return failed(FetchFailure::Other);
        default:
            return failed(FetchFailure::ProxyHandshake);
        }
    }
    default:
        break;
    }
    // A tunnel (to an https site) that the http proxy would not open.
    long connectCode = 0;
    if (curl().easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK &&
        connectCode != 0 && connectCode / 100 != 2)
        return connectCode == 407
                   ? failed(FetchFailure::ProxyAuth, 407)
                   : failed(FetchFailure::ProxyHandshake, static_cast<int>(connectCode));
    return failed(siteFailure(code), status);
}
