// A disk that fills under a running program, made exactly and with no privileges: the
// program is stopped while its file holds whole records, its file size limit is set a
// part of a record past the file's end, and it goes on. Its next write to the file is cut
// short there, as on a full disk, and the write that would continue it fails (EFBIG:
// SIGXFSZ is ignored from its start, so the limit does not end it).
#ifndef TESTS_SUPPORT_FILE_SIZE_LIMIT_H
#define TESTS_SUPPORT_FILE_SIZE_LIMIT_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>

#include "program_run.h"

namespace testsupport {

struct LimitedRun {
  int status = -1;           // as wait_for_exit gives it
  long long file_bytes = 0;  // what `path` held when the limit was set
};

// Runs `program` (one that runs on) until `path` holds at least `ready_bytes`, then limits
// its files to `part` bytes past that; stdout and stderr go to `out` and `err`. Waits at
// most `timeout_seconds` for each step.
inline LimitedRun run_into_file_size_limit(const std::string &program, const EnvList &env,
                                           const std::string &path, long long ready_bytes, long long part,
                                           const std::string &out, const std::string &err,
                                           double timeout_seconds = 120) {
  LimitedRun run;
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  const pid_t pid = start_program(program, env, out, err);
  sigaction(SIGXFSZ, &saved, nullptr);
  if (!wait_until([&] { return file_size(path) >= ready_bytes; }, timeout_seconds)) {
    wait_for_exit(pid, 0);
    return run;
  }
  int stopped = 0;
  kill(pid, SIGSTOP);
  if (waitpid(pid, &stopped, WUNTRACED) != pid || !WIFSTOPPED(stopped)) {
    wait_for_exit(pid, 0);
    return run;
  }
  run.file_bytes = file_size(path);
  const rlimit limit{static_cast<rlim_t>(run.file_bytes + part), static_cast<rlim_t>(run.file_bytes + part)};
  prlimit(pid, RLIMIT_FSIZE, &limit, nullptr);
  kill(pid, SIGCONT);
  run.status = wait_for_exit(pid, timeout_seconds);
  return run;
}

}  // namespace testsupport

#endif
