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

}  // namespace dv
