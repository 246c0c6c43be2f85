#include "state/state_dir.h"

#include "base/failure.h"
#include "sys/platform.h"

namespace dv {

namespace {

constexpr const char* kUnsafe = "状态目录不安全：仅允许当前用户访问";

std::string trusted(const std::string& dir, bool create, bool createParents) {
  DirectoryTrust trust = directoryTrust(dir);
  if (trust == DirectoryTrust::Missing && create) {
    const std::string parent = parentDirectory(dir);
    if ((createParents && !makeDirectories(parent)) || !makePrivateDirectory(dir)) {
      // Another process may have made it in between: judge what stands there now.
      trust = directoryTrust(dir);
      if (trust == DirectoryTrust::Missing) fail("无法创建状态目录");
    } else {
      trust = directoryTrust(dir);
    }
  }
  if (trust == DirectoryTrust::Untrusted) fail(kUnsafe);
  return dir;
}

}  // namespace

std::string stateDirectory(bool create) {
  return trusted(stateDir(), create, true);
}

std::string approvalsDirectory(bool create) {
  return trusted(joinPath(stateDirectory(create), "approvals"), create, false);
}

}  // namespace dv
