// The environment variables through which OpenSSL could be made to trust, load or write other
// things than the system's own: its configuration and modules, the trust store, a file of session
// secrets. The program trusts only the system store and writes no secret anywhere, whatever the
// environment says, so whatever loads a part of OpenSSL (libcrypto for the crypto seam, libssl
// under libcurl) removes them first.
#pragma once

#include "sys/platform.h"

namespace dv {

inline void removeOpenSslEnvironment() {
  for (const char* name : {"OPENSSL_CONF", "OPENSSL_ENGINES", "OPENSSL_MODULES", "SSL_CERT_FILE",
                           "SSL_CERT_DIR", "SSLKEYLOGFILE"}) {
    unsetEnvironment(name);
  }
}

}  // namespace dv
