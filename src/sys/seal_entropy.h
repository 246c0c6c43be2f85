// The fixed associated data that binds sealed bytes to this program, passed to every seal and
// unseal on every platform. Bytes sealed under any other value do not unseal, so it must never
// change once stored files exist.
#pragma once

#include <string_view>

namespace dv {

inline constexpr std::string_view kSealEntropy = "dravon-cli.user-seal.v1.2026";
static_assert(kSealEntropy.size() == 28, "the sealing entropy is 28 bytes");

}  // namespace dv
