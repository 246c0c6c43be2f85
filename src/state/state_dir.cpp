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

// The folder "Dravon" that holds the state directory (<configuration>/Dravon/cli); empty for the
// relative fallback, which has none.
std::string dravonFolder(const std::string& dir) {
  const std::string above = parentDirectory(dir);
  return above != "." && joinPath(parentDirectory(above), "Dravon") == above ? above
                                                                             : std::string();
}

}  // namespace

std::string stateDirectory(bool create) {
  const std::string dir = stateDir();
  // Whoever may write in the folder above could put a `cli` of their own in place at any moment,
  // so that folder is held to the same rule before `cli` is made or used in it. (A plain file in
  // its place holds no `cli`: making the state directory fails.)
  const std::string above = dravonFolder(dir);
  if (!above.empty()) {
    const std::optional<FileStatus> found = fileStatus(above);
    if (!found || !found->Regular) trusted(above, create, true);
  }
  return trusted(dir, create, above.empty());
}

std::string approvalsDirectory(bool create) {
  return trusted(joinPath(stateDirectory(create), "approvals"), create, false);
}

std::string plansDirectory(bool create) {
  return trusted(joinPath(stateDirectory(create), "plans"), create, false);
}

}  // namespace dv
