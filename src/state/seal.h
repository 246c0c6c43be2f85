// Sealing: data bound to the current user, for the stored login and the approval key.
//
// On Windows this is the system's user-bound data protection (DPAPI). Elsewhere it is AES-256-GCM
// under a random 256-bit key of the user, kept in "protection-key.bin" in the state directory;
// the program's entropy constant is the associated data on both. Unsealing returns exactly the
// bytes that were sealed, for the same user; altered bytes, another key or other entropy fail.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// Seals (`protect`) or unseals `data`. Empty input fails with "空凭据"; a failure of the facility
// (off Windows also unsealing when no key was ever made) with "Windows 当前用户凭据加密/解密失败"
// of kind Unsealable; output above 64 KiB with "凭据大小异常". Off Windows, a key file that is
// damaged, not private or unreadable fails with a message that says what the user can do, and is
// never replaced.
std::string dpapi(std::string_view data, bool protect);

}  // namespace dv
