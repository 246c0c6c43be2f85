// Fills the libcurl table from the shared library, loaded on first use.
#include "sys/curl_api.h"

#include "base/failure.h"
#include "sys/openssl_environment.h"
#include "sys/platform.h"

namespace dv {

namespace {

template <typename F>
void resolve(void* library, const char* name, F& slot) {
  void* symbol = librarySymbol(library, name);
  if (symbol == nullptr) fail("无法加载网络库 libcurl.so.4；请安装 libcurl4");
  slot = reinterpret_cast<F>(symbol);
}

CurlApi load() {
  removeOpenSslEnvironment();
  void* library = loadLibrary("libcurl.so.4");
  if (library == nullptr) fail("无法加载网络库 libcurl.so.4；请安装 libcurl4");
  CurlApi api{};
  decltype(&curl_global_init) globalInit = nullptr;
  resolve(library, "curl_global_init", globalInit);
  resolve(library, "curl_easy_init", api.easy_init);
  resolve(library, "curl_easy_setopt", api.easy_setopt);
  resolve(library, "curl_easy_perform", api.easy_perform);
  resolve(library, "curl_easy_getinfo", api.easy_getinfo);
  resolve(library, "curl_easy_cleanup", api.easy_cleanup);
  resolve(library, "curl_slist_append", api.slist_append);
  resolve(library, "curl_slist_free_all", api.slist_free_all);
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail("网络库初始化失败");
  return api;
}

}  // namespace

const CurlApi& curlApi() {
  static const CurlApi api = load();
  return api;
}

}  // namespace dv

namespace dv {

// libcurl on OpenSSL verifies the chain, the time and the host name itself.
bool checkServerBeforeRequest(CURL*) {
  return true;
}

}  // namespace dv
