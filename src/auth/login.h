// The login of this process, and the policy that renews it.
//
// Above the credential store and the OAuth client: a token in DV_TOKEN stands in for the stored
// login; otherwise the stored login is read under the credential lock, and an OAuth login whose
// JWT has 60 seconds or less to live (or no longer passes the token check) is refreshed, still
// under the lock, before it is returned.
#pragma once

#include "auth/credentials.h"

namespace dv {

// The login of this process and what went wrong, if anything.
LoadedCredential loadCredential();

}  // namespace dv
