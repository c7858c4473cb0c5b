#include "console_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board {

bool ConsoleRelay::stdout_shares_the_terminal() {
  struct stat out, err;
  return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
         fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

ConsoleRelay::ConsoleRelay(Written written) : written_(std::move(written)) {
  int console[2];
  if (pipe2(console, O_CLOEXEC) != 0) return;
  if (pipe2(wake_, O_CLOEXEC) != 0 || (terminal_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) < 0 ||
      dup2(console[1], STDOUT_FILENO) != STDOUT_FILENO) {
    // Without the pipe the console goes to the terminal as it is.
    for (int fd : {console[0], console[1], wake_[0], wake_[1], terminal_})
      if (fd >= 0) close(fd);
    terminal_ = wake_[0] = wake_[1] = -1;
    return;
  }
  close(console[1]);
  pipe_ = console[0];
  // A pipe would make the program's stdout fully buffered; a terminal's is by lines.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  thread_ = std::thread([this] { run(); });
}

void ConsoleRelay::run() {
  char data[4096];
  bool stopping = false;
  for (;;) {
    pollfd fds[2] = {{pipe_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (!stopping && poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      // What is in the pipe now is all there is to pass on: nothing writes into it since
      // stdout is the terminal again.
      stopping = true;
      fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) | O_NONBLOCK);
    }
    const ssize_t n = read(pipe_, data, sizeof data);
    if (n > 0) {
      written_(data, static_cast<std::size_t>(n), terminal_);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || stopping) return;
  }
}

void ConsoleRelay::stop() {
  if (!thread_.joinable()) return;
  fflush(stdout);
  dup2(terminal_, STDOUT_FILENO);
  const char wake = 1;
  while (write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  for (int fd : {pipe_, wake_[0], wake_[1], terminal_}) close(fd);
}

}  // namespace board
