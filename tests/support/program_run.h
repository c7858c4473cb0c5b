// Running the real program binaries on the board model from tests, and reading what
// their sinks wrote.
#ifndef TESTS_SUPPORT_PROGRAM_RUN_H
#define TESTS_SUPPORT_PROGRAM_RUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace testsupport {

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct ProgramResult {
  int status = -1;         // exit status, or 128 + signal number
  bool timed_out = false;  // killed after the time limit
  std::string out;         // the program's console (stdout)
  std::string err;         // stderr: the board model's and the runtime's messages
};

constexpr bool sanitized_build() {
#ifdef SANITIZED_BUILD
  return true;
#else
  return false;
#endif
}

// A program of this build by name: a test fixture ("emptycam") from FIXTURE_DIR, any
// other ("movecam") from PROGRAM_DIR; or any path containing a '/'.
inline std::string program_path(const std::string &program) {
  if (program.find('/') != std::string::npos) return program;
#ifdef FIXTURE_DIR
  const std::string fixture = std::string(FIXTURE_DIR) + "/" + program;
  if (access(fixture.c_str(), X_OK) == 0) return fixture;
#endif
  return std::string(PROGRAM_DIR) + "/" + program;
}

// The command line that starts `path` with `args`. A program of this build for another
// processor (the board's, under CMAKE_CROSSCOMPILING_EMULATOR) is started by the
// emulator, since no kernel handler runs it; any other, the host build's among them,
// directly.
inline std::vector<std::string> program_command(const std::string &path,
                                                const std::vector<std::string> &args = {}) {
  std::vector<std::string> command;
#ifdef PROGRAM_EMULATOR
  const std::string build = std::string(PROGRAM_DIR).substr(0, std::string(PROGRAM_DIR).rfind('/') + 1);
  if (path.rfind(build, 0) == 0) {
    std::istringstream words(PROGRAM_EMULATOR);
    for (std::string w; words >> w;) command.push_back(w);
  }
#endif
  command.push_back(path);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The caller's environment minus every BOARD_* variable and those `env` sets, plus `env`.
inline std::vector<std::string> program_environment(const EnvList &env) {
  std::vector<std::string> env_strings;
  for (char **e = environ; *e; e++) {
    bool replaced = strncmp(*e, "BOARD_", 6) == 0;
    for (const auto &kv : env)
      replaced =
          replaced || (strncmp(*e, kv.first.c_str(), kv.first.size()) == 0 && (*e)[kv.first.size()] == '=');
    if (!replaced) env_strings.emplace_back(*e);
  }
  for (const auto &kv : env) env_strings.push_back(kv.first + "=" + kv.second);
  return env_strings;
}

inline std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> p;
  for (auto &s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts `program` as run_program does, with stdout and stderr into the files `out` and
// `err`; the caller waits for it (waitpid).
inline pid_t start_program(const std::string &program, const EnvList &env, const std::string &out,
                           const std::string &err) {
  std::vector<std::string> env_strings = program_environment(env);
  const std::string path = program_path(program);
  std::vector<std::string> arg_strings = program_command(path);
  std::vector<char *> envp = pointers(env_strings), argv = pointers(arg_strings);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Never outlives the test, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    execve(argv[0], argv.data(), envp.data());
    fprintf(stderr, "cannot run %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
  }
  return pid;
}

// Waits for a program started by start_program to end, for at most `timeout_seconds`;
// one that has not ended by then is killed. Its exit status (128 + signal number when a
// signal ended it), or -1 when it had to be killed.
inline int wait_for_exit(pid_t pid, double timeout_seconds) {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int wstatus = 0;
    const pid_t r = waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (r < 0) return -1;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) * 1e-9 > timeout_seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return -1;
    }
    usleep(20000);
  }
}

// Polls `done` every 20 ms for at most `timeout_seconds`; whether it came true.
template <typename Condition>
bool wait_until(Condition done, double timeout_seconds) {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (!done()) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) * 1e-9 > timeout_seconds) return false;
    usleep(20000);
  }
  return true;
}

// Bytes in the file at `path` now; 0 when there is none.
inline long long file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Runs `program` with `args` in program_environment(env); stdin is /dev/null. Kills it
// after `timeout_seconds`.
inline ProgramResult run_program(const std::string &program, const EnvList &env, int timeout_seconds = 600,
                                 const std::vector<std::string> &args = {}) {
  std::vector<std::string> env_strings = program_environment(env);
  std::vector<char *> envp = pointers(env_strings);

  const std::string path = program_path(program);
  std::vector<std::string> arg_strings = program_command(path, args);
  std::vector<char *> argv = pointers(arg_strings);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Never outlives the test: ctest's timeout kills the test, not its child.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    execve(argv[0], argv.data(), envp.data());
    fprintf(stderr, "cannot run %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  ProgramResult result;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > timeout_seconds) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (poll(fds, 2, 1000) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      }
    }
  }
  for (auto &f : fds)
    if (f.fd >= 0) close(f.fd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// Removes `path` and everything below it; a path that is not there is no error.
inline void remove_tree(const std::string &path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A fresh directory under the system's temporary directory, removed with everything in
// it when the test's process exits (a test that removes it earlier may), so that runs
// of the suites do not fill the disk. Only the process that made it removes it: a forked
// child that exits leaves it to its parent.
inline std::string make_temp_dir(const std::string &tag = "test") {
  std::string templ =
      (getenv("TMPDIR") ? std::string(getenv("TMPDIR")) : std::string("/tmp")) + "/" + tag + "-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  struct Made {
    pid_t owner = getpid();
    std::vector<std::string> dirs;
  };
  static Made *made = [] {
    auto *m = new Made;  // outlives every static destructor that may still make a directory
    atexit([] {
      if (getpid() == made->owner)
        for (const std::string &dir : made->dirs) remove_tree(dir);
    });
    return m;
  }();
  made->dirs.push_back(templ);
  return templ;
}

inline std::vector<unsigned char> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Splits a raw sink file into frames of `frame_bytes`; a partial last frame throws.
inline std::vector<std::vector<unsigned char>> read_frames(const std::string &path, size_t frame_bytes) {
  const std::vector<unsigned char> all = read_file(path);
  if (all.size() % frame_bytes != 0)
    throw std::runtime_error(path + ": " + std::to_string(all.size()) +
                             " bytes is not a whole number of frames");
  std::vector<std::vector<unsigned char>> frames;
  for (size_t off = 0; off < all.size(); off += frame_bytes)
    frames.emplace_back(all.begin() + off, all.begin() + off + frame_bytes);
  return frames;
}

inline void write_frames(const std::string &path, const std::vector<std::vector<unsigned char>> &frames) {
  std::ofstream f(path, std::ios::binary);
  for (const auto &fr : frames)
    f.write(reinterpret_cast<const char *>(fr.data()), static_cast<std::streamsize>(fr.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Frame sizes of the raw sinks and sources.
constexpr size_t kYuvFrameBytes = 1280 * 1024 * 2;  // HDMI picture / camera frame, YUYV
constexpr size_t kGrayFrameBytes = 1280 * 720;      // video memory plane

}  // namespace testsupport

#endif
