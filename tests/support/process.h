// Runs the real dv binary (or another program) as a child process for whole-program tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dvtest {

struct Run {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// The error envelope the program writes on standard error for a failure with `message`.
inline std::string envelope(const std::string& message) {
  return "{\n  \"error\": {\n    \"code\": \"CLI_ERROR\",\n    \"message\": \"" + message +
         "\"\n  }\n}\n";
}

struct RunOptions {
  std::string stdinData;
  // Environment of the child: exactly these variables (plus PATH, and on Windows SystemRoot,
  // when not given).
  std::map<std::string, std::string> env;
  std::optional<std::string> workingDirectory;
};

inline RunOptions withEnv(std::map<std::string, std::string> env, std::string stdinData = "") {
  RunOptions o;
  o.env = std::move(env);
  o.stdinData = std::move(stdinData);
  return o;
}

// Runs `program` with `args` and waits for it.
Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options = {});

// Runs `program` on a new pseudo-terminal (standard input, output and error all on it). Once
// the terminal has shown `waitFor` (or at once when it is empty), `typed` is written to it; the
// run ends when the program ends. `out` holds everything the terminal showed.
Run runInTerminal(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& waitFor,
                  const std::string& typed);

// Runs `count` copies of `program` at once (each as runProgram would) and returns their runs.
std::vector<Run> runTogether(int count, const std::string& program,
                             const std::vector<std::string>& args, const RunOptions& options);

// Runs the dv binary of this build.
Run runDv(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh empty directory under the system's temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `body` in a forked copy of this test process; its result becomes the child's exit status.
// POSIX only (Windows has no fork): tests that use it live in *_posix_test.cpp files.
class Forked {
 public:
  explicit Forked(const std::function<int()>& body);
  ~Forked();
  Forked(const Forked&) = delete;
  Forked& operator=(const Forked&) = delete;
  // Waits for the child; its exit status, or -1 when it did not exit normally.
  int wait();
  // Asks the child to end (SIGTERM on POSIX).
  void terminate();
  // Ends the child at once, giving it no chance to clean up (SIGKILL on POSIX).
  void kill();
  // Sends the child the signal `sig`.
  void signal(int sig);

 private:
  long pid_ = -1;
};

// Sets the modification time of `path`, in nanoseconds since the Unix epoch.
void setModifiedTime(const std::string& path, std::int64_t nanoseconds);

std::string readFile(const std::string& path);
// `mode` sets the permission bits where the platform has them; Windows ignores it.
void writeFile(const std::string& path, const std::string& data, int mode = 0600);

// The environment variable whose directory holds the state directory ("Dravon/cli" below it):
// XDG_CONFIG_HOME on POSIX, APPDATA on Windows.
extern const char* const kConfigHomeVariable;

// The files the sealing service keeps in the state directory: the key file on POSIX, none on
// Windows (where the system keeps the user's keys).
std::vector<std::string> sealingStateFiles();

// True when the Windows test binary runs under Wine. Wine keeps no access lists on its files:
// each file reports an allow entry for Everyone, and setting a list changes only the Unix
// permission bits, so no file passes the private-file check there, and nothing that writes or
// reads a private file can succeed. Tests that need private files skip under Wine with
// `kWineHasNoAccessLists`; the access decision itself is tested over security descriptors.
bool underWine();
inline constexpr const char* kWineHasNoAccessLists =
    "Wine keeps no file access lists (every file grants read access to Everyone), so private "
    "files cannot be made or read";

}  // namespace dvtest
