// The browser login: the OAuth 2.0 device authorization grant with a PKCE S256 challenge.
//
// `deviceLogin` asks the site for a device code, hands the verification address and the user
// code to its caller to show (and open in the browser), and polls the token endpoint until the
// person has confirmed the device and the permissions on the site; the login it gets (with its
// refresh token and granted scope) is stored and refreshed automatically from then on.
//
// Promises: the code verifier is fresh for every login and leaves the process only in the token
// requests; nothing is stored unless the whole login succeeded; the whole login, the waiting and
// every request included, ends within 660 seconds. All waiting goes through the clock of the
// platform seam.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dv {

// The permissions a browser login asks for unless the person names others.
inline constexpr std::string_view kDefaultLoginScope =
    "server.read cart.read billing.read ticket.read account.read security.read content.read";

// What the person is to confirm on the site: the verification address with the user code, and
// the code itself.
struct DeviceAuthorization {
  std::string Address;
  std::string UserCode;
};

// The browser login for `scope`. `present` gets the authorization once, after the site's device
// reply has passed its checks and before the first poll; a Failure it throws ends the login.
// Returns the granted scope of the stored login. Throws Failure.
std::string deviceLogin(const std::string& scope,
                        const std::function<void(const DeviceAuthorization&)>& present);

// Opens `address` in the user's browser when it is a verification address of the site (else
// "授权地址无效"). Throws Failure when the opener cannot be started or reports a failure.
void openAuthBrowser(const std::string& address);

}  // namespace dv
