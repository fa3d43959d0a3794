#pragma once

#include <curl/curl.h>

// libcurl, loaded on the first fetch instead of at start-up: the libraries it pulls in (TLS,
// Kerberos, LDAP, SSH, ...) run their set-up when they are loaded, a tenth of the window's
// start-up, and most starts of the window send nothing.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_free) free;
};

// The library's functions, loaded and set up (curl_global_init) once per process on first use,
// from any thread; null when libcurl cannot be loaded or set up.
const CurlApi* curlApi();

inline bool curlReady() {
    return curlApi() != nullptr;
}

// Only after curlReady() said yes.
inline const CurlApi& curl() {
    return *curlApi();
}
