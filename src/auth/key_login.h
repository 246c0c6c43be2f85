// The logins from a secret document: `dv auth import` stores a JWT the person already has, and
// `dv auth login --input` trades an account name and API key for the site's JWT.
//
// Promises: an AI caller is refused before the document is read; the document comes from
// standard input or a private file and is decoded strictly; the API key is sent once, to the
// site's login path only, and never stored; a login is stored only when its JWT passes
// `validateToken`, and never over one that exists.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/streams.h"

namespace dv {

// A login that import or the API-key login stored.
struct StoredLogin {
  std::int64_t Expires = 0;     // the JWT's own expiry
  bool ServerVerified = false;  // the site issued the JWT (API-key login), not only checked here
};

// The secret document named by `source` ("-" for standard input, else a private file).
// Refused to an AI caller before anything is read. Throws Failure.
Value readSecretDocument(const std::string& source, Input& in);

// Stores the JWT of `document`, which holds nothing but "token". Throws Failure.
StoredLogin importToken(const Value& document);

// Sends `document` ("account" and "password", the API key: nothing else) to the site's login
// and stores the JWT of its reply ("jwt", or "jwt" inside "data"). The request is paced and
// carries neither a bearer token nor caller metadata. Throws Failure.
StoredLogin apiKeyLogin(const Value& document);

}  // namespace dv
