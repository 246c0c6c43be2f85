#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"

namespace dvtest {

namespace {

// The argument and environment vectors of execve, prepared before the fork; PATH gets a plain
// default when the caller gives none.
struct Exec {
  Exec(const std::string& program, const std::vector<std::string>& args,
       std::map<std::string, std::string> env) {
    if (!env.count("PATH")) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
  }
  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;

  std::vector<std::string> envStrings, argStrings;
  std::vector<char*> envp, argv;
};

}  // namespace

namespace {

// A started child and the parent's ends of its pipes.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts `program` with its standard streams on fresh pipes. With a `gate` (the read end of a
// pipe), the child waits until every write end of that pipe is closed before it runs the
// program, so that the caller can let several children go at the same moment. Every pipe is
// close-on-exec, so that no child keeps another's pipe open.
Child start(const std::string& program, const std::vector<std::string>& args,
            const RunOptions& options, int gate = -1, int gateWriter = -1) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  Exec exec(program, args, options.env);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (gateWriter >= 0) close(gateWriter);
    if (gate >= 0) {
      char c;
      while (read(gate, &c, 1) < 0 && errno == EINTR) {
      }
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (options.workingDirectory && chdir(options.workingDirectory->c_str()) != 0) _exit(127);
    execve(program.c_str(), exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

// Feeds the child `input`, collects what it writes and waits for it to end.
Run finish(Child child, const std::string& input) {
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  if (input.empty()) {
    close(child.in);
    child.in = -1;
  }
  Run run;
  pollfd fds[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {child.in, POLLOUT, 0}};
  int open = 2;
  while (open > 0 || child.in >= 0) {
    fds[2].fd = child.in;
    if (poll(fds, 3, -1) < 0) continue;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    if (child.in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(child.in, input.data() + written, input.size() - written);
      if (n <= 0 || (written += static_cast<std::size_t>(n)) == input.size()) {
        close(child.in);
        child.in = -1;
      }
    }
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options) {
  return finish(start(program, args, options), options.stdinData);
}

Run runInTerminal(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& envIn, const std::string& waitFor,
                  const std::string& typed) {
  Exec exec(program, args, envIn);

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    struct termios t;
    if (tcgetattr(0, &t) == 0) {
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // keep what is typed out of the transcript
      tcsetattr(0, TCSANOW, &t);
    }
    execve(program.c_str(), exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  Run run;
  bool sent = false;
  auto send = [&] {
    if (!sent && (waitFor.empty() || run.out.find(waitFor) != std::string::npos)) {
      sent = true;
      if (!typed.empty() && write(master, typed.data(), typed.size()) < 0) {
        throw std::runtime_error("write to terminal");
      }
    }
  };
  send();
  char buf[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 30000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    run.out.append(buf, static_cast<std::size_t>(n));
    send();
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The terminal turns line feeds into CR LF; give the text back as the program wrote it.
  std::string plain;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\r' && i + 1 < run.out.size() && run.out[i + 1] == '\n') continue;
    plain += run.out[i];
  }
  run.out = plain;
  return run;
}

std::vector<Run> runTogether(int count, const std::string& program,
                             const std::vector<std::string>& args, const RunOptions& options) {
  // Every child is forked first and waits at the gate; closing its last write end starts them
  // all at once, so the race is between the programs and not between the forks.
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<Child> children;
  try {
    for (int i = 0; i < count; ++i)
      children.push_back(start(program, args, options, gate[0], gate[1]));
  } catch (...) {
    close(gate[1]);
    close(gate[0]);
    for (Child& c : children) finish(c, "");
    throw;
  }
  close(gate[1]);
  close(gate[0]);
  std::vector<Run> runs(children.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < children.size(); ++i) {
    threads.emplace_back([&, i] { runs[i] = finish(children[i], options.stdinData); });
  }
  for (std::thread& t : threads) t.join();
  return runs;
}

Run runDv(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(DV_BINARY, args, options);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dvtest-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Forked::Forked(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  pid_ = pid;
}

Forked::~Forked() {
  if (pid_ > 0) wait();
}

int Forked::wait() {
  int status = 0;
  if (pid_ <= 0 || waitpid(static_cast<pid_t>(pid_), &status, 0) < 0) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Forked::terminate() {
  if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGTERM);
}

void Forked::kill() {
  signal(SIGKILL);
}

void Forked::signal(int sig) {
  if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), sig);
}

void setModifiedTime(const std::string& path, std::int64_t nanoseconds) {
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& data, int mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw std::runtime_error("open " + path);
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    throw std::runtime_error("write " + path);
  }
  fchmod(fd, static_cast<mode_t>(mode));
  close(fd);
}

const char* const kConfigHomeVariable = "XDG_CONFIG_HOME";

std::vector<std::string> sealingStateFiles() {
  return {"protection-key.bin"};
}

bool underWine() {
  return false;
}

}  // namespace dvtest
