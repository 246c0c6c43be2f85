// Fills the libcurl table from the library linked into the program (the Windows build), and
// checks the site's certificate with the system's chain engine before each request.
#include "sys/curl_api.h"

#include <windows.h>
// (windows.h first: the headers below rely on its definitions.)
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS  // the chain's time limit for revocation lookups
#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wininet.h>  // SECURITY_FLAG_IGNORE_REVOCATION

#include <memory>
#include <string>

#include "base/build_config.h"
#include "base/failure.h"

namespace dv {

namespace {

CurlApi load() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail("网络库初始化失败");
  return CurlApi{&curl_easy_init,    &curl_easy_setopt,  &curl_easy_perform,  &curl_easy_getinfo,
                 &curl_easy_cleanup, &curl_slist_append, &curl_slist_free_all};
}

// ---- The certificate check ----
//
// Schannel validates the server's certificate itself only where the system implements that
// validation; a Schannel that skips it accepts any certificate. So the certificate is checked
// here again, in the same way on every system, and a refusal here is one a test can see.

struct CertificateFreer {
  void operator()(const CERT_CONTEXT* c) const {
    if (c != nullptr) CertFreeCertificateContext(c);
  }
};
struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* c) const {
    if (c != nullptr) CertFreeCertificateChain(c);
  }
};

// Revocation is checked best-effort: a certificate whose revocation server cannot be reached (or
// that names none) passes; one known to be revoked does not.
constexpr DWORD kRevocationUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
// The most time the revocation lookups of one check may take together.
constexpr DWORD kRevocationTimeoutMs = 5000;

// True when `server`, with the certificates the server sent beside it, chains to a root the
// system trusts for server authentication, with no fault anywhere in the chain (the policy alone
// is not enough: some systems' policy passes a chain that ends before a trusted root), and the
// SSL policy passes it for the site host.
bool trustedForSite(const CERT_CONTEXT* server) {
  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  para.dwUrlRetrievalTimeout = kRevocationTimeoutMs;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (CertGetCertificateChain(nullptr, server, nullptr, server->hCertStore, &para,
                              CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                  CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                              nullptr, &chain) == 0 ||
      chain == nullptr) {
    return false;
  }
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> owned(chain);
  if ((chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown) != 0) return false;

  std::wstring host(kSiteHost.begin(), kSiteHost.end());  // an ASCII host name
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The chain's status above has already refused a revoked certificate; what remains is an
  // unknown revocation status, which some systems' policy fails whatever the flags below say.
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;
  ssl.pwszServerName = host.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) != 0 &&
         status.dwError == 0;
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
    PCCERT_CONTEXT presented = nullptr;
    if (QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals),
                                SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented) != SEC_E_OK ||
        presented == nullptr) {
      return CURL_PREREQFUNC_ABORT;
    }
    const std::unique_ptr<const CERT_CONTEXT, CertificateFreer> owned(presented);
    return trustedForSite(presented) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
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
