#pragma once

#include "core/proxyendpoint.h"
#include "sender/curlapi.h"
#include "sender/httpfetch.h"

#include <string>

// What curl reads a proxy from; it keeps no copy, so this lives as long as the handle.
struct CurlProxy {
    std::string address; // "host:port", an IPv6 host in brackets
    std::string user;
    std::string password;
};

// Sets easy to go through proxy and nothing else (the environment's proxies and no_proxy are
// not heeded): an http one with basic authentication, a socks5 one resolving the site's name
// itself. Only after curlReady(); false when curl refuses an option.
bool setCurlProxy(CURL* easy, const ProxyEndpoint& proxy, CurlProxy& strings);

// Why a transfer through a proxy failed with code: the proxy's own failure (FetchFailure's
// Proxy* values) when the proxy was to blame, else the site's.
FetchResult curlProxyFailure(CURL* easy, CURLcode code, int status);
