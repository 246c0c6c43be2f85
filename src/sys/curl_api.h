// The libcurl functions the HTTP client uses, gathered in one table.
//
// The program reaches libcurl only through this table, so that commands which never make a
// request never load it: on POSIX the table is filled from "libcurl.so.4" the first time a client
// is made (curl_api_dynamic.cpp); on Windows from the statically linked library
// (curl_api_static.cpp). Other sources use the curl headers for types and constants only.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace dv {

struct CurlApi {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The table, with the library loaded and initialised once. Throws Failure when the library or one
// of its functions cannot be found, or when it does not initialise.
const CurlApi& curlApi();

// Makes every transfer on `easy` check the server's certificate itself, after the TLS handshake
// and before the request is sent, wherever the TLS library leaves that check to a system facility
// that cannot be relied on to make it: on Windows the certificate the server presented must chain,
// through the certificates it sent, to a root the system trusts for server authentication, be
// valid now, name the built-in site host and not be known as revoked (an unreachable revocation
// server is no failure); otherwise the transfer ends before anything is sent, as a failed
// exchange. Where the TLS library checks all of this itself (OpenSSL on POSIX) it does nothing.
// False when the library refuses the hook.
bool checkServerBeforeRequest(CURL* easy);

}  // namespace dv
