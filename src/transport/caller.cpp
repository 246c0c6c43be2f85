#include "transport/caller.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "intake/identity.h"
#include "state/state_dir.h"
#include "sys/platform.h"
#include "transport/caller_testing.h"

namespace dv {

void callerMetadata(APIClient& client) {
  CallerIdentity caller = callerIdentity();
  client.CallerType = std::move(caller.Type);
  client.CallerName = std::move(caller.Name);
  client.SkillName = std::move(caller.Skill);
}

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kSpacing = kSecond;
constexpr std::int64_t kStaleAge = 300 * kSecond;

std::int64_t gSpacing = kSpacing;

// The request lock while this process holds it; removed when the holder goes away.
class RequestLock {
 public:
  explicit RequestLock(std::string path) : path_(std::move(path)) {}
  RequestLock(const RequestLock&) = delete;
  RequestLock& operator=(const RequestLock&) = delete;
  ~RequestLock() { release(); }

  void release() {
    if (path_.empty()) return;
    removeLockFile(path_);
    path_.clear();
  }

 private:
  std::string path_;
};

// The recorded start: leading white space skipped, then an optionally signed decimal integer;
// nullopt when the file cannot be read, 0 when it holds no number (or one out of range).
std::optional<std::int64_t> readLastRequest(const std::string& path) {
  File f = openExisting(path, OpenMode::Read);
  if (!f.valid()) return std::nullopt;
  std::string text;
  char buf[256];
  for (;;) {
    const std::ptrdiff_t n = f.read(buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() >= 4096) break;  // far more than any number we write
  }
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > kMax + (negative ? 1 : 0)) return 0;
  }
  if (i == digits) return 0;
  if (negative)
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// How long to wait after `last` at time `now`: the rest of the spacing, or 0 when the spacing
// has passed or `last` lies in the future.
std::int64_t waitAfter(std::int64_t last, std::int64_t now) {
  if (last > now) return 0;
  const std::uint64_t elapsed = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(last);
  return elapsed < static_cast<std::uint64_t>(gSpacing)
             ? gSpacing - static_cast<std::int64_t>(elapsed)
             : 0;
}

// True when more than `age` lies between `then` and `now`.
bool olderThan(std::int64_t then, std::int64_t now, std::int64_t age) {
  if (then >= now) return false;
  return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then) >
         static_cast<std::uint64_t>(age);
}

}  // namespace

void rateLimit() {
  const std::string dir = stateDirectory(true);
  const std::string lockPath = joinPath(dir, "request.lock");
  Created created = createLockFile(lockPath);
  if (created.Outcome != CreateOutcome::Created) {
    const std::optional<FileStatus> held = fileStatus(lockPath);
    if (held && olderThan(held->ModifiedNanoseconds, nowNanoseconds(), kStaleAge)) {
      fail("发现过期请求锁；确认没有运行中的请求后，使用 dv doctor 查看处理方法");
    }
    fail("已有 CLI 请求执行中，请稍后重试");
  }
  RequestLock lock(lockPath);
  created.File.close();

  const std::string lastPath = joinPath(dir, "last-request");
  if (const std::optional<std::int64_t> last = readLastRequest(lastPath)) {
    const std::int64_t wait = waitAfter(*last, nowNanoseconds());
    if (wait > 0) sleepNanoseconds(wait);
  }
  const bool recorded = writePlainFile(lastPath, std::to_string(nowNanoseconds()));
  lock.release();
  if (!recorded) fail("无法写入请求时间记录");
}

// ---- Test seam ----

void setRequestSpacingForTesting(std::int64_t nanoseconds) {
  gSpacing = nanoseconds > 0 ? nanoseconds : kSpacing;
}

}  // namespace dv
