// JWTs for tests: the shape the site issues, with a chosen "exp" claim. The signature is
// arbitrary; the program leaves it to the site.
#pragma once

#include <cstdint>
#include <string>

#include "base/encoding.h"
#include "sys/crypto.h"

namespace dvtest {

// `signature` pads the token to a chosen length.
inline std::string jwt(std::int64_t exp, const std::string& signature = "c2lnbmF0dXJl") {
  const std::string header = dv::base64url(R"({"alg":"HS256","typ":"JWT"})");
  const std::string payload = dv::base64url("{\"exp\":" + std::to_string(exp) + ",\"sub\":\"42\"}");
  return header + "." + payload + "." + signature;
}

}  // namespace dvtest
