// Fills the libcurl table from the library linked into the program (the Windows build).
#include "sys/curl_api.h"

#include "base/failure.h"

namespace dv {

namespace {

CurlApi load() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail("网络库初始化失败");
  return CurlApi{&curl_easy_init,    &curl_easy_setopt,  &curl_easy_perform,  &curl_easy_getinfo,
                 &curl_easy_cleanup, &curl_slist_append, &curl_slist_free_all};
}

}  // namespace

const CurlApi& curlApi() {
  static const CurlApi api = load();
  return api;
}

}  // namespace dv
