// The login record as it comes out of the unsealed credential file, and the JWT checks. Input:
// the bytes as the record, as a token, and as the payload of a token.
//
// What must hold: a record is taken or refused without a crash, and a taken record, written
// again, reads back the same; a token is refused with one of its two messages or has an expiry
// that lies 16 seconds to 24 hours ahead.
#include "auth/credentials.h"
#include "base/encoding.h"
#include "fuzz_support.h"
#include "sys/crypto.h"

namespace {

bool validTexts(const dv::Credential& c) {
  return dv::isValidUtf8(c.Token) && dv::isValidUtf8(c.Refresh) && dv::isValidUtf8(c.Scope);
}

void checkRecord(std::string_view bytes) {
  dv::Credential c;
  if (!dv::credentialFromJson(bytes, c)) return;
  const std::string written = dv::credentialJson(c);
  dv::Credential again;
  DVFUZZ_REQUIRE(dv::credentialFromJson(written, again));
  DVFUZZ_REQUIRE(again.Expires == c.Expires);
  if (validTexts(c)) {
    DVFUZZ_REQUIRE(again.Token == c.Token && again.Refresh == c.Refresh && again.Scope == c.Scope);
  }
}

void checkToken(std::string_view token) {
  try {
    const std::int64_t exp = dv::validateToken(token);
    DVFUZZ_REQUIRE(exp > dvfuzz::FixedState::kNow + 15 && exp <= dvfuzz::FixedState::kNow + 86400);
  } catch (const dv::Failure& f) {
    dvfuzz::requireMessage(f, {"JWT 格式无效", "JWT 已过期或有效期异常；请重新登录"});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dvfuzz::FixedState state;
  const std::string_view bytes = dvfuzz::text(data, size);
  checkRecord(bytes);
  checkToken(bytes);
  checkToken("eyJhbGciOiJub25lIn0." + dv::base64url(bytes) + ".c2ln");
  return 0;
}
