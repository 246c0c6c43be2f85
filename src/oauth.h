// The client of the site's OAuth endpoints under "/cli-oauth/v1/": device authorization, the
// device-code and refresh-token grants, and revocation. A public client ("dravon-cli") without a
// secret; the bearer token is never sent to these endpoints.
#pragma once

#include "credentials.h"

namespace dv {

// Renews an OAuth login with its refresh token and replaces the stored file; called only under
// the credential lock. On failure the stored record comes back unchanged with the error.
LoadedCredential refreshCredential(const Credential& stored);

// Revokes an OAuth login at the site and deletes the stored login. Throws Failure.
void oauthLogout();

}  // namespace dv
