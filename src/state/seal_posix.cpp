// Sealing off Windows: AES-256-GCM under a random 256-bit key of the user, kept in
// "protection-key.bin" in the state directory, with the program's entropy constant as associated
// data. The key file is only ever created whole (written to a private temporary file, flushed,
// then given its name, which fails if the name exists), so processes that start at once agree on
// one key. A key file that is damaged or not private is reported, never replaced: replacing it
// would make every sealed file unreadable.
#include "state/seal.h"

#include "base/encoding.h"
#include "base/failure.h"
#include "state/state_dir.h"
#include "sys/crypto.h"
#include "sys/platform.h"
#include "sys/seal_entropy.h"

namespace dv {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSealOverhead = 28;  // nonce and tag
constexpr std::size_t kSealedMax = 65536;
constexpr const char* kKeyFileName = "protection-key.bin";
constexpr const char* kSealFailed = "Windows 当前用户凭据加密/解密失败";
constexpr const char* kUnreadable = "无法读取本机加密密钥文件";
constexpr const char* kDamaged =
    "本机加密密钥文件已损坏；删除状态目录中的 protection-key.bin "
    "后重新登录（用它加密的登录信息随之失效）";

void wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
}

// Holds a key and wipes it when it goes.
struct KeyBytes {
  std::string bytes;
  KeyBytes() = default;
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  ~KeyBytes() { wipe(bytes); }
};

void requireKeyStatus(const FileStatus& st) {
  if (!st.Regular) fail("本机加密密钥文件不是普通文件");
  if (st.Size != static_cast<std::int64_t>(kKeySize)) fail(kDamaged);
}

void requireKeyPrivate(const File& file) {
  try {
    checkPrivateFile(file);
  } catch (const Failure& f) {
    if (f.kind() == FailureKind::NotOwned) fail("本机加密密钥文件属于其他用户");
    if (f.kind() == FailureKind::Unverifiable) fail(kUnreadable);
    fail("本机加密密钥文件权限过宽；仅允许当前用户读写");
  }
}

// The key stored at `path`; false when nothing exists there.
bool loadKey(const std::string& path, KeyBytes& key) {
  bool missing = false;
  const std::optional<FileStatus> byPath = fileStatus(path, &missing);
  if (!byPath) {
    if (missing) return false;
    fail(kUnreadable);
  }
  requireKeyStatus(*byPath);
  File file = openExisting(path, OpenMode::Read);
  if (!file.valid()) fail(kUnreadable);
  const std::optional<FileStatus> opened = file.status();
  if (!opened || opened->Device != byPath->Device || opened->Id != byPath->Id) fail(kUnreadable);
  requireKeyPrivate(file);
  requireKeyStatus(*opened);
  key.bytes.assign(kKeySize, '\0');
  std::size_t got = 0;
  while (got < kKeySize) {
    const std::ptrdiff_t r = file.read(key.bytes.data() + got, kKeySize - got);
    if (r <= 0) fail(kDamaged);
    got += static_cast<std::size_t>(r);
  }
  char extra = 0;
  if (file.read(&extra, 1) != 0) fail(kDamaged);
  return true;
}

// Removes the temporary key file on every way out, and on an interrupt.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : path_(std::move(path)) {
    registerInterruptCleanup(path_);
  }
  ~TemporaryName() {
    removeFile(path_);
    unregisterInterruptCleanup(path_);
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Creates the key file with a fresh key, or reads the key another process created first.
void createKey(const std::string& dir, const std::string& path, KeyBytes& key) {
  key.bytes = randomBytes(kKeySize);
  const TemporaryName temporary(path + "." + hexLower(randomBytes(8)));
  {
    Created created = createExclusive(temporary.path());
    if (created.Outcome != CreateOutcome::Created) fail("无法创建本机加密密钥文件");
    if (!created.File.writeAll(key.bytes) || !created.File.flushToDisk() || !created.File.close()) {
      fail("无法创建本机加密密钥文件");
    }
  }
  const RenameOutcome named = renameNoReplace(temporary.path(), path);
  if (named == RenameOutcome::Renamed) {
    flushDirectory(dir);
    return;
  }
  if (named != RenameOutcome::Exists) fail("无法创建本机加密密钥文件");
  wipe(key.bytes);
  if (!loadKey(path, key)) fail(kUnreadable);
}

}  // namespace

std::string dpapi(std::string_view data, bool protect) {
  if (data.empty()) fail("空凭据");
  const std::size_t outSize = protect
                                  ? data.size() + kSealOverhead
                                  : (data.size() > kSealOverhead ? data.size() - kSealOverhead : 0);
  if (outSize > kSealedMax) fail("凭据大小异常");
  const std::string dir = stateDirectory(protect);
  const std::string path = joinPath(dir, kKeyFileName);
  KeyBytes key;
  if (!loadKey(path, key)) {
    if (!protect) fail(kSealFailed, FailureKind::Unsealable);
    createKey(dir, path, key);
  }
  std::string out;
  if (protect) {
    try {
      out = aesGcmSeal(key.bytes, data, kSealEntropy);
    } catch (const Failure&) {
      fail(kSealFailed, FailureKind::Unsealable);
    }
  } else if (!aesGcmOpen(key.bytes, data, kSealEntropy, out)) {
    fail(kSealFailed, FailureKind::Unsealable);
  }
  return out;
}

}  // namespace dv
