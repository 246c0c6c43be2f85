// The seam between the program and the operating system.
//
// Everything the program needs from the system is declared here and implemented twice: with
// Win32 in platform_windows.cpp and with POSIX in platform_posix.cpp (platform.cpp holds the
// few parts that are the same on both). Besides these two, only the other seams of sys/ reach
// the system: crypto_bcrypt.cpp includes the Windows headers for BCrypt, and curl_api.h includes
// libcurl's header, which on Windows brings in the socket headers. Failures are thrown as
// `Failure` with the messages given below; functions that report an outcome instead say so.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/streams.h"

namespace dv {

// ---- Process ----

// Prepares the process before any command runs: no core file is written (and on Linux the
// process's memory is closed to other processes of the user), a closed standard output fails a
// write instead of ending the process, the console speaks UTF-8, and every catchable signal whose
// default action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ; on Windows the console control events) removes the files
// registered below and ends the process with status 1.
void prepareProcess();

// For a process that runs one command and ends: memory it frees stays with it for its next
// allocation, however large, instead of going back to the system, which costs a system call to
// hand back and fresh zeroed pages to take again (a large reply's body and index, the network
// library's buffers). All of it goes back as the process ends.
void keepFreedMemory();

// Ends a process that has run its command, with `status`, at once: what the command wrote has
// gone out (its output is not buffered in the process) and its files are closed, so what is left
// is memory and handles that the system takes back anyway. Tearing them down (the network and
// TLS libraries' state, their libraries' exit code) would only delay the end.
[[noreturn]] void endProcess(int status);

// Files this process created and must delete if it is interrupted (its own lock files and the
// temporary credential file). Registration is cheap and safe to undo at any time.
void registerInterruptCleanup(const std::string& path);
void unregisterInterruptCleanup(const std::string& path);

// While an InterruptHold lives, an interrupt waits: it takes effect, with its cleanup, when the
// hold ends. Holds are short and never nested; a second thread's hold waits for the first.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// The command-line words after the program name, as UTF-8.
std::vector<std::string> commandLineWords(int argc, char** argv);

Input& standardInput();
Output& standardOutput();
Output& standardError();

// True when the stream is an interactive console (a terminal); false for pipes, files and
// streams without an OS handle.
bool terminal(const Input& in);
bool terminal(const Output& out);

// ---- Environment and clock (both can be replaced from tests) ----

// The value of an environment variable; empty when unset.
std::string environment(const char* name);

// Removes a variable from this process's environment, so that libraries loaded later do not see
// it. (The test seam's variables are not touched.)
void unsetEnvironment(const char* name);

// Wall clock, nanoseconds since the Unix epoch (UTC), and sleeping.
std::int64_t nowNanoseconds();
inline std::int64_t nowSeconds() {
  const std::int64_t ns = nowNanoseconds();
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}
void sleepNanoseconds(std::int64_t ns);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowNanoseconds() = 0;
  virtual void sleepNanoseconds(std::int64_t ns) = 0;
};

// ---- Paths ----

// The per-user state directory: on Windows %APPDATA%\Dravon\cli, with the system's roaming
// application-data folder when %APPDATA% is not an absolute path; elsewhere
// $XDG_CONFIG_HOME/Dravon/cli when that variable is absolute, else $HOME/.config/Dravon/cli, with
// the home directory of the user's account entry when $HOME is not absolute. Only when the
// system cannot say either, the relative ".dravon-cli". Computed afresh on every call; never
// created here.
std::string stateDir();
std::string joinPath(std::string_view directory, std::string_view name);
// The directory part of a path ("." when it has none).
std::string parentDirectory(std::string_view path);

// ---- Protection services ----

// A stable text naming the user who runs the process (the string SID on Windows).
std::string currentSID();

// Succeeds only when `path` is an existing file that nobody but the current user (and on
// Windows SYSTEM and Administrators) may use; otherwise fails with the protection message:
// "无法核验私有文件权限" (Unverifiable) when it is missing, unreadable or a symbolic link;
// "私有文件存在无法确认的授权规则" (NotOwned) for another owner;
// "私有文件权限过宽；仅允许当前用户、SYSTEM、Administrators" (TooOpen) when others may use it;
// "文件路径无效" for a path holding a NUL byte.
void checkPrivatePath(const std::string& path);

class File;
// The same check on a file already open, so that what was checked by path is also what is used.
// Fails with the messages and kinds of checkPrivatePath.
void checkPrivateFile(const File& file);

// Restricts a regular file this process just created to the current user, without following a
// symbolic link.
void secureNewFile(const std::string& path);

#if defined(_WIN32)
// The system's data protection for the current user (CryptProtectData / CryptUnprotectData with
// the program's entropy constant and no UI). Empty input fails with "空凭据"; a failure of the
// system with "Windows 当前用户凭据加密/解密失败" (Unsealable); output above 64 KiB with
// "凭据大小异常".
std::string protectForUser(std::string_view data, bool protect);
#endif

// How the stored login is protected, in words, for `doctor` and `auth status`.
std::string_view protectionDescription();

// ---- Files ----

struct FileStatus {
  bool Regular = false;
  bool Directory = false;
  bool Symlink = false;  // the final component is a symbolic link (status taken without following)
  std::int64_t Size = 0;
  std::int64_t ModifiedNanoseconds = 0;
  // Identifies the file itself (device and inode; on Windows volume and file ID).
  std::uint64_t Device = 0;
  std::uint64_t Id = 0;
};

// True when `path` names no file of a file system but a device or a pipe reached by its name: on
// Windows the device namespace ("\\.\...", "\\?\..." other than "\\?\X:\..." and
// "\\?\UNC\...", "\??\..."), the reserved device names (CON, NUL, COM1, CONOUT$ ...) and
// the pipe and mailslot shares of any server. Every function of this seam refuses such a path
// before anything is opened, since opening a pipe connects to its server. Always false on POSIX,
// where a device or a pipe has a status that shows its type.
bool isDevicePath(const std::string& path);

// The status of `path` without following a final symbolic link; nullopt when it cannot be read.
// `missing` (when given) tells whether the reason is that nothing exists there.
std::optional<FileStatus> fileStatus(const std::string& path, bool* missing = nullptr);

// An open file, closed when the object dies.
class File {
 public:
  File() = default;
  explicit File(NativeHandle h) : handle_(h) {}
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool valid() const { return handle_ != kInvalid; }
  // Bytes read (0 at the end), or -1 on failure.
  std::ptrdiff_t read(char* buf, std::size_t n);
  bool writeAll(std::string_view bytes);
  // Forces the written data to the storage device.
  bool flushToDisk();
  std::optional<FileStatus> status() const;
  // Closes now; false when the system reported a failure.
  bool close();

  static constexpr NativeHandle kInvalid = -1;

 private:
  friend void checkPrivateFile(const File& file);
  friend void releaseLiveLock(const std::string& path, File& file);
  friend class Process;

  NativeHandle handle_ = kInvalid;
};

enum class CreateOutcome { Created, Exists, Failed };
struct Created {
  CreateOutcome Outcome;
  dv::File File;  // open for writing when Outcome is Created
};

// Creates a new file for writing, failing if anything exists at the path (permission bits
// 0600 where the platform has them). Never follows a symbolic link.
Created createExclusive(const std::string& path);

// A lock file of this process, created by `createExclusive` and registered for interrupt
// cleanup in one step, and removed and unregistered in one step. An interrupt can so neither
// leave the lock behind nor delete a lock of the same name that another process has made since.
Created createLockFile(const std::string& path);
void removeLockFile(const std::string& path);

enum class OpenMode { Read, Write };
// Opens an existing file without creating or truncating it and without following a final
// symbolic link; an invalid File on failure. It never waits for the other end of a pipe.
File openExisting(const std::string& path, OpenMode mode);

// Creates a directory and its missing parents, each private to the current user (mode 0700, on
// Windows the private access list); false on failure.
bool makeDirectories(const std::string& path);

// Whether `dir` may hold the user's private state: a real directory (not a symbolic link or
// other reparse point) owned by the current user that no one else may write to (POSIX: no group
// or other write bit; Windows: owner and access list that pass as for a private file).
enum class DirectoryTrust { Trusted, Missing, Untrusted };
DirectoryTrust directoryTrust(const std::string& dir);

// Creates the one directory `dir` (its parent exists) private to the current user: mode 0700, on
// Windows the private access list. False on failure, also when something stands there already.
bool makePrivateDirectory(const std::string& dir);

// ---- Locks held by a live process ----
//
// A lock file that exists only for as long as a live process holds it. A lock whose holder has
// ended, however it ended (killed, power loss), is no lock: on POSIX the holder keeps an
// exclusive flock on the file, and a process that finds the file takes it over only when it gets
// that flock itself and the name still refers to the same file (the file is flocked before it is
// linked to the name; where the file system refuses links, it is created under the name and
// flocked there); on Windows the holder keeps the file open, unshared and deleted on close, so
// the system removes it with the holder. The file is private to the user from its creation and
// registered for interrupt cleanup while held.

// Unsupported: the file system keeps no locks (POSIX: no flock), so none can be held there.
enum class LockOutcome { Taken, Busy, Failed, Unsupported };
struct LiveLock {
  LockOutcome Outcome;
  dv::File File;  // held open while Outcome is Taken
};

// One attempt at the lock at `path`; never waits. Busy when a live process holds it.
LiveLock takeLiveLock(const std::string& path);

// Gives the lock up: the name is removed (while it is still this holder's) and the file closed.
void releaseLiveLock(const std::string& path, File& file);

enum class RemoveOutcome { Removed, Missing, Failed };
RemoveOutcome removeFile(const std::string& path);

// Moves `from` onto `to` in one step, replacing `to`, and makes the new name durable; false on
// failure.
bool renameReplacing(const std::string& from, const std::string& to);

// Makes the names in a directory (files created, renamed or removed there) durable on the
// storage device, so that a power loss cannot undo them; best effort.
void flushDirectory(const std::string& dir);

enum class RenameOutcome { Renamed, Exists, Failed };
// Moves `from` to the name `to` in one step, only when nothing exists at `to` (not even a
// symbolic link); whatever stands there is left as it was.
RenameOutcome renameNoReplace(const std::string& from, const std::string& to);

// Plain (not private) files: makes `data` the whole content of the file, created with permission
// bits 0600 when missing; false on failure. An existing file is written over from its start and
// then cut to the new length where it was longer: a file cut to nothing before it is written
// again makes some file systems (ext4) write its old content out first, which made a rewrite of
// the same few bytes cost 0.15 ms.
bool writePlainFile(const std::string& path, std::string_view data);

// ---- Programs ----

// Opens `url` in the user's browser and waits for the opener to end: on Windows rundll32.exe
// from the system directory; elsewhere xdg-open from PATH. False when it cannot be started or
// ends with a non-zero status.
bool openBrowser(const std::string& url);

// The full path of this process's own program file, with symbolic links resolved; empty when
// the system cannot say.
std::string ownExecutablePath();

// The file name of one of this build's programs: `name` itself, with ".exe" after it on Windows.
std::string programFileName(std::string_view name);

// `word` quoted so that the user's console reads it as one word: in single quotes for a POSIX
// shell; in double quotes on Windows, which cmd and PowerShell both read (a Windows path holds
// no quotation mark).
std::string consoleQuoted(std::string_view word);

// A program started with its standard input, output and error on pipes. The program is named by
// its full path (no search path) and gets `args` as its words after its name, as a vector (no
// shell); its environment is this process's, with each (name, value) of `environment` set.
// Nothing else of this process is inherited: no other open file, no ignored signal.
class Process {
 public:
  Process() = default;
  Process(Process&&) = delete;
  Process& operator=(Process&&) = delete;
  ~Process();

  // False when the program could not be started.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& environment);

  File Input;   // the write end of its standard input
  File Output;  // the read end of its standard output
  File Error;   // the read end of its standard error

  // What `exchange` read from the program.
  struct Outputs {
    std::string Output;
    std::string Error;
    bool OutputOver = false;  // it wrote more than the output limit
    bool ErrorOver = false;   // it wrote more than the error limit
  };
  // Hands `input` to the program's standard input and closes it (at once when `input` is
  // empty), while reading its standard output and error to their ends, so that the program
  // never waits on a full pipe that nobody reads. Each stream keeps its reads while they fit in
  // its limit and drops the rest; the program is ended as soon as its output passes
  // `outputLimit`. Returns once the output and the error have ended and the input is written
  // or refused, with the three pipes closed; `wait` reaps the program. `end` from another
  // thread so ends the exchange too (unless a program of its own still holds the pipes). On
  // POSIX this thread does all of it, waiting in poll(); on Windows the input and the error
  // each have a thread of their own while this one reads the output.
  Outputs exchange(std::string_view input, std::size_t outputLimit, std::size_t errorLimit);

  // Waits for the program to end: its exit status, or -1 when it was ended by a signal.
  int wait();
  // Ends the program (SIGTERM, which lets dv remove its lock files; TerminateProcess on
  // Windows). Safe from another thread while `wait` runs, and harmless once it has ended.
  void end();

 private:
  std::intptr_t id_ = -1;  // the process ID on POSIX, the process handle on Windows
  bool reaped_ = false;
  int status_ = -1;
  std::mutex lock_;  // orders `end` against the reaping in `wait`
};

// Makes the whole memory pages within [p, p + n), which the caller is about to fill, present at
// once instead of one fault per page as they are first written (Linux 5.14 and later; elsewhere
// nothing happens, as when the system refuses).
void prepareForWriting(void* p, std::size_t n);

// The dynamic loader, for libraries that only some commands need (the network stack on POSIX).
void* loadLibrary(const char* name);
void* librarySymbol(void* library, const char* name);

// Build facts for self-description: "linux/amd64", "windows/amd64", ...
std::string_view platformName();

#if defined(_WIN32)
// ---- Windows only: the pure parts of the Win32 services, open to tests ----

// The words after the program name in a Windows command line, split by the rules of the C
// runtime (backslashes escape only before a quotation mark; "" inside quotes is a literal
// quotation mark), each converted to UTF-8.
std::vector<std::string> commandLineWordsFrom(std::wstring_view commandLine);

// One command-line word quoted so that the C runtime's rules read it back unchanged; words
// without space, tab, line break or quotation mark are returned as they are.
std::wstring quoteArgument(std::wstring_view word);

// The UTF-8 form of a zero-terminated UTF-16 text, at most its first 256 code units; a
// surrogate that is not part of a pair becomes U+FFFD.
std::string wideString(const wchar_t* text);

// The form in which a file path goes to the wide file calls: unchanged while it is shorter than
// the plain form's limit (MAX_PATH less 12) once made absolute; longer, the absolute "\\?\"
// form, which has no such limit ("/" read as "\", "." and ".." resolved, as the system resolves
// the plain form). Nullopt for a device or pipe path (`isDevicePath`) and for invalid UTF-8.
std::optional<std::wstring> systemPathForm(const std::string& path);

// The decision of `checkPrivatePath` over one security descriptor (a SECURITY_DESCRIPTOR in
// any form), with `userSid` as the current user: succeeds or fails with the same messages.
void checkPrivateDescriptor(const void* securityDescriptor, const std::string& userSid);

// An Output on an OS handle that behaves like the standard streams: text for a console is
// written as UTF-16 (so the console shows UTF-8 correctly whatever its code page), bytes for
// anything else go out unchanged.
std::unique_ptr<Output> handleOutput(NativeHandle handle);
// The Input counterpart: a console is read as UTF-16 and handed out as UTF-8 with its CR LF
// line ends as LF (a line starting with Ctrl+Z ends the input); anything else as bytes.
std::unique_ptr<Input> handleInput(NativeHandle handle);

// ---- Windows only: the certificate check of the network library's TLS (Schannel) ----

// Whether the certificate that the server presented on the Schannel connection
// `securityContext` (its CtxtHandle) chains, through the certificates it sent, to a root the
// system trusts for server authentication, is valid now, names `host` and is not known as
// revoked (revocation is checked best-effort, at most 5 seconds in all: an unreachable or
// unnamed revocation server is no failure). Schannel makes this check itself only where the
// system implements it, and one that skips it accepts any certificate, so the program makes it
// again, the same way on every system.
bool serverTrustedForHost(void* securityContext, std::string_view host);
#endif

// ---- What each platform source provides underneath the test seams ----
// Only platform.cpp calls these; the rest of the program calls the functions of the same name
// above, which a test can replace.
namespace native {
std::string environment(const char* name);
std::int64_t nowNanoseconds();
void sleepNanoseconds(std::int64_t ns);  // ns > 0
}  // namespace native

}  // namespace dv
