// The browser login: the OAuth 2.0 device authorization grant with a PKCE S256 challenge.
//
// `oauthLogin` asks the site for a device code, shows the verification address and the user code,
// opens the address in the user's browser, and polls the token endpoint until the person has
// confirmed the device and the permissions on the site; the login it gets (with its refresh
// token and granted scope) is stored and refreshed automatically from then on.
//
// Promises: the code verifier is fresh for every login and leaves the process only in the token
// requests; nothing is stored unless the whole login succeeded; the whole login, the waiting and
// every request included, ends within 660 seconds. All waiting goes through the clock of the
// platform seam.
#pragma once

#include <string>
#include <vector>

#include "base/streams.h"

namespace dv {

// `dv auth login [--no-browser] [--scope LIST]`, with `words` the words after "login". Prints the
// address document, perhaps the hint line, and the final document on `out`. Throws Failure.
void oauthLogin(const std::vector<std::string>& words, Output& out);

// Opens `address` in the user's browser when it is a verification address of the site (else
// "授权地址无效"). Throws Failure when the opener cannot be started or reports a failure.
void openAuthBrowser(const std::string& address);

}  // namespace dv
