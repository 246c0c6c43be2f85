// Fills the libcurl table from the library linked into the program (the Windows build), and
// has the site's certificate checked with the system's chain engine (through the platform seam)
// before each request.
#include "sys/curl_api.h"

#include "base/build_config.h"
#include "base/failure.h"
#include "sys/platform.h"

namespace dv {

namespace {

CurlApi load() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail("网络库初始化失败");
  return CurlApi{&curl_easy_init,    &curl_easy_setopt,  &curl_easy_perform,  &curl_easy_getinfo,
                 &curl_easy_cleanup, &curl_slist_append, &curl_slist_free_all};
}

// libcurl's pre-request callback: runs once the connection (and its TLS handshake) is made and
// before any byte of the request is sent; anything but OK ends the transfer there.
int checkBeforeRequest(void* easy, char*, char*, int, int) {
  try {
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
        session == nullptr || session->backend != CURLSSLBACKEND_SCHANNEL ||
        session->internals == nullptr) {
      return CURL_PREREQFUNC_ABORT;
    }
    return serverTrustedForHost(session->internals, kSiteHost) ? CURL_PREREQFUNC_OK
                                                               : CURL_PREREQFUNC_ABORT;
  } catch (...) {
    return CURL_PREREQFUNC_ABORT;
  }
}

}  // namespace

const CurlApi& curlApi() {
  static const CurlApi api = load();
  return api;
}

bool checkServerBeforeRequest(CURL* easy) {
  return curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &checkBeforeRequest) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void*>(easy)) == CURLE_OK;
}

}  // namespace dv
