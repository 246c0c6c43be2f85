// The per-user state directory, trusted before anything in it is used.
//
// The state directory and its "approvals" and "plans" folders hold the login, the keys, the
// approvals, the plans that dv-mcp makes and the locks. Each is trusted only when it is a real
// directory (not a symbolic link), owned by the current user and writable by no one else;
// otherwise the command fails with "状态目录不安全：仅允许当前用户访问" before any file in it is
// created, read or deleted. The "Dravon" folder that holds the state directory is held to the
// same rule before the state directory is created or used in it. A directory created here, and
// every folder created on the way to it, is created that way.
#pragma once

#include <string>

namespace dv {

// The state directory's path, after the check. With `create`, a missing state directory is made
// (its missing parents too; "无法创建状态目录" when that fails); without, a missing one is
// returned as it is, for the caller to find its files missing.
std::string stateDirectory(bool create);

// The same for the "approvals" folder inside it (the state directory is checked first).
std::string approvalsDirectory(bool create);

// The same for the "plans" folder inside it, where dv-mcp keeps the plans it makes.
std::string plansDirectory(bool create);

}  // namespace dv
