#include "sink_files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sink_factory.h"

namespace board {

std::string make_directories(const std::string &path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, at);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return dir + ": " + strerror(errno);
  }
  return "";
}

int open_sink_file(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    // The open reports a directory that could not be made.
    make_directories(path);
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // A blocking open of a pipe would wait for its reader past any signal; this one
  // fails at once without a reader and is tried again, so the switch still works.
  const timespec pause{0, 10 * 1000 * 1000};
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Frames are then written whole, waiting for the reader.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    if (switch_off_requested()) throw SwitchedOff();
    nanosleep(&pause, nullptr);
  }
}

int write_fully(int fd, const uint8_t *data, std::size_t size) {
  // SIGPIPE is blocked on this thread only while it writes: the program's own console
  // keeps the usual end when its reader goes.
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  int error = 0;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  if (error == EPIPE) {
    // The signal the write raised for this thread is taken, not left pending.
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return error;
}

int write_whole(int fd, const uint8_t *data, std::size_t size, uint64_t &whole) {
  const int error = write_fully(fd, data, size);
  if (!error) {
    whole += size;
    return 0;
  }
  // A pipe or a device has nothing to take off: ftruncate refuses them.
  const int cut = ftruncate(fd, static_cast<off_t>(whole));
  (void)cut;
  return error;
}

std::string write_failure(const std::string &where, int error) {
  if (error == EPIPE) return "the reader of " + where + " went away";
  return where + ": write failed: " + strerror(error);
}

}  // namespace board
