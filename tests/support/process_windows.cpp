/*
 * Runs child processes and handles test files through the Win32 API, taking UTF-8 strings from the
 * tests and passing UTF-16 to the system. A run builds an environment block and one quoted command
 * line, gives the child three pipes, then writes its input on the calling thread while two threads
 * collect its output. The order in which pipe handles close matters throughout, because a reader
 * sees the end only when the last write handle is gone.
 */
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/encoding.h"
#include "support/process.h"
#include "sys/crypto.h"
#include "sys/platform.h"

namespace dvtest {

namespace {

// Called twice: once to measure, once to convert. The explicit length keeps a terminator out of
// the count, and the empty string returns early because the system call fails on length zero.
std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// On success the call returns the length without the terminator; when the buffer is too small it
// returns the size needed, so 32768 or more means nothing usable was stored. Unset variables and
// oversized ones both give an empty string.
std::string parentValue(const char* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(wide(name).c_str(), buf, 32768);
  return n > 0 && n < 32768 ? narrow(std::wstring(buf, n)) : std::string();
}

// Closes its handle at scope end or earlier through reset(), which clears the field so that the
// destructor does not close it again. Win32 calls report failure as null or as
// INVALID_HANDLE_VALUE, so neither is closed.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Both ends start out inheritable, then the parent's end is taken back. A child that inherited the
// write end of its own input would never see that input end.
void makePipe(Handle& read, Handle& write, bool childReads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (CreatePipe(&read.h, &write.h, &sa, 0) == 0) throw std::runtime_error("CreatePipe");
  // Only the child's end is inherited.
  SetHandleInformation(childReads ? write.h : read.h, HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE h, std::string& into) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) != 0 && n > 0) into.append(buf, n);
}

}  // namespace

Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options) {
  std::map<std::string, std::string> env = options.env;
  // Windows' own libraries need SystemRoot; PATH as on POSIX.
  for (const char* name : {"PATH", "SystemRoot"}) {
    if (!env.count(name)) env[name] = parentValue(name);
  }
  // Each entry ends in a null and one more null ends the block: A=1 and B=2 become "A=1", null,
  // "B=2", null, null.
  std::wstring block;
  for (const auto& [k, v] : env) block += wide(k) + L"=" + wide(v) + L'\0';
  block += L'\0';

  // Windows hands a program one command line instead of an argument vector, so each word is quoted
  // separately. The program comes first, as the child's argv[0].
  std::wstring commandLine = dv::quoteArgument(wide(program));
  for (const std::string& a : args) commandLine += L" " + dv::quoteArgument(wide(a));

  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  makePipe(inRead, inWrite, true);
  makePipe(outRead, outWrite, false);
  makePipe(errRead, errWrite, false);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.h;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = errWrite.h;
  PROCESS_INFORMATION info{};
  const std::wstring dir = options.workingDirectory ? wide(*options.workingDirectory) : L"";
  if (CreateProcessW(wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                     dir.empty() ? nullptr : dir.c_str(), &startup, &info) == 0) {
    // A program that cannot be started is no exception here: the caller gets status -1 and empty
    // output.
    return Run{};
  }
  Handle process{info.hProcess};
  Handle thread{info.hThread};
  // The parent must drop its copies of the child's ends: with a write end still open here, drain
  // would never return.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();

  Run run;
  // Both outputs are drained while the input is written. Otherwise a child blocked on a full
  // output pipe would stop reading, and both processes would wait forever.
  std::thread outReader(drain, outRead.h, std::ref(run.out));
  std::thread errReader(drain, errRead.h, std::ref(run.err));
  std::string_view input = options.stdinData;
  while (!input.empty()) {
    DWORD n = 0;
    if (WriteFile(inWrite.h, input.data(), static_cast<DWORD>(input.size()), &n, nullptr) == 0) {
      // The write fails once the child has closed its input; the rest is dropped and the run goes
      // on.
      break;
    }
    input.remove_prefix(n);
  }
  // This tells the child its input has ended. It must come before the joins, as a child that reads
  // to the end would not exit until then.
  inWrite.reset();
  outReader.join();
  errReader.join();
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 0;
  // The unsigned exit code is kept as an int, so an access violation, 0xC0000005, shows as
  // -1073741819.
  run.status = GetExitCodeProcess(process.h, &code) != 0 ? static_cast<int>(code) : -1;
  return run;
}

// dv.exe is built beside the test binary.
Run runDv(const std::vector<std::string>& args, const RunOptions& options) {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  const std::filesystem::path dir = std::filesystem::path(std::wstring(self, n)).parent_path();
  return runProgram(narrow((dir / L"dv.exe").wstring()), args, options);
}

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) throw std::runtime_error("GetTempPathW");
  // CreateDirectoryW fails on a name that exists, so success means the directory is new. Six
  // random bytes give twelve hex digits, and a failed attempt draws another name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "dvtest-" + dv::hexLower(dv::randomBytes(6));
    const std::wstring candidate = std::wstring(base, n) + wide(name);
    if (CreateDirectoryW(candidate.c_str(), nullptr) != 0) {
      path_ = narrow(candidate);
      return;
    }
  }
  throw std::runtime_error("CreateDirectoryW");
}

// The error code overload keeps a file that cannot be deleted from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(wide(path_)), ec);
}

// A file that cannot be opened reads as an empty string, with no error.
std::string readFile(const std::string& path) {
  std::ifstream f(std::filesystem::path(wide(path)), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Windows has no permission bits: `mode` is not used.
void writeFile(const std::string& path, const std::string& data, int) {
  std::ofstream f(std::filesystem::path(wide(path)), std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("open " + path);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("write " + path);
}

void setModifiedTime(const std::string& path, std::int64_t nanoseconds) {
  // The backup flag lets the call open directories as well as files.
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + path);
  // FILETIME counts 100-nanosecond intervals since 1601-01-01.
  const std::uint64_t ticks = static_cast<std::uint64_t>(nanoseconds / 100 + 116444736000000000LL);
  // The tick count is split into two 32-bit halves. Zero nanoseconds gives 116444736000000000, the
  // start of 1970, and 150 gives one tick more.
  FILETIME modified{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The null arguments leave the creation and access times as they were.
  const BOOL ok = SetFileTime(h, nullptr, nullptr, &modified);
  CloseHandle(h);
  if (ok == 0) throw std::runtime_error("SetFileTime " + path);
}

const char* const kConfigHomeVariable = "APPDATA";

std::vector<std::string> sealingStateFiles() {
  return {};
}

// Wine's ntdll exports this function and Windows' own does not.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace dvtest
