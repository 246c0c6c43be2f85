// The client of the site's OAuth endpoints under "/cli-oauth/v1/": device authorization, the
// device-code and refresh-token grants, and revocation. A public client ("dravon-cli") without a
// secret; the bearer token is never sent to these endpoints.
//
// Promises: requests go only to the built-in origin through the client's fixed HTTPS settings;
// a reply counts only when it is at most 32,768 bytes of one JSON object with an
// "application/json" content type whose known members all have their JSON types. The site's
// error codes become fixed messages; no message carries a token, a code or the site's own text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "auth/credentials.h"
#include "transport/client.h"

namespace dv {

// The decoded reply of any of the three endpoints; a member missing from the reply (or null)
// leaves its field empty or 0.
struct oauthResponse {
  std::string DeviceCode;     // "device_code"
  std::string UserCode;       // "user_code"
  std::string URI;            // "verification_uri"
  std::string Complete;       // "verification_uri_complete"
  std::int64_t Expires = 0;   // "expires_in": seconds the device code or access token lives
  std::int64_t Interval = 0;  // "interval": polling interval in seconds
  std::string Access;         // "access_token": the JWT
  std::string Refresh;        // "refresh_token"
  std::string TokenType;      // "token_type"
  std::string Scope;          // "scope": the granted scope
  std::string Error;          // "error": the OAuth error code
};

// One call of the site's OAuth endpoint `endpoint` ("device", "token" or "revoke") through
// `client` (its site origin, caller metadata and connection; never its bearer token), with
// `members` and this client's "client_id" as a JSON body of strings. Returns the decoded reply
// (`decodeOAuthReply`); throws Failure.
oauthResponse oauthExchange(APIClient& client, Deadline deadline, std::string_view endpoint,
                            const std::map<std::string, std::string>& members);

// A POST of `body` to `address` with the headers of every OAuth request: "Accept",
// "Content-Type", "User-Agent", "Origin", "X-Requested-With" as for the API, and "Referer" the
// site origin followed by "/cli.html". Nothing is sent; the deadline is given to the exchange.
HttpRequest httpRequest(std::string address, std::string body);

// Judges the outcome of one exchange with an OAuth endpoint: a reply, a JSON object whose known
// members have their types, a 2xx status, or 400 and above with one of the two codes that only
// ask the caller to wait ("authorization_pending", "slow_down"). Every other outcome fails with
// its fixed message; the site's own text is never shown.
oauthResponse decodeOAuthReply(const HttpReply& r);

// The login that a token reply carries: the access token must pass `validateToken`, the token
// type be "Bearer", "expires_in" lie in 1..600, the refresh token be 100 to 256 bytes starting
// with the site's refresh-token prefix, and the scope be at most 1,024 bytes. Otherwise fails
// with "OAuth 登录信息无效". The expiry is the JWT's own, not "expires_in".
Credential credentialFromOAuth(const oauthResponse& reply);

// Renews an OAuth login with its refresh token (30 seconds at most) and replaces the stored
// file; called only under the credential lock. On failure the stored record comes back
// unchanged with the error, and the file is as it was.
LoadedCredential refreshCredential(const Credential& stored);

// Logs out: under the credential lock, revokes the stored refresh token at the site (when the
// login has one) and then deletes the stored login. Only a missing credential file counts as
// nothing to revoke; a login that could not be read, decoded or revoked stays where it is.
// Refused while DV_TOKEN is set. Throws Failure.
void oauthLogout();

}  // namespace dv
