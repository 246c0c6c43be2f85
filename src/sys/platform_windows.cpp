// The platform seam on Windows (Win32). The only source that includes the Windows headers.
//
// Every handle and system buffer taken here is owned by a small RAII holder, so it is released
// on every way out, failures included.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS  // the chain's time limit for revocation lookups
#include <windows.h>
// (windows.h first: the headers below rely on its definitions.)
#include <aclapi.h>
#include <delayimp.h>
#include <dpapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wininet.h>  // SECURITY_FLAG_IGNORE_REVOCATION

#include <atomic>
#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <thread>

#include "base/failure.h"
#include "base/utf8.h"
#include "sys/platform.h"
#include "sys/seal_entropy.h"

namespace dv {

namespace {

constexpr DWORD kMaxSealedSize = 65536;
constexpr DWORD kMaxTokenInfoSize = 65536;
constexpr DWORD kMaxAceCount = 4096;
constexpr std::size_t kWideStringLimit = 256;
constexpr char kSystemSid[] = "S-1-5-18";
constexpr char kAdministratorsSid[] = "S-1-5-32-544";

// ---- Building blocks of the services below ----
//
// Handles and system buffers owned by RAII, text and path conversion, security identifiers,
// the console streams, the interrupt and crash handlers, and opening files. The services
// themselves follow, in the order of platform.h.

// Ownership of handles and system buffers.

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Memory the system allocated for us and that LocalFree releases.
struct LocalFreer {
  void operator()(void* p) const {
    if (p != nullptr) LocalFree(p);
  }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

// The system's buffer for unsealed bytes is wiped before it is released.
class SealOutput {
 public:
  SealOutput() = default;
  SealOutput(const SealOutput&) = delete;
  SealOutput& operator=(const SealOutput&) = delete;
  ~SealOutput() {
    if (blob.pbData != nullptr) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
  DATA_BLOB blob{0, nullptr};
};

// Text.

bool isHighSurrogate(wchar_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(wchar_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// UTF-16 to UTF-8; a surrogate outside a valid pair becomes U+FFFD.
std::string utf8From(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const wchar_t u = w[i];
    if (isHighSurrogate(u) && i + 1 < w.size() && isLowSurrogate(w[i + 1])) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                          (static_cast<char32_t>(w[i + 1]) - 0xDC00));
      ++i;
    } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, static_cast<char32_t>(u));
    }
  }
  return out;
}

// UTF-8 to UTF-16. Invalid UTF-8 becomes U+FFFD unless `strict`, in which case it fails.
bool wideFrom(std::string_view s, std::wstring& out, bool strict) {
  out.clear();
  if (s.empty()) return true;
  if (s.size() > 0x7FFFFFFF) return false;
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int n =
      MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()), out.data(), n) ==
         n;
}

// A text for the wide Win32 calls: valid UTF-8 without a zero character.
bool wideText(const std::string& text, std::wstring& out) {
  return text.find('\0') == std::string::npos && wideFrom(text, out, true);
}

// Paths: file systems only, at any length.
//
// Every path the program opens, creates, renames or deletes names a file system's file: a drive
// path, a relative path or a network share. The device namespace ("\\.\", "\\?\" other
// than "\\?\X:\" and "\\?\UNC\", the object prefix "\??\"), the reserved device names
// (CON, NUL, COM1, CONOUT$ ...) and the pipe and mailslot shares of any server are refused
// before anything is opened: opening a pipe connects to whoever serves it. A path that reaches
// the shortest limit of the plain form (MAX_PATH less 12 characters) once made absolute goes to
// the system in the "\\?\" form, which has no such limit.

enum class PathKind { FileSystem, Device, Invalid };

bool isPathSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool sameIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name as the system reads it: trailing dots and spaces do not count.
std::wstring_view withoutTrailingDotsAndSpaces(std::wstring_view name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
  return name;
}

// "\\." or "\\?" followed by a separator (or nothing), in any mix of separators.
bool startsInDeviceNamespace(std::wstring_view w) {
  return w.size() >= 3 && isPathSeparator(w[0]) && isPathSeparator(w[1]) &&
         (w[2] == L'.' || w[2] == L'?') && (w.size() == 3 || isPathSeparator(w[3]));
}

// A UNC path given from its server on ("server\share\..."): true when it reaches the local
// device namespace or a server's pipes or mailslots.
bool systemShare(std::wstring_view fromServer) {
  const std::size_t cut = fromServer.find_first_of(L"\\/");
  const std::wstring_view server = fromServer.substr(0, cut);
  if (server == L"." || server == L"?") return true;
  if (cut == std::wstring_view::npos) return false;
  std::wstring_view share = fromServer.substr(cut + 1);
  share = withoutTrailingDotsAndSpaces(share.substr(0, share.find_first_of(L"\\/")));
  return sameIgnoringAsciiCase(share, L"pipe") || sameIgnoringAsciiCase(share, L"mailslot");
}

// A reserved device name as the final component, whatever its extension or directory.
bool reservedDeviceName(std::wstring_view w) {
  const std::size_t slash = w.find_last_of(L"\\/");
  std::wstring_view name = slash == std::wstring_view::npos ? w : w.substr(slash + 1);
  if (slash == std::wstring_view::npos && name.size() >= 2 && name[1] == L':') {
    name.remove_prefix(2);  // "C:NUL"
  }
  name = name.substr(0, name.find_first_of(L".:"));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  for (const wchar_t* reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (sameIgnoringAsciiCase(name, reserved)) return true;
  }
  if (name.size() == 4 && (sameIgnoringAsciiCase(name.substr(0, 3), L"COM") ||
                           sameIgnoringAsciiCase(name.substr(0, 3), L"LPT"))) {
    const wchar_t n = name[3];
    return (n >= L'0' && n <= L'9') || n == 0xB9 || n == 0xB2 || n == 0xB3;  // also ¹ ² ³
  }
  return false;
}

// The absolute form of a path, as the system would resolve it (string work only: nothing is
// opened). Empty when the system cannot make one.
std::wstring absolutePath(const std::wstring& w) {
  const DWORD needed = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed > 32768) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return std::wstring();
  full.resize(got);
  return full;
}

// The shortest of the limits on the length of a path in the plain form (CreateDirectoryW's).
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

// What `path` names, and the form in which it goes to the system calls (`out`, for a file
// system path).
PathKind systemPath(const std::string& path, std::wstring& out) {
  std::wstring w;
  if (!wideText(path, w)) return PathKind::Invalid;
  if (w.empty()) {  // names nothing; the call that gets it fails
    out.clear();
    return PathKind::FileSystem;
  }
  const std::wstring_view view(w);
  // The literal form, which the system passes on without resolving anything.
  if (view.substr(0, 4) == L"\\\\?\\") {
    const std::wstring_view rest = view.substr(4);
    const bool drive = rest.size() >= 3 && ((rest[0] | 0x20) >= L'a' && (rest[0] | 0x20) <= L'z') &&
                       rest[1] == L':' && rest[2] == L'\\';
    const bool unc = rest.size() >= 4 && sameIgnoringAsciiCase(rest.substr(0, 4), L"UNC\\") &&
                     !systemShare(rest.substr(4));
    if (!(drive || unc) || reservedDeviceName(rest)) return PathKind::Device;
    out = std::move(w);
    return PathKind::FileSystem;
  }
  if (startsInDeviceNamespace(view) || view.substr(0, 4) == L"\\??\\" || reservedDeviceName(view)) {
    return PathKind::Device;
  }
  const std::wstring full = absolutePath(w);
  if (full.empty()) return PathKind::Invalid;
  const bool unc = full.size() >= 2 && isPathSeparator(full[0]) && isPathSeparator(full[1]);
  if (startsInDeviceNamespace(full) || (unc && systemShare(std::wstring_view(full).substr(2)))) {
    return PathKind::Device;
  }
  if (full.size() < kPlainPathLimit) {
    out = std::move(w);
  } else {
    out = unc ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  }
  return PathKind::FileSystem;
}

// A path for the wide Win32 file calls: a file system path (see above), in the form the system
// takes at any length.
bool widePath(const std::string& path, std::wstring& out) {
  return systemPath(path, out) == PathKind::FileSystem;
}

// Security identifiers.

std::string sidString(PSID sid) {
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(sid, &text) == 0) fail("SID 读取失败");
  LocalMemory<wchar_t> owned(text);
  return wideString(text);
}

// The SID inside an ACE whose 4-byte header and 4-byte mask precede it, checked to lie wholly
// within the ACE; nullptr otherwise.
PSID aceSid(const ACE_HEADER* ace) {
  constexpr std::size_t kSidOffset = 8;
  if (ace->AceSize < kSidOffset + 8) return nullptr;
  PSID sid = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(ace) + kSidOffset);
  if (IsValidSid(sid) == 0 || GetLengthSid(sid) > ace->AceSize - kSidOffset) return nullptr;
  return sid;
}

bool isPrivatePrincipal(const std::string& sid, const std::string& user) {
  return sid == user || sid == kSystemSid || sid == kAdministratorsSid;
}

// The access decision of checkPrivatePath; `userSid` is asked for only once the descriptor
// carries an access list at all.
void checkDescriptor(PSECURITY_DESCRIPTOR sd, const std::function<std::string()>& userSid) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) == 0) fail("DACL 无效");
  if (present == 0 || dacl == nullptr) fail("私有文件不允许空 DACL");

  const std::string user = userSid();

  if (dacl->AceCount > kMaxAceCount || dacl->AclSize < 8 || IsValidAcl(dacl) == 0) {
    fail("DACL 无效");
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (GetAce(dacl, i, &entry) == 0 || entry == nullptr) fail("DACL 无法读取");
    const auto* ace = static_cast<const ACE_HEADER*>(entry);
    switch (ace->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        break;  // they only take rights away, whoever they name
      case ACCESS_ALLOWED_ACE_TYPE: {
        PSID sid = aceSid(ace);
        if (sid == nullptr) fail("DACL 无法读取");
        if (!isPrivatePrincipal(sidString(sid), user)) {
          fail("私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators", FailureKind::TooOpen);
        }
        break;
      }
      default:
        fail("私有文件存在无法确认的授权规则", FailureKind::NotOwned);
    }
  }

  // The owner may change the access list at will, so only the three principals may own it.
  PSID owner = nullptr;
  if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) == 0 || owner == nullptr ||
      IsValidSid(owner) == 0 || !isPrivatePrincipal(sidString(owner), user)) {
    fail("私有文件存在无法确认的授权规则", FailureKind::NotOwned);
  }
}

// The console and standard streams.

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

HANDLE toHandle(NativeHandle h) {
  return reinterpret_cast<HANDLE>(h);
}

std::optional<NativeHandle> presentHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::nullopt;
  return reinterpret_cast<NativeHandle>(h);
}

std::ptrdiff_t readHandle(HANDLE h, char* buf, std::size_t n) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  DWORD got = 0;
  if (ReadFile(h, buf, want, &got, nullptr) == 0) {
    const DWORD e = GetLastError();
    // The writer closed its end of the pipe: the end of the input.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool writeHandle(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (WriteFile(h, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// The length of the longest prefix of `s` that does not end inside an incomplete (but so far
// valid) UTF-8 sequence, so that the rest can wait for the next write.
std::size_t completeUtf8Prefix(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = 0;
    if ((c & 0xE0) == 0xC0) {
      need = 2;
    } else if ((c & 0xF0) == 0xE0) {
      need = 3;
    } else if ((c & 0xF8) == 0xF0) {
      need = 4;
    }
    return need > back ? n - back : n;
  }
  return n;
}

class HandleInput : public Input {
 public:
  explicit HandleInput(HANDLE h) : handle_(h), console_(isConsole(h)) {}

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (!console_) return readHandle(handle_, buf, n);
    while (pending_.empty() && !ended_) {
      if (!fillFromConsole()) return -1;
    }
    const std::size_t k = std::min(n, pending_.size());
    pending_.copy(buf, k);
    pending_.erase(0, k);
    return static_cast<std::ptrdiff_t>(k);
  }
  std::optional<NativeHandle> handle() const override { return presentHandle(handle_); }

 private:
  bool fillFromConsole() {
    wchar_t units[4096];
    DWORD got = 0;
    if (ReadConsoleW(handle_, units, 4096, &got, nullptr) == 0) return false;
    std::wstring text = carry_;
    carry_.clear();
    if (got == 0) {
      ended_ = true;
      pending_ += utf8From(text);
      return true;
    }
    text.append(units, got);
    // A pair, or CR LF, cut by the end of the buffer waits for the rest.
    if (isHighSurrogate(text.back()) || text.back() == L'\r') {
      carry_ = text.back();
      text.pop_back();
    }
    if (atLineStart_ && !text.empty() && text[0] == 0x1A) {
      ended_ = true;
      return true;
    }
    std::wstring lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
      lf += text[i];
    }
    if (!lf.empty()) atLineStart_ = lf.back() == L'\n';
    pending_ += utf8From(lf);
    return true;
  }

  HANDLE handle_;
  bool console_;
  bool ended_ = false;
  bool atLineStart_ = true;
  std::wstring carry_;
  std::string pending_;
};

class HandleOutput : public Output {
 public:
  explicit HandleOutput(HANDLE h) : handle_(h), console_(isConsole(h)) {}

  bool write(std::string_view bytes) override {
    if (!console_) return writeHandle(handle_, bytes);
    pending_.append(bytes);
    const std::size_t ready = completeUtf8Prefix(pending_);
    std::wstring text;
    if (!wideFrom(std::string_view(pending_).substr(0, ready), text, false)) return false;
    pending_.erase(0, ready);
    std::wstring_view rest(text);
    while (!rest.empty()) {
      std::size_t chunk = std::min<std::size_t>(rest.size(), 8192);
      // A surrogate pair goes to the console in one call.
      if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
      DWORD written = 0;
      if (WriteConsoleW(handle_, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) == 0 ||
          written == 0) {
        return false;
      }
      rest.remove_prefix(written);
    }
    return true;
  }
  std::optional<NativeHandle> handle() const override { return presentHandle(handle_); }

 private:
  HANDLE handle_;
  bool console_;
  std::string pending_;
};

bool isTerminal(std::optional<NativeHandle> h) {
  return isConsole(h.has_value() ? toHandle(*h) : INVALID_HANDLE_VALUE);
}

// Interrupts.

// Paths to delete on a console control event, as UTF-16 in fixed buffers; a slot is
// published by its flag once its path is complete.
constexpr int kCleanupSlots = 8;
constexpr std::size_t kCleanupPathMax = 4096;
wchar_t gCleanupPaths[kCleanupSlots][kCleanupPathMax];
std::atomic<bool> gCleanupUsed[kCleanupSlots];

// Where the process stands with interrupts: the handler, which runs on a thread of its own,
// waits while a hold lasts, and ends the process once it has the state to itself.
enum InterruptState : int { kOpen, kHeld, kEnding };
std::atomic<int> gInterruptState{kOpen};

BOOL WINAPI onControlEvent(DWORD) {
  for (;;) {
    int state = kOpen;
    if (gInterruptState.compare_exchange_strong(state, kEnding)) break;
    Sleep(state == kHeld ? 1 : INFINITE);  // a hold ends soon; another handler is ending
  }
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (gCleanupUsed[i].load()) DeleteFileW(gCleanupPaths[i]);
  }
  // End the whole process at once, without running the runtime's exit code under the feet of
  // the main thread.
  TerminateProcess(GetCurrentProcess(), 1);
  return TRUE;
}

// Crash reports.
//
// The process holds tokens in memory, so a fault must not copy that memory anywhere, as far as
// the process itself can decide without changing a setting of the machine or the user: no
// error dialogue waits on the screen; a fault that reaches the process's last exception filter
// ends the process at once, with the fault's code as its status, before the system's error
// reporting or a debugger configured to start on faults (Wine's is one) can take a memory image
// or print its stack; and the faults that go to error reporting directly (fast-fail ends,
// detected heap damage) are reported without the heap. What stays possible is what an
// administrator configured, or a debugger attached by a user with the rights to do so.

// From werapi.h, which MinGW ships incomplete: kernel32's flags for this process's reports.
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);
constexpr DWORD kWerNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP

LONG WINAPI endWithoutReport(EXCEPTION_POINTERS* fault) {
  const DWORD code = fault != nullptr && fault->ExceptionRecord != nullptr
                         ? fault->ExceptionRecord->ExceptionCode
                         : static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

void keepMemoryOutOfCrashReports() {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  WerSetFlags(kWerNoHeap);
  SetUnhandledExceptionFilter(endWithoutReport);
}

// Opening files.

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Whatever answers at the other end of an open (a server of a network share) may learn who the
// user is, but never act as the user.
constexpr DWORD kIdentifyOnly = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

std::int64_t unixNanoseconds(const FILETIME& ft) {
  // FILETIME counts 100-nanosecond intervals since 1601-01-01 (UTC).
  constexpr std::int64_t kEpochDifference = 116444736000000000;
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - kEpochDifference) * 100;
}

// A symbolic link, junction or mount point: a reparse point that names another file.
bool isNameSurrogate(HANDLE h, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) == 0) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag);
}

std::optional<FileStatus> statusOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) == 0) return std::nullopt;
  FileStatus s;
  s.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  s.Symlink = isNameSurrogate(h, info.dwFileAttributes);
  s.Regular = !s.Directory && !s.Symlink && GetFileType(h) == FILE_TYPE_DISK;
  s.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                     info.nFileSizeLow);
  s.ModifiedNanoseconds = unixNanoseconds(info.ftLastWriteTime);
  s.Device = info.dwVolumeSerialNumber;
  s.Id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return s;
}

// Opens `path` without following a final link: a link found there is refused (closed, and
// an invalid handle returned) unless `allowLink`. A file it creates gets `security`. Every
// handle may also read attributes, which the link test and `statusOf` need (GENERIC_WRITE
// alone does not grant it).
UniqueHandle openNoFollow(const std::string& path, DWORD access, DWORD disposition,
                          DWORD extraFlags, bool allowLink,
                          SECURITY_ATTRIBUTES* security = nullptr) {
  std::wstring w;
  if (!widePath(path, w)) {
    SetLastError(ERROR_INVALID_NAME);
    return UniqueHandle(INVALID_HANDLE_VALUE);
  }
  HANDLE h = CreateFileW(
      w.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, security, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | kIdentifyOnly | extraFlags, nullptr);
  UniqueHandle owned(h);
  if (h == INVALID_HANDLE_VALUE || allowLink) return owned;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) == 0 || isNameSurrogate(h, info.dwFileAttributes)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return UniqueHandle(INVALID_HANDLE_VALUE);
  }
  return owned;
}

bool isDirectory(const std::wstring& w) {
  const DWORD a = GetFileAttributesW(w.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

// ---- Process ----

void prepareProcess() {
  // Writes to a closed pipe fail with an error on Windows; nothing to switch off. Console
  // output is written as UTF-16 by the standard streams, so the console code page is left
  // as the user set it.
  SetConsoleCtrlHandler(onControlEvent, TRUE);
  // Whatever is loaded from now on by name comes from the system directory only.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  keepMemoryOutOfCrashReports();
}

void keepFreedMemory() {
  // The process heap has no such setting: its largest blocks go back as they are freed.
}

void endProcess(int status) {
  ExitProcess(static_cast<UINT>(status));
}

InterruptHold::InterruptHold() {
  for (int state = kOpen; !gInterruptState.compare_exchange_strong(state, kHeld); state = kOpen) {
    // The handler is ending the process: take no further step.
    if (state == kEnding) {
      for (;;) Sleep(INFINITE);
    }
    Sleep(0);  // another thread holds: its hold is short
  }
}

InterruptHold::~InterruptHold() {
  gInterruptState.store(kOpen);
}

void registerInterruptCleanup(const std::string& path) {
  std::wstring w;
  if (!widePath(path, w) || w.size() >= kCleanupPathMax) return;
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (!gCleanupUsed[i].load()) {
      std::memcpy(gCleanupPaths[i], w.c_str(), (w.size() + 1) * sizeof(wchar_t));
      gCleanupUsed[i].store(true);
      return;
    }
  }
}

void unregisterInterruptCleanup(const std::string& path) {
  std::wstring w;
  if (!widePath(path, w)) return;
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (gCleanupUsed[i].load() && w == gCleanupPaths[i]) gCleanupUsed[i].store(false);
  }
}

std::vector<std::string> commandLineWordsFrom(std::wstring_view line) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto blank = [&](std::size_t k) { return line[k] == L' ' || line[k] == L'\t'; };
  // The program name: up to the next quotation mark when it starts with one, else up to the
  // first blank; backslashes are plain characters in it.
  if (i < n && line[i] == L'"') {
    ++i;
    while (i < n && line[i] != L'"') ++i;
    if (i < n) ++i;
  } else {
    while (i < n && !blank(i)) ++i;
  }
  std::vector<std::string> words;
  for (;;) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    std::wstring word;
    bool quoted = false;
    while (i < n && (quoted || !blank(i))) {
      if (line[i] == L'\\') {
        std::size_t backslashes = 0;
        while (i < n && line[i] == L'\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          word.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            word += L'"';
            ++i;
          }
        } else {
          word.append(backslashes, L'\\');
        }
      } else if (line[i] == L'"') {
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          word += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += line[i++];
      }
    }
    words.push_back(utf8From(word));
  }
  return words;
}

std::wstring quoteArgument(std::wstring_view word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(word);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quotation mark are doubled, and the mark itself escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // so that the closing mark stays a closing mark
  out += L'"';
  return out;
}

std::vector<std::string> commandLineWords(int, char**) {
  // The narrow argv holds the words in the ANSI code page; the wide command line has them all.
  return commandLineWordsFrom(GetCommandLineW());
}

Input& standardInput() {
  static HandleInput in(GetStdHandle(STD_INPUT_HANDLE));
  return in;
}

Output& standardOutput() {
  static HandleOutput out(GetStdHandle(STD_OUTPUT_HANDLE));
  return out;
}

Output& standardError() {
  static HandleOutput err(GetStdHandle(STD_ERROR_HANDLE));
  return err;
}

std::unique_ptr<Output> handleOutput(NativeHandle handle) {
  return std::make_unique<HandleOutput>(toHandle(handle));
}

std::unique_ptr<Input> handleInput(NativeHandle handle) {
  return std::make_unique<HandleInput>(toHandle(handle));
}

bool terminal(const Input& in) {
  return isTerminal(in.handle());
}
bool terminal(const Output& out) {
  return isTerminal(out.handle());
}

// ---- Environment and clock ----

std::string native::environment(const char* name) {
  std::wstring wname;
  if (!wideFrom(name, wname, true) || wname.empty()) return std::string();
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n =
        GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::string();
    if (n < value.size()) {
      value.resize(n);
      return utf8From(value);
    }
    value.assign(n, L'\0');
  }
}

void unsetEnvironment(const char* name) {
  std::wstring wide;
  if (!wideFrom(name, wide, true)) return;
  SetEnvironmentVariableW(wide.c_str(), nullptr);
  _wputenv_s(wide.c_str(), L"");
}

std::int64_t native::nowNanoseconds() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return unixNanoseconds(ft);
}

void native::sleepNanoseconds(std::int64_t ns) {
  std::int64_t ms = (ns + 999999) / 1000000;
  while (ms > 0) {
    const DWORD step = static_cast<DWORD>(std::min<std::int64_t>(ms, 0x7FFFFFFF));
    Sleep(step);
    ms -= step;
  }
}

// ---- Paths ----

namespace {

// A drive-letter path from its root ("C:\…") or a network path ("\\server\share…").
bool isAbsolutePath(std::string_view p) {
  const bool drive = p.size() >= 3 &&
                     ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                     p[1] == ':' && isSeparator(p[2]);
  return drive || (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1]));
}

// The user's roaming application-data folder as the system knows it, whatever the environment
// says; empty when the system cannot say.
std::string roamingAppData() {
  // FOLDERID_RoamingAppData
  constexpr GUID kRoamingAppData = {
      0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(kRoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::string folder = SUCCEEDED(hr) && path != nullptr ? utf8From(path) : std::string();
  CoTaskMemFree(path);
  return isAbsolutePath(folder) ? folder : std::string();
}

}  // namespace

std::string stateDir() {
  // A stripped environment (an agent host's) must not move the state into the working folder:
  // without an absolute %APPDATA% the system's own answer is used.
  // The system is asked once a process.
  std::string appData = environment("APPDATA");
  if (!isAbsolutePath(appData)) {
    static const std::string known = roamingAppData();
    appData = known;
  }
  if (!appData.empty()) return joinPath(joinPath(appData, "Dravon"), "cli");
  return ".dravon-cli";
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string p(directory);
  if (!p.empty() && !isSeparator(p.back())) p += '\\';
  p += name;
  return p;
}

std::string parentDirectory(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) {
    // "C:name" is relative to the current directory of drive C.
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
    return ".";
  }
  if (slash == 0) return std::string(path.substr(0, 1));
  if (slash == 2 && path[1] == ':') return std::string(path.substr(0, 3));  // "C:\"
  return std::string(path.substr(0, slash));
}

// ---- Protection services ----

std::string protectForUser(std::string_view data, bool protect) {
  if (data.empty()) fail("空凭据");
  if (data.size() > MAXDWORD) fail("Windows 当前用户凭据加密/解密失败", FailureKind::Unsealable);
  DATA_BLOB input{static_cast<DWORD>(data.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
  DATA_BLOB entropy{static_cast<DWORD>(kSealEntropy.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(kSealEntropy.data()))};
  SealOutput output;
  const BOOL ok = protect ? CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr,
                                             CRYPTPROTECT_UI_FORBIDDEN, &output.blob)
                          : CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output.blob);
  if (ok == 0) fail("Windows 当前用户凭据加密/解密失败", FailureKind::Unsealable);
  if (output.blob.cbData > kMaxSealedSize) fail("凭据大小异常");
  if (output.blob.cbData == 0) return std::string();
  return std::string(reinterpret_cast<const char*>(output.blob.pbData), output.blob.cbData);
}

std::string currentSID() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
    fail("当前用户令牌读取失败");
  }
  UniqueHandle owned(token);
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed == 0 || needed > kMaxTokenInfoSize) fail("用户信息大小异常");
  // TOKEN_USER holds pointers: keep the buffer aligned for them.
  std::vector<std::max_align_t> buffer((needed + sizeof(std::max_align_t) - 1) /
                                       sizeof(std::max_align_t));
  if (GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed) == 0) {
    fail("当前用户 SID 读取失败");
  }
  return sidString(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

std::string wideString(const wchar_t* text) {
  std::size_t n = 0;
  while (n < kWideStringLimit && text[n] != L'\0') ++n;
  return utf8From(std::wstring_view(text, n));
}

void checkPrivateDescriptor(const void* securityDescriptor, const std::string& userSid) {
  checkDescriptor(const_cast<void*>(securityDescriptor), [&] { return userSid; });
}

namespace {

// The owner and access list of an open file, judged as private for the current user.
void checkHandle(HANDLE h) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (h == INVALID_HANDLE_VALUE ||
      GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    fail("无法核验私有文件权限", FailureKind::Unverifiable);
  }
  LocalMemory<void> owned(sd);
  checkDescriptor(sd, [] { return currentSID(); });
}

// The security descriptor of every file the program creates: a protected access list that
// allows the current user, SYSTEM and Administrators only, and inherits nothing. Null when it
// cannot be built.
LocalMemory<void> privateDescriptor() {
  std::wstring sddl;
  if (!wideFrom("D:P(A;;FA;;;" + currentSID() + ")(A;;FA;;;SY)(A;;FA;;;BA)", sddl, true)) {
    return nullptr;
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                           nullptr) == 0) {
    return nullptr;
  }
  return LocalMemory<void>(sd);
}

}  // namespace

void checkPrivatePath(const std::string& path) {
  std::wstring w;
  if (!widePath(path, w)) fail("文件路径无效");
  // Judged through a handle opened without following a link, so a link is refused, not
  // judged by what it points at.
  const UniqueHandle h =
      openNoFollow(path, READ_CONTROL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  checkHandle(h.get());
}

void checkPrivateFile(const File& file) {
  checkHandle(file.valid() ? reinterpret_cast<HANDLE>(file.handle_) : INVALID_HANDLE_VALUE);
}

void secureNewFile(const std::string& path) {
  const LocalMemory<void> sd = privateDescriptor();
  if (sd == nullptr) fail("私有 DACL 创建失败");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted) == 0 || present == 0 ||
      dacl == nullptr) {
    fail("私有 DACL 无效");
  }
  std::wstring w;
  if (!widePath(path, w)) fail("文件路径无效");
  // Through a handle that does not follow a link: a link put in the file's place is refused,
  // and its target keeps its own access list.
  const UniqueHandle h = openNoFollow(path, WRITE_DAC | READ_CONTROL, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, false);
  if (h.get() == INVALID_HANDLE_VALUE ||
      SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, dacl, nullptr) != ERROR_SUCCESS) {
    fail("无法建立当前用户私有文件 DACL");
  }
}

std::string_view protectionDescription() {
  return "Windows DPAPI 当前用户加密";
}

// ---- Files ----

std::optional<FileStatus> fileStatus(const std::string& path, bool* missing) {
  if (missing != nullptr) *missing = false;
  UniqueHandle h =
      openNoFollow(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true);
  if (h.get() == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (missing != nullptr) *missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  return statusOf(h.get());
}

bool isDevicePath(const std::string& path) {
  std::wstring w;
  return systemPath(path, w) == PathKind::Device;
}

std::optional<std::wstring> systemPathForm(const std::string& path) {
  std::wstring w;
  if (systemPath(path, w) != PathKind::FileSystem) return std::nullopt;
  return w;
}

std::ptrdiff_t File::read(char* buf, std::size_t n) {
  return readHandle(toHandle(handle_), buf, n);
}

bool File::writeAll(std::string_view bytes) {
  return writeHandle(toHandle(handle_), bytes);
}

bool File::flushToDisk() {
  return FlushFileBuffers(toHandle(handle_)) != 0;
}

std::optional<FileStatus> File::status() const {
  return statusOf(toHandle(handle_));
}

bool File::close() {
  if (handle_ == kInvalid) return true;
  const HANDLE h = toHandle(handle_);
  handle_ = kInvalid;
  return CloseHandle(h) != 0;
}

Created createExclusive(const std::string& path) {
  // Private from its first moment: a handle opened under an inherited access list would keep
  // its rights after the list is replaced.
  const LocalMemory<void> sd = privateDescriptor();
  if (sd == nullptr) return Created{CreateOutcome::Failed, File()};
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  // CREATE_NEW fails for any name that exists, a link (even a dangling one) included.
  UniqueHandle h = openNoFollow(path, GENERIC_WRITE, CREATE_NEW, 0, true, &security);
  if (h.get() != INVALID_HANDLE_VALUE) {
    return Created{CreateOutcome::Created, File(reinterpret_cast<NativeHandle>(h.release()))};
  }
  const DWORD e = GetLastError();
  const bool exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
  return Created{exists ? CreateOutcome::Exists : CreateOutcome::Failed, File()};
}

File openExisting(const std::string& path, OpenMode mode) {
  const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_WRITE;
  UniqueHandle h = openNoFollow(path, access, OPEN_EXISTING, 0, false);
  if (h.get() == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<NativeHandle>(h.release()));
}

bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  // Walk up to the nearest directory that exists, then create the missing ones downwards.
  std::vector<std::wstring> missing;
  std::string current = path;
  for (;;) {
    std::wstring w;
    if (!widePath(current, w)) return false;
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
      if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
      break;
    }
    missing.push_back(std::move(w));
    const std::string parent = parentDirectory(current);
    if (parent == current || parent == "." || parent.size() >= current.size()) break;
    current = parent;
  }
  if (missing.empty()) return true;
  // Each one private to the user, as the folders that hold private state must be.
  const LocalMemory<void> sd = privateDescriptor();
  if (sd == nullptr) return false;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(it->c_str(), &security) == 0 &&
        !(GetLastError() == ERROR_ALREADY_EXISTS && isDirectory(*it))) {
      return false;
    }
  }
  return true;
}

RemoveOutcome removeFile(const std::string& path) {
  std::wstring w;
  if (!widePath(path, w)) return RemoveOutcome::Failed;
  if (DeleteFileW(w.c_str()) != 0) return RemoveOutcome::Removed;
  const DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? RemoveOutcome::Missing
                                                                : RemoveOutcome::Failed;
}

namespace {

// After a rename: flushing the moved file makes NTFS commit its journal, which holds the new
// name. Best effort, as the directory flush is on POSIX.
void flushRenamed(const std::string& to) {
  const UniqueHandle h = openNoFollow(to, GENERIC_WRITE, OPEN_EXISTING, 0, false);
  if (h.get() != INVALID_HANDLE_VALUE) FlushFileBuffers(h.get());
}

}  // namespace

bool renameReplacing(const std::string& from, const std::string& to) {
  std::wstring wfrom;
  std::wstring wto;
  if (!widePath(from, wfrom) || !widePath(to, wto)) return false;
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      0) {
    return false;
  }
  flushRenamed(to);
  return true;
}

// The renames flush what they moved (see flushRenamed); nothing more to force here.
void flushDirectory(const std::string&) {}

RenameOutcome renameNoReplace(const std::string& from, const std::string& to) {
  std::wstring wfrom;
  std::wstring wto;
  if (!widePath(from, wfrom) || !widePath(to, wto)) return RenameOutcome::Failed;
  // Without MOVEFILE_REPLACE_EXISTING the move fails for any name that exists.
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
    flushRenamed(to);
    return RenameOutcome::Renamed;
  }
  const DWORD e = GetLastError();
  return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? RenameOutcome::Exists
                                                             : RenameOutcome::Failed;
}

bool writePlainFile(const std::string& path, std::string_view data) {
  UniqueHandle h = openNoFollow(path, GENERIC_WRITE, OPEN_ALWAYS, 0, false);
  if (h.get() == INVALID_HANDLE_VALUE) return false;
  const HANDLE handle = h.get();
  File f(reinterpret_cast<NativeHandle>(h.release()));
  // Written from the start, then cut where the new content ends.
  const bool written = f.writeAll(data) && SetEndOfFile(handle) != 0;
  return f.close() && written;
}

// The state directory and its folders.

DirectoryTrust directoryTrust(const std::string& dir) {
  const UniqueHandle h =
      openNoFollow(dir, READ_CONTROL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  if (h.get() == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? DirectoryTrust::Missing
                                                                  : DirectoryTrust::Untrusted;
  }
  const std::optional<FileStatus> st = statusOf(h.get());
  if (!st || !st->Directory || st->Symlink) return DirectoryTrust::Untrusted;
  try {
    checkHandle(h.get());
  } catch (const Failure&) {
    return DirectoryTrust::Untrusted;
  }
  return DirectoryTrust::Trusted;
}

bool makePrivateDirectory(const std::string& dir) {
  const LocalMemory<void> sd = privateDescriptor();
  std::wstring w;
  if (sd == nullptr || !widePath(dir, w)) return false;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  return CreateDirectoryW(w.c_str(), &security) != 0;
}

// ---- Locks held by a live process ----
//
// The holder keeps the lock file open without sharing and with delete-on-close: while it is
// open no other process can open it, and the system deletes it when the last handle closes,
// however the holder ends. A file found there that nobody holds open (left by an older build, or
// by a copy of the folder) is taken over the same way.

namespace {

LiveLock lockOutcome(LockOutcome outcome) {
  return LiveLock{outcome, File()};
}

bool lockBusy(DWORD error) {
  // Held open by another process, or being deleted as its holder ends.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_DELETE_PENDING;
}

}  // namespace

LiveLock takeLiveLock(const std::string& path) {
  const LocalMemory<void> sd = privateDescriptor();
  std::wstring w;
  if (sd == nullptr || !widePath(path, w)) return lockOutcome(LockOutcome::Failed);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  constexpr DWORD kAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE |
                           FILE_FLAG_OPEN_REPARSE_POINT | kIdentifyOnly;
  HANDLE h = CreateFileW(w.c_str(), kAccess, 0, &security, CREATE_NEW, kFlags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    // A directory or link in the lock's place is refused as such, never waited for.
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES &&
        (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return lockOutcome(LockOutcome::Failed);
    }
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
      return lockOutcome(lockBusy(e) ? LockOutcome::Busy : LockOutcome::Failed);
    }
    h = CreateFileW(w.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, kFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD again = GetLastError();
      const bool gone = again == ERROR_FILE_NOT_FOUND || again == ERROR_PATH_NOT_FOUND;
      return lockOutcome(gone || lockBusy(again) ? LockOutcome::Busy : LockOutcome::Failed);
    }
    const std::optional<FileStatus> st = statusOf(h);
    if (!st || !st->Regular) {
      // Not a lock file of ours: leave whatever stands there as it was.
      FILE_DISPOSITION_INFO keep{FALSE};
      SetFileInformationByHandle(h, FileDispositionInfo, &keep, sizeof keep);
      CloseHandle(h);
      return lockOutcome(LockOutcome::Failed);
    }
  }
  return LiveLock{LockOutcome::Taken, File(reinterpret_cast<NativeHandle>(h))};
}

void releaseLiveLock(const std::string&, File& file) {
  file.close();  // the system deletes the file with its last handle
}

// ---- Programs ----

bool openBrowser(const std::string& url) {
  std::wstring wurl;
  if (!wideText(url, wurl)) return false;
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  const std::wstring program = std::wstring(system, n) + L"\\rundll32.exe";
  std::wstring commandLine =
      quoteArgument(program) + L" url.dll,FileProtocolHandler " + quoteArgument(wurl);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The full path as the application name: no search path, no shell.
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &info) == 0) {
    return false;
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  DWORD code = 1;
  return WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
         GetExitCodeProcess(info.hProcess, &code) != 0 && code == 0;
}

std::string programFileName(std::string_view name) {
  return std::string(name) + ".exe";
}

std::string consoleQuoted(std::string_view word) {
  std::string quoted;
  quoted.reserve(word.size() + 2);
  quoted.push_back('"');
  quoted.append(word);
  quoted.push_back('"');
  return quoted;
}

std::string ownExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return utf8From(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return "";
    buf.resize(buf.size() * 2);
  }
}

namespace {

bool sameVariableName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment block with the given variables replaced or added; false when a
// name or value is not valid UTF-8.
bool environmentBlock(const std::vector<std::pair<std::string, std::string>>& changes,
                      std::wstring& block) {
  std::vector<std::pair<std::wstring, std::wstring>> wide;
  for (const auto& [name, value] : changes) {
    std::wstring n, v;
    if (!wideText(name, n) || !wideText(value, v)) return false;
    wide.emplace_back(std::move(n), std::move(v));
  }
  block.clear();
  if (wchar_t* current = GetEnvironmentStringsW()) {
    for (const wchar_t* e = current; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring_view entry(e);
      // Names start after the first character, so that the drive entries ("=C:=C:\...") stay.
      const std::size_t eq = entry.find(L'=', 1);
      bool replaced = false;
      for (const auto& change : wide) {
        replaced = replaced || (eq != std::wstring_view::npos &&
                                sameVariableName(entry.substr(0, eq), change.first));
      }
      if (!replaced) {
        block.append(entry);
        block.push_back(L'\0');
      }
    }
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : wide) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return true;
}

// A pipe whose `childEnd` the started program inherits and whose other end stays ours alone.
bool childPipe(HANDLE& read, HANDLE& write, bool childReads) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  if (CreatePipe(&read, &write, &sa, 0) == 0) return false;
  if (SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0) == 0) {
    CloseHandle(read);
    CloseHandle(write);
    return false;
  }
  return true;
}

}  // namespace

Process::~Process() {
  Input.close();
  Output.close();
  Error.close();
  if (id_ != -1) {
    if (!reaped_) {
      end();
      wait();
    }
    CloseHandle(toHandle(id_));
  }
}

bool Process::start(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& environment) {
  if (id_ != -1) return false;
  std::wstring application, commandLine, block;
  if (!wideText(program, application) || !environmentBlock(environment, block)) return false;
  commandLine = quoteArgument(application);
  for (const std::string& a : args) {
    std::wstring w;
    if (!wideText(a, w)) return false;
    commandLine += L" " + quoteArgument(w);
  }
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!childPipe(inRead, inWrite, true)) return false;
  if (!childPipe(outRead, outWrite, false)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return false;
  }
  if (!childPipe(errRead, errWrite, false)) {
    for (HANDLE h : {inRead, inWrite, outRead, outWrite}) CloseHandle(h);
    return false;
  }
  // The program inherits the three pipe ends and nothing else this process has open.
  HANDLE inherited[3] = {inRead, outWrite, errWrite};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool ready = size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) != 0;
  const bool haveList = ready;
  ready = ready && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                             sizeof inherited, nullptr, nullptr) != 0;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inRead;
  startup.StartupInfo.hStdOutput = outWrite;
  startup.StartupInfo.hStdError = errWrite;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION info{};
  // The full path as the application name: no search path, no shell.
  const bool started =
      ready &&
      CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                     block.data(), nullptr, &startup.StartupInfo, &info) != 0;
  if (haveList) DeleteProcThreadAttributeList(list);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return false;
  }
  CloseHandle(info.hThread);
  id_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  reaped_ = false;
  Input = File(reinterpret_cast<NativeHandle>(inWrite));
  Output = File(reinterpret_cast<NativeHandle>(outRead));
  Error = File(reinterpret_cast<NativeHandle>(errRead));
  return true;
}

int Process::wait() {
  if (id_ == -1) return -1;
  const HANDLE process = toHandle(id_);
  WaitForSingleObject(process, INFINITE);
  std::lock_guard<std::mutex> hold(lock_);
  if (!reaped_) {
    DWORD code = 0;
    status_ = GetExitCodeProcess(process, &code) != 0 ? static_cast<int>(code) : -1;
    reaped_ = true;
  }
  return status_;
}

void Process::end() {
  std::lock_guard<std::mutex> hold(lock_);
  // The handle stays open until this object dies, so it cannot name another process.
  if (id_ != -1 && !reaped_) TerminateProcess(toHandle(id_), 1);
}

namespace {

// Reads all of `file`, keeping its reads while they fit in `limit`; `over` tells whether there
// was more. With `endWhenOver`, that program is ended as soon as there is more.
std::string drain(File& file, std::size_t limit, bool& over, Process* endWhenOver = nullptr) {
  std::string out;
  char buf[65536];
  over = false;
  for (;;) {
    const std::ptrdiff_t n = file.read(buf, sizeof buf);
    if (n <= 0) break;
    const std::size_t k = static_cast<std::size_t>(n);
    if (!over && out.size() + k > limit) {
      over = true;
      if (endWhenOver != nullptr) endWhenOver->end();
    }
    if (!over) out.append(buf, k);
  }
  return out;
}

}  // namespace

Process::Outputs Process::exchange(std::string_view input, std::size_t outputLimit,
                                   std::size_t errorLimit) {
  // Anonymous pipes cannot be waited on together: the input and the error each have a thread,
  // the input only when there is some to write.
  Outputs got;
  std::thread writer;
  if (input.empty()) {
    Input.close();
  } else {
    writer = std::thread([this, input] {
      Input.writeAll(input);
      Input.close();
    });
  }
  std::thread reader([this, &got, errorLimit] {
    got.Error = drain(Error, errorLimit, got.ErrorOver);
    Error.close();
  });
  got.Output = drain(Output, outputLimit, got.OutputOver, this);
  Output.close();
  if (writer.joinable()) writer.join();
  reader.join();
  return got;
}

void prepareForWriting(void*, std::size_t) {}

void* loadLibrary(const char* name) {
  std::wstring w;
  if (!wideText(name, w)) return nullptr;
  // A bare name is looked up in the system directory only, never in the current or the
  // program's directory; an absolute path loads that file (and nothing else does).
  const bool bare = w.find_first_of(L"\\/") == std::wstring::npos;
  const DWORD flags = bare ? LOAD_LIBRARY_SEARCH_SYSTEM32
                           : LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  return reinterpret_cast<void*>(LoadLibraryExW(w.c_str(), nullptr, flags));
}

void* librarySymbol(void* library, const char* name) {
  const FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  void* p = nullptr;
  static_assert(sizeof p == sizeof symbol);
  std::memcpy(&p, &symbol, sizeof p);
  return p;
}

std::string_view platformName() {
  return "windows/amd64";
}

// ---- Windows only ----

namespace {

// The certificate check of a TLS connection.

struct CertificateFreer {
  void operator()(const CERT_CONTEXT* c) const {
    if (c != nullptr) CertFreeCertificateContext(c);
  }
};
struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* c) const {
    if (c != nullptr) CertFreeCertificateChain(c);
  }
};

// Revocation is checked best-effort: a certificate whose revocation server cannot be reached (or
// that names none) passes; one known to be revoked does not.
constexpr DWORD kRevocationUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
// The most time the revocation lookups of one check may take together.
constexpr DWORD kRevocationTimeoutMs = 5000;

// True when `server`, with the certificates the server sent beside it, chains to a root the
// system trusts for server authentication, with no fault anywhere in the chain (the policy alone
// is not enough: some systems' policy passes a chain that ends before a trusted root), and the
// SSL policy passes it for `host`.
bool trustedForHost(const CERT_CONTEXT* server, std::string_view host) {
  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  para.dwUrlRetrievalTimeout = kRevocationTimeoutMs;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (CertGetCertificateChain(nullptr, server, nullptr, server->hCertStore, &para,
                              CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                  CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                              nullptr, &chain) == 0 ||
      chain == nullptr) {
    return false;
  }
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> owned(chain);
  if ((chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown) != 0) return false;

  std::wstring wideHost(host.begin(), host.end());  // an ASCII host name
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The chain's status above has already refused a revoked certificate; what remains is an
  // unknown revocation status, which some systems' policy fails whatever the flags below say.
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;
  ssl.pwszServerName = wideHost.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) != 0 &&
         status.dwError == 0;
}

}  // namespace

bool serverTrustedForHost(void* securityContext, std::string_view host) {
  PCCERT_CONTEXT presented = nullptr;
  if (securityContext == nullptr ||
      QueryContextAttributesW(static_cast<CtxtHandle*>(securityContext),
                              SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented) != SEC_E_OK ||
      presented == nullptr) {
    return false;
  }
  const std::unique_ptr<const CERT_CONTEXT, CertificateFreer> owned(presented);
  return trustedForHost(presented, host);
}

}  // namespace dv

// ---- Loading the DLLs the program imports ----
//
// The DLLs the program imports that are not among the system's known DLLs (bcrypt, crypt32,
// secur32, iphlpapi), and shell32 and ole32, which only the state directory's fallback needs,
// are linked for loading at their first use (cmake/windows.cmake), and
// loaded then, here, from the system directory only: never from the program's own folder, the
// current directory or PATH, so a bcrypt.dll put beside dv.exe is never loaded. The known DLLs
// come from the system directory anyway.

namespace {

FARPROC WINAPI loadFromSystemDirectory(unsigned reason, PDelayLoadInfo info) {
  if (reason != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
    return nullptr;
  }
  // Every later search, the loading helper's own (should this load fail) included, looks in the
  // system directory only.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  std::wstring name;
  if (!dv::wideFrom(info->szDll, name, true)) return nullptr;
  const HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  FARPROC result = nullptr;
  static_assert(sizeof result == sizeof module);
  std::memcpy(&result, &module, sizeof result);
  return result;
}

}  // namespace

// Read by the C runtime's loading helper before each such DLL is loaded (declared in delayimp.h).
PfnDliHook __pfnDliNotifyHook2 = loadFromSystemDirectory;
PfnDliHook __pfnDliFailureHook2 = nullptr;
