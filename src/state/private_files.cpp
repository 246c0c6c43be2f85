#include "state/private_files.h"

#include <algorithm>

#include "base/encoding.h"
#include "base/failure.h"
#include "sys/crypto.h"
#include "sys/platform.h"

namespace dv {

namespace {

constexpr std::int64_t kInputLimit = 262144;

// Reads until the end, failing once more than `limit` bytes arrived. Returns false on a read
// failure or when the input is longer than `limit`.
template <typename Source>
bool readBounded(Source& source, std::int64_t limit, std::string& out) {
  constexpr std::size_t kChunk = 65536;
  const std::uint64_t cap = static_cast<std::uint64_t>(limit) + 1;
  out.clear();
  for (;;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, cap - out.size()));
    const std::size_t at = out.size();
    out.resize(at + want);
    const std::ptrdiff_t got = source.read(out.data() + at, want);
    if (got < 0) return false;
    out.resize(at + static_cast<std::size_t>(got));
    if (got == 0) return true;
    if (out.size() > static_cast<std::uint64_t>(limit)) return false;
  }
}

// A temporary file of `writePrivate`: deleted on every way out unless kept, and on an
// interrupt. A failed deletion is ignored.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {
    registerInterruptCleanup(path_);
  }
  ~TemporaryFile() {
    if (!kept_) removeFile(path_);
    unregisterInterruptCleanup(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  // Leaves the file alone from now on: it has its name, or it is not this call's to delete.
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.Device == b.Device && a.Id == b.Id;
}

}  // namespace

std::string readPrivate(const std::string& path, std::int64_t limit) {
  constexpr std::string_view kTypeOrSize = "私有文件类型或大小无效";
  // What is not a regular file is refused by its type before it is opened or its access list
  // read: a device or pipe path by its name, a directory by its status. (A link is left to the
  // access check, which refuses it.)
  if (isDevicePath(path)) fail(std::string(kTypeOrSize));
  const std::optional<FileStatus> checked = fileStatus(path);
  if (checked && !checked->Regular && !checked->Symlink) fail(std::string(kTypeOrSize));
  checkPrivatePath(path);
  if (!checked) fail("无法核验私有文件权限", FailureKind::Unverifiable);
  File file = openExisting(path, OpenMode::Read);
  if (!file.valid()) fail("无法打开私有输入文件");
  const std::optional<FileStatus> opened = file.status();
  if (!opened) fail("私有文件类型或大小无效");
  // The open file must be the one that was checked, and still private.
  if (!sameFile(*opened, *checked)) fail("无法核验私有文件权限", FailureKind::Unverifiable);
  checkPrivateFile(file);
  if (!opened->Regular || limit < 0 || opened->Size > limit) fail(std::string(kTypeOrSize));
  std::string bytes;
  if (!readBounded(file, limit, bytes)) fail("私有输入读取失败");
  return bytes;
}

void writePrivate(const std::string& path, std::string_view data) {
  constexpr std::string_view kExists = "文件已存在或无法安全创建；不覆盖现有文件";
  if (isDevicePath(path)) fail(std::string(kExists));  // nothing is created or opened
  const std::string directory = parentDirectory(path);
  if (!makeDirectories(directory)) fail("无法创建私有目录");
  if (fileStatus(path).has_value()) fail(std::string(kExists));
  // The content goes to a temporary file beside the path, which takes the path's name only
  // once it is complete and on the storage device: a process killed at any moment leaves
  // nothing or the whole file there.
  TemporaryFile temporary(joinPath(directory, ".dv-" + hexLower(randomBytes(8)) + ".tmp"));
  Created created = createExclusive(temporary.path());
  if (created.Outcome != CreateOutcome::Created) fail(std::string(kExists));
  const std::optional<FileStatus> made = created.File.status();
  if (!created.File.close() || !made) fail("私有文件创建失败");
  secureNewFile(temporary.path());
  File file = openExisting(temporary.path(), OpenMode::Write);
  const std::optional<FileStatus> reopened = file.valid() ? file.status() : std::nullopt;
  if (!reopened) fail("私有文件无法重新打开");
  if (!sameFile(*reopened, *made)) {
    temporary.keep();  // another file now stands there
    fail("私有文件无法重新打开");
  }
  checkPrivateFile(file);
  if (!file.writeAll(data)) fail("私有文件写入失败");
  if (!file.flushToDisk()) fail("私有文件未能写入存储设备");
  file.close();
  const RenameOutcome named = renameNoReplace(temporary.path(), path);
  if (named == RenameOutcome::Exists) fail(std::string(kExists));
  if (named != RenameOutcome::Renamed) fail("私有文件创建失败");
  temporary.keep();
  flushDirectory(parentDirectory(path));
}

std::string readInput(const std::string& source, Input& in) {
  if (source != "-") return readPrivate(source, kInputLimit);
  std::string bytes;
  if (!readBounded(in, kInputLimit, bytes)) fail("标准输入超过 256 KiB");
  return bytes;
}

}  // namespace dv
