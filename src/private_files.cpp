#include "private_files.h"

#include <algorithm>

#include "failure.h"
#include "platform.h"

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

// Deletes the new file on every way out unless kept; a failed deletion is ignored.
class NewFile {
 public:
  explicit NewFile(const std::string& path) : path_(path) {}
  ~NewFile() {
    if (!kept_) removeFile(path_);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  void keep() { kept_ = true; }

 private:
  const std::string& path_;
  bool kept_ = false;
};

bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.id == b.id;
}

}  // namespace

std::string readPrivate(const std::string& path, std::int64_t limit) {
  checkPrivatePath(path);
  const std::optional<FileStatus> checked = fileStatus(path);
  if (!checked) fail("无法核验私有文件权限");
  File file = openExisting(path, OpenMode::Read);
  if (!file.valid()) fail("无法打开私有输入文件");
  const std::optional<FileStatus> opened = file.status();
  if (!opened) fail("私有文件类型或大小无效");
  // The open file must be the one that was checked, and still private.
  if (!sameFile(*opened, *checked)) fail("无法核验私有文件权限");
  checkPrivateFile(file);
  if (!opened->regular || limit < 0 || opened->size > limit) fail("私有文件类型或大小无效");
  std::string bytes;
  if (!readBounded(file, limit, bytes)) fail("私有输入读取失败");
  return bytes;
}

void writePrivate(const std::string& path, std::string_view data) {
  if (!makeDirectories(parentDirectory(path))) fail("无法创建私有目录");
  Created created = createExclusive(path);
  if (created.outcome != CreateOutcome::Created) {
    fail("文件已存在或无法安全创建；不覆盖现有文件");
  }
  NewFile guard(path);
  const std::optional<FileStatus> made = created.file.status();
  if (!created.file.close() || !made) fail("私有文件创建失败");
  secureNewFile(path);
  File file = openExisting(path, OpenMode::Write);
  const std::optional<FileStatus> reopened = file.valid() ? file.status() : std::nullopt;
  if (!reopened) fail("私有文件无法重新打开");
  if (!sameFile(*reopened, *made)) {
    // Another file now stands at the path; it is not this call's to delete.
    guard.keep();
    fail("私有文件无法重新打开");
  }
  checkPrivateFile(file);
  if (!file.writeAll(data)) fail("私有文件写入失败");
  if (!file.flushToDisk()) fail("私有文件未能写入存储设备");
  guard.keep();
  flushDirectory(parentDirectory(path));
}

std::string readInput(const std::string& source, Input& in) {
  if (source != "-") return readPrivate(source, kInputLimit);
  std::string bytes;
  if (!readBounded(in, kInputLimit, bytes)) fail("标准输入超过 256 KiB");
  return bytes;
}

}  // namespace dv
