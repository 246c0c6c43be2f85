// The platform seam on POSIX systems (Linux and others).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "sys/platform.h"

extern char** environ;

namespace dv {

// ---- Process ----

namespace {

// Paths to delete on an interrupt. The handler may only use async-signal-safe calls, so the
// paths live in fixed buffers and a slot is published by its flag.
constexpr int kCleanupSlots = 8;
constexpr std::size_t kCleanupPathMax = 4096;
char gCleanupPaths[kCleanupSlots][kCleanupPathMax];
std::atomic<bool> gCleanupUsed[kCleanupSlots];

// Where the process stands with interrupts. An interrupt that finds a hold marks it and
// returns; the hold's end then does the cleanup. The handler may run on any thread.
enum InterruptState : int { kOpen, kHeld, kHeldAndInterrupted, kEnding };
std::atomic<int> gInterruptState{kOpen};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void cleanUpAndExit() {
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (gCleanupUsed[i].load()) unlink(gCleanupPaths[i]);
  }
  _exit(1);
}

extern "C" void onInterrupt(int) {
  for (;;) {
    int state = kOpen;
    if (gInterruptState.compare_exchange_strong(state, kEnding)) cleanUpAndExit();
    if (state != kHeld) return;  // already marked, or another thread is ending the process
    if (gInterruptState.compare_exchange_strong(state, kHeldAndInterrupted)) return;
    // The hold ended in between: try again.
  }
}

class FdInput : public Input {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    for (;;) {
      const ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) return r;
      if (errno != EINTR) return -1;
    }
  }
  std::optional<NativeHandle> handle() const override { return fd_; }

 private:
  int fd_;
};

class FdOutput : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t w = ::write(fd_, bytes.data(), bytes.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
  }
  std::optional<NativeHandle> handle() const override { return fd_; }

 private:
  int fd_;
};

bool isTerminal(std::optional<NativeHandle> h) {
  return h.has_value() && isatty(static_cast<int>(*h)) == 1;
}

}  // namespace

void prepareProcess() {
  // The process holds tokens in memory: no core file may carry them to disk, and no other
  // process of the user may read them through /proc or a debugger.
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
#if defined(__linux__)
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  // Every catchable signal whose default action ends the process, so that none of them can
  // leave a lock or a temporary credential file behind.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                        SIGPROF, SIGXCPU, SIGXFSZ}) {
    sigaction(sig, &sa, nullptr);
  }
}

void keepFreedMemory() {
#if defined(__GLIBC__)
  // Blocks up to the most the allocator allows (32 MiB, beyond the largest reply accepted) come
  // from its heap, and freed memory at the heap's end stays there up to far more than a command
  // holds.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

void endProcess(int status) {
  _exit(status);
}

InterruptHold::InterruptHold() {
  for (int state = kOpen; !gInterruptState.compare_exchange_strong(state, kHeld); state = kOpen) {
    // An interrupt on another thread is ending the process: take no further step.
    if (state == kEnding) {
      for (;;) pause();
    }
    sched_yield();  // another thread holds: its hold is short
  }
}

InterruptHold::~InterruptHold() {
  int state = kHeld;
  if (!gInterruptState.compare_exchange_strong(state, kOpen)) cleanUpAndExit();
}

void registerInterruptCleanup(const std::string& path) {
  if (path.size() >= kCleanupPathMax) return;
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (!gCleanupUsed[i].load()) {
      std::memcpy(gCleanupPaths[i], path.c_str(), path.size() + 1);
      gCleanupUsed[i].store(true);
      return;
    }
  }
}

void unregisterInterruptCleanup(const std::string& path) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (gCleanupUsed[i].load() && path == gCleanupPaths[i]) gCleanupUsed[i].store(false);
  }
}

std::vector<std::string> commandLineWords(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

Input& standardInput() {
  static FdInput in(0);
  return in;
}

Output& standardOutput() {
  static FdOutput out(1);
  return out;
}

Output& standardError() {
  static FdOutput err(2);
  return err;
}

bool terminal(const Input& in) {
  return isTerminal(in.handle());
}
bool terminal(const Output& out) {
  return isTerminal(out.handle());
}

// ---- Environment and clock ----

std::string native::environment(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

void unsetEnvironment(const char* name) {
  ::unsetenv(name);
}

std::int64_t native::nowNanoseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void native::sleepNanoseconds(std::int64_t ns) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---- Paths ----

namespace {

// The home directory of the account entry of the user the process runs as; empty when there is
// no entry or its directory is not absolute.
std::string accountHome() {
  constexpr std::size_t kLargest = 1 << 20;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 && suggested < static_cast<long>(kLargest)
                               ? static_cast<std::size_t>(suggested)
                               : 16384);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kLargest) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return {};
    }
    return found->pw_dir;
  }
}

}  // namespace

std::string stateDir() {
  const std::string xdg = environment("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return joinPath(joinPath(xdg, "Dravon"), "cli");
  // A stripped environment (an agent host's) must not move the state into the working folder:
  // without an absolute $HOME the account's own home directory is used.
  // The account's entry is looked up once a process (it may be a directory service's answer).
  std::string home = environment("HOME");
  if (home.empty() || home[0] != '/') {
    static const std::string account = accountHome();
    home = account;
  }
  if (!home.empty()) return joinPath(joinPath(joinPath(home, ".config"), "Dravon"), "cli");
  return ".dravon-cli";
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string p(directory);
  if (!p.empty() && p.back() != '/') p += '/';
  p += name;
  return p;
}

std::string parentDirectory(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view protectionDescription() {
  return "本机用户私有密钥 AES-256-GCM 加密（仅当前用户可读）";
}

// The system and machine in their usual short names ("linux/amd64").
#if defined(__linux__)
#define DV_SYSTEM "linux"
#elif defined(__APPLE__)
#define DV_SYSTEM "darwin"
#elif defined(__FreeBSD__)
#define DV_SYSTEM "freebsd"
#else
#define DV_SYSTEM "unix"
#endif
#if defined(__x86_64__)
#define DV_MACHINE "amd64"
#elif defined(__aarch64__)
#define DV_MACHINE "arm64"
#elif defined(__i386__)
#define DV_MACHINE "386"
#elif defined(__arm__)
#define DV_MACHINE "arm"
#elif defined(__riscv) && __riscv_xlen == 64
#define DV_MACHINE "riscv64"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
#define DV_MACHINE "ppc64le"
#elif defined(__s390x__)
#define DV_MACHINE "s390x"
#elif defined(__loongarch64)
#define DV_MACHINE "loong64"
#else
#define DV_MACHINE "unknown"
#endif

std::string_view platformName() {
  return DV_SYSTEM "/" DV_MACHINE;
}

// ---- Protection services ----

namespace {

void requirePrivate(const struct stat& st) {
  if (st.st_uid != ::geteuid()) fail("私有文件存在无法确认的授权规则", FailureKind::NotOwned);
  if ((st.st_mode & 077) != 0)
    fail("私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators", FailureKind::TooOpen);
}

}  // namespace

std::string currentSID() {
  return "uid:" + std::to_string(::geteuid());
}

void checkPrivatePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) fail("文件路径无效");
  struct stat st;
  // A symbolic link is refused: what it grants is decided by a file this check never saw.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    fail("无法核验私有文件权限", FailureKind::Unverifiable);
  requirePrivate(st);
}

void checkPrivateFile(const File& file) {
  struct stat st;
  if (!file.valid() || ::fstat(static_cast<int>(file.handle_), &st) != 0) {
    fail("无法核验私有文件权限", FailureKind::Unverifiable);
  }
  requirePrivate(st);
}

void secureNewFile(const std::string& path) {
  constexpr const char* kFailed = "无法建立当前用户私有文件权限";
  if (path.find('\0') != std::string::npos) fail("文件路径无效");
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    fail(kFailed);
  }
  if (::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) == 0) return;
  // Without /proc the C library cannot change a mode without following links; the path was
  // just seen to be a regular file, so a plain chmod is the same change.
  if ((errno != EOPNOTSUPP && errno != ENOTSUP) || ::chmod(path.c_str(), 0600) != 0) fail(kFailed);
}

// ---- Files ----

namespace {

FileStatus fromStat(const struct stat& st) {
  FileStatus s;
  s.Regular = S_ISREG(st.st_mode);
  s.Directory = S_ISDIR(st.st_mode);
  s.Symlink = S_ISLNK(st.st_mode);
  s.Size = static_cast<std::int64_t>(st.st_size);
  s.ModifiedNanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.Device = static_cast<std::uint64_t>(st.st_dev);
  s.Id = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

int openRetrying(const char* path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

std::optional<FileStatus> fileStatus(const std::string& path, bool* missing) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (missing != nullptr) *missing = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
  }
  if (missing != nullptr) *missing = false;
  return fromStat(st);
}

std::ptrdiff_t File::read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(static_cast<int>(handle_), buf, n);
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
  }
}

bool File::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

bool File::flushToDisk() {
  return ::fsync(static_cast<int>(handle_)) == 0;
}

std::optional<FileStatus> File::status() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return fromStat(st);
}

bool File::close() {
  if (handle_ == kInvalid) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kInvalid;
  return ::close(fd) == 0;
}

Created createExclusive(const std::string& path) {
  const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd >= 0) return Created{CreateOutcome::Created, File(fd)};
  return Created{errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed, File()};
}

bool isDevicePath(const std::string&) {
  return false;
}

File openExisting(const std::string& path, OpenMode mode) {
  // Non-blocking only while opening, so that a pipe at the path cannot hold the process.
  const int flags =
      (mode == OpenMode::Read ? O_RDONLY : O_WRONLY) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  const int fd = openRetrying(path.c_str(), flags, 0);
  if (fd < 0) return File();
  File f(fd);
  const int current = ::fcntl(fd, F_GETFL);
  if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0) return File();
  return f;
}

bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = parentDirectory(path);
  if (parent != path && parent != "." && parent != "/" && !makeDirectories(parent)) return false;
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

RemoveOutcome removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return RemoveOutcome::Removed;
  return errno == ENOENT ? RemoveOutcome::Missing : RemoveOutcome::Failed;
}

bool renameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  flushDirectory(parentDirectory(to));
  return true;
}

void flushDirectory(const std::string& dir) {
  const int fd = openRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

RenameOutcome renameNoReplace(const std::string& from, const std::string& to) {
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return RenameOutcome::Renamed;
  }
  if (errno == EEXIST) return RenameOutcome::Exists;
  // File systems without the flag still have links, which never replace either.
  if (errno != EINVAL && errno != ENOSYS) return RenameOutcome::Failed;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? RenameOutcome::Exists : RenameOutcome::Failed;
  }
  ::unlink(from.c_str());
  return RenameOutcome::Renamed;
}

DirectoryTrust directoryTrust(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? DirectoryTrust::Missing
                                               : DirectoryTrust::Untrusted;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    return DirectoryTrust::Untrusted;
  }
  return DirectoryTrust::Trusted;
}

bool makePrivateDirectory(const std::string& dir) {
  return ::mkdir(dir.c_str(), 0700) == 0;
}

// ---- Locks held by a live process ----

namespace {

bool sameFile(int fd, const std::string& path) {
  struct stat opened, named;
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

LiveLock lockOutcome(LockOutcome outcome) {
  return LiveLock{outcome, File()};
}

// The file system keeps no hard links (vfat, exfat, many FUSE and SMB mounts).
bool linksRefused(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// The file system keeps no flock locks.
bool flocksRefused(int error) {
  return error == ENOLCK || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
         error == EINVAL;
}

// The lock file found at `path`: it is a lock only while its holder lives and keeps its flock.
LiveLock takeOverFound(const std::string& path) {
  const int found = openRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0);
  if (found < 0) {
    // Released in between: the next attempt may take it.
    return lockOutcome(errno == ENOENT ? LockOutcome::Busy : LockOutcome::Failed);
  }
  File theirs(found);
  if (::flock(found, LOCK_EX | LOCK_NB) != 0) {
    return lockOutcome(errno == EWOULDBLOCK ? LockOutcome::Busy : LockOutcome::Failed);
  }
  // Its holder has ended. The name must still refer to this file: a file that a releasing
  // holder unlinked, or that replaced it since, is not the lock.
  if (!sameFile(found, path)) return lockOutcome(LockOutcome::Busy);
  struct stat st;
  if (::fstat(found, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return lockOutcome(LockOutcome::Failed);
  }
  registerInterruptCleanup(path);
  return LiveLock{LockOutcome::Taken, std::move(theirs)};
}

// Where links are refused, the lock file is created under its own name and flocked there. A
// process that opens it in the moment between the two gets the flock first and takes the file
// over as one whose holder has ended; this flock then fails, and the lock is that process's.
// Whichever way it goes, exactly one process holds the flock of the file under the name, which
// is what holding the lock means, and a holder that ends leaves a file that the next process
// takes over.
LiveLock createInPlace(const std::string& path) {
  const int fd =
      openRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    return errno == EEXIST ? takeOverFound(path) : lockOutcome(LockOutcome::Failed);
  }
  File mine(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return lockOutcome(errno == EWOULDBLOCK ? LockOutcome::Busy : LockOutcome::Failed);
  }
  if (!sameFile(fd, path)) return lockOutcome(LockOutcome::Busy);
  registerInterruptCleanup(path);
  return LiveLock{LockOutcome::Taken, std::move(mine)};
}

}  // namespace

LiveLock takeLiveLock(const std::string& path) {
  // One attempt is short: an interrupt waits for it, so it leaves neither the temporary file
  // nor an unregistered lock behind.
  const InterruptHold hold;

  // A private file of this process, locked before it can appear under the lock's name.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = path + "." + std::to_string(::getpid()) + "." +
                std::to_string(native::nowNanoseconds() + attempt);
    fd = openRetrying(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0 && errno != EEXIST) return lockOutcome(LockOutcome::Failed);
  }
  if (fd < 0) return lockOutcome(LockOutcome::Failed);
  File mine(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int lockError = errno;
    ::unlink(temporary.c_str());
    return lockOutcome(flocksRefused(lockError) ? LockOutcome::Unsupported : LockOutcome::Failed);
  }
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  ::unlink(temporary.c_str());
  if (linked) {
    registerInterruptCleanup(path);
    return LiveLock{LockOutcome::Taken, std::move(mine)};
  }
  if (linksRefused(linkError)) return createInPlace(path);
  if (linkError != EEXIST) return lockOutcome(LockOutcome::Failed);
  return takeOverFound(path);
}

void releaseLiveLock(const std::string& path, File& file) {
  const InterruptHold hold;
  if (file.valid() && sameFile(static_cast<int>(file.handle_), path)) ::unlink(path.c_str());
  unregisterInterruptCleanup(path);
  file.close();
}

bool writePlainFile(const std::string& path, std::string_view data) {
  const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  File f(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  // Cut only what is longer: cutting a file to its own length still rewrites its times.
  const auto size = static_cast<off_t>(data.size());
  const bool written = f.writeAll(data) && (st.st_size <= size || ::ftruncate(fd, size) == 0);
  return f.close() && written;
}

// ---- Programs ----

namespace {

// The first executable regular file named `name` in an absolute directory of PATH; a relative
// entry (the empty one included) would mean the current directory and is skipped.
std::string findInPath(std::string_view name) {
  const std::string path = environment("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view dir = std::string_view(path).substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = joinPath(dir, name);
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return {};
}

// A program this one starts begins with every signal at its default disposition and none blocked,
// whatever this process ignores, handles or blocks (the C library's own signals are its affair:
// it sets them up in every program).
bool startsAtSignalDefaults(posix_spawnattr_t& attr) {
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&none);
  return posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
         posix_spawnattr_setsigmask(&attr, &none) == 0 &&
         posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

}  // namespace

bool openBrowser(const std::string& url) {
  const std::string program = findInPath("xdg-open");
  if (program.empty()) return false;

  // The opener reads nothing and writes nowhere: standard output carries our documents and
  // standard error only the error envelope. It starts with the default signal dispositions.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  bool ready = true;
  for (int fd = 0; fd <= 2; ++fd) {
    ready = ready && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                      fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  ready = ready && startsAtSignalDefaults(attr);
  std::string arg0 = "xdg-open";
  std::string arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  const bool started =
      ready && posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string programFileName(std::string_view name) {
  return std::string(name);
}

std::string consoleQuoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ownExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

namespace {

// A pipe whose two ends are closed in any program this process starts.
bool privatePipe(int fds[2]) {
  return pipe2(fds, O_CLOEXEC) == 0;
}

}  // namespace

Process::~Process() {
  Input.close();
  Output.close();
  Error.close();
  if (id_ > 0 && !reaped_) {
    end();
    wait();
  }
}

bool Process::start(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& environment) {
  if (id_ > 0) return false;
  // The environment: this process's, with the given variables replaced or added.
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      replaced = replaced || (eq != std::string_view::npos && entry.substr(0, eq) == name);
    }
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  if (!privatePipe(in)) return false;
  if (!privatePipe(out)) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  if (!privatePipe(err)) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool ready = posix_spawn_file_actions_init(&actions) == 0;
  const bool haveAttr = ready && posix_spawnattr_init(&attr) == 0;
  ready = ready && haveAttr && posix_spawn_file_actions_adddup2(&actions, in[0], 0) == 0 &&
          posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0 &&
          posix_spawn_file_actions_adddup2(&actions, err[1], 2) == 0 &&
          // Whatever else is open here, also without close-on-exec, stays here.
          posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  ready = ready && startsAtSignalDefaults(attr);
  pid_t pid = -1;
  const bool started =
      ready && posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) == 0;
  if (haveAttr) posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!started) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return false;
  }
  id_ = pid;
  reaped_ = false;
  Input = File(in[1]);
  Output = File(out[0]);
  Error = File(err[0]);
  return true;
}

int Process::wait() {
  if (id_ <= 0) return -1;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (reaped_) return status_;
  }
  // Waits without reaping, so that the ID stays this program's for `end` until it is reaped
  // below.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(id_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) break;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (reaped_) return status_;
  int status = 0;
  pid_t r;
  while ((r = waitpid(static_cast<pid_t>(id_), &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_ = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

void Process::end() {
  std::lock_guard<std::mutex> hold(lock_);
  if (id_ > 0 && !reaped_) ::kill(static_cast<pid_t>(id_), SIGTERM);
}

namespace {

// One of the program's two output streams while `exchange` reads it.
struct Reading {
  File& From;
  std::string& Kept;
  std::size_t Limit;
  bool& Over;
};

// Takes one read of `r` that poll() found ready: keeps it while it fits, and closes the pipe at
// its end. True when this read passed the limit for the first time.
bool readOnce(Reading& r, char* buf, std::size_t size) {
  const std::ptrdiff_t n = r.From.read(buf, size);
  if (n <= 0) {
    r.From.close();
    return false;
  }
  const std::size_t k = static_cast<std::size_t>(n);
  if (r.Over) return false;
  if (r.Kept.size() + k > r.Limit) {
    r.Over = true;
    return true;
  }
  r.Kept.append(buf, k);
  return false;
}

}  // namespace

Process::Outputs Process::exchange(std::string_view input, std::size_t outputLimit,
                                   std::size_t errorLimit) {
  Outputs got;
  // The input is written as the program takes it, never waiting for it to take more: its end
  // of the pipe is made non-blocking (it is this process's alone).
  if (input.empty() || !Input.valid()) {
    Input.close();
  } else {
    const int fd = static_cast<int>(Input.handle_);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) Input.close();
  }
  Reading output{Output, got.Output, outputLimit, got.OutputOver};
  Reading error{Error, got.Error, errorLimit, got.ErrorOver};
  char buf[65536];
  while (Input.valid() || Output.valid() || Error.valid()) {
    pollfd fds[3];
    nfds_t n = 0;
    int inputAt = -1, outputAt = -1, errorAt = -1;
    if (Input.valid()) {
      inputAt = static_cast<int>(n);
      fds[n++] = {static_cast<int>(Input.handle_), POLLOUT, 0};
    }
    if (Output.valid()) {
      outputAt = static_cast<int>(n);
      fds[n++] = {static_cast<int>(Output.handle_), POLLIN, 0};
    }
    if (Error.valid()) {
      errorAt = static_cast<int>(n);
      fds[n++] = {static_cast<int>(Error.handle_), POLLIN, 0};
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing can be waited for: the program is ended rather than left behind.
      end();
      Input.close();
      Output.close();
      Error.close();
      break;
    }
    if (inputAt >= 0 && fds[inputAt].revents != 0) {
      // Without POLLOUT the program has closed its end of the pipe and reads no more.
      bool done = (fds[inputAt].revents & POLLOUT) == 0;
      if (!done) {
        const ssize_t w = ::write(fds[inputAt].fd, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
        done = input.empty() || (w < 0 && errno != EAGAIN && errno != EINTR);
      }
      if (done) Input.close();
    }
    if (outputAt >= 0 && fds[outputAt].revents != 0 && readOnce(output, buf, sizeof buf)) end();
    if (errorAt >= 0 && fds[errorAt].revents != 0) readOnce(error, buf, sizeof buf);
  }
  return got;
}

void prepareForWriting(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

void* loadLibrary(const char* name) {
  // Each library binds its symbols as it was built to: those linked for immediate binding (the
  // network stack's own, libcurl and libcrypto among them) at once, the rest of what they pull in
  // (Kerberos, LDAP, GnuTLS) on first use, as when a program links them. Binding all of those at
  // once would cost a fresh process some 1,700 lookups for functions it never calls.
  return dlopen(name, RTLD_LAZY | RTLD_LOCAL);
}

void* librarySymbol(void* library, const char* name) {
  return dlsym(library, name);
}

}  // namespace dv
