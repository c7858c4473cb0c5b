// The one runner of whole processes behind every row that times a program.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "board_bench.h"

namespace boardbench {

cpu_set_t g_given_cores;

std::string temp_dir() {
  char dir_template[] = "/tmp/board-bench-XXXXXX";
  return mkdtemp(dir_template) ? dir_template : "/tmp";
}

void remove_dir(const std::string &dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// One run of emptycam on the calling core with the BOARD_* settings `env`: seconds from
// the start of the process to "Parking started", of which from its banner on (the
// shell's bring-up; before the banner the process loads its libraries and the board
// powers on), from there to the power-off (its frame loop), and the page faults it took.

// `terminal`: the console is a terminal, so that each line arrives when it is printed
// (into a pipe the program's output comes in blocks).
EmptyRun run_emptycam(const Env &env, bool terminal) {
  const std::string program = std::string(FIXTURE_DIR) + "/emptycam";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  int out[2];
  if (terminal) {
    out[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (out[0] < 0 || grantpt(out[0]) != 0 || unlockpt(out[0]) != 0) return {};
    out[1] = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
    termios raw;
    if (out[1] < 0 || tcgetattr(out[1], &raw) != 0) return {};
    cfmakeraw(&raw);
    tcsetattr(out[1], TCSANOW, &raw);
  } else if (pipe(out) != 0) {
    return {};
  }
  const auto forked = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    sched_setaffinity(0, sizeof one, &one);
    dup2(out[1], 1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(out[0]);
    for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string console;
  char buf[65536];
  auto parked_at = forked, banner_at = forked;
  bool parked = false;
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    if (console.empty()) banner_at = std::chrono::steady_clock::now();
    if (!parked) {
      console.append(buf, static_cast<size_t>(n));
      if (console.find("Parking started") != std::string::npos) {
        parked = true;
        parked_at = std::chrono::steady_clock::now();
      }
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage = {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  EmptyRun run;
  run.ok = parked && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.started = std::chrono::duration<double>(parked_at - forked).count();
  run.bring_up = std::chrono::duration<double>(parked_at - banner_at).count();
  run.loop = std::chrono::duration<double>(end - parked_at).count();
  run.minor_faults = usage.ru_minflt;
  return run;
}

bool emptycam_built() { return access((std::string(FIXTURE_DIR) + "/emptycam").c_str(), X_OK) == 0; }

double cpu_seconds(const rusage &usage) {
  const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Frames the display showed, from the power-off line's "<n> displayed".
long displayed_frames(const std::string &err) {
  const size_t at = err.find(" displayed;");
  if (at == std::string::npos) return 0;
  size_t start = at;
  while (start > 0 && isdigit(static_cast<unsigned char>(err[start - 1]))) start--;
  return atol(err.c_str() + start);
}

// Runs `program` with `env` on the benchmark's own cores and times the whole process.
ProgramRun run_program(const std::string &program, const Env &env) {
  ProgramRun run;
  const std::string path =
      program.find('/') == std::string::npos ? std::string(PROGRAM_DIR) + "/" + program : program;
  if (access(path.c_str(), X_OK) != 0) return run;
  char err_template[] = "/tmp/board-bench-err-XXXXXX";
  const int err_fd = mkstemp(err_template);
  int out[2];
  if (err_fd < 0 || pipe(out) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err_fd, 2);
    close(out[0]);
    for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.minor_faults = usage.ru_minflt;
  run.cpu_seconds = cpu_seconds(usage);
  lseek(err_fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(err_fd, buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<size_t>(n));
  close(err_fd);
  unlink(err_template);
  run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.ok = run.out.find("Parking started") != std::string::npos && run.exited;
  return run;
}

}  // namespace boardbench
