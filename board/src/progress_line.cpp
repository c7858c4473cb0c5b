#include "progress_line.h"

#include <errno.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

#include "console_relay.h"

namespace board {
namespace {

// Camera frames come in on the model's threads, warnings from the decoder's.
std::mutex g_line_mutex;

}  // namespace

std::string progress_text(uint64_t frame, uint64_t of, double per_second, bool brief) {
  char text[160];
  int n = snprintf(text, sizeof text, brief ? "%llu" : "camera frame %llu",
                   static_cast<unsigned long long>(frame));
  if (of > 0)
    n += snprintf(text + n, sizeof text - n, brief ? "/%llu" : " of %llu",
                  static_cast<unsigned long long>(of));
  if (per_second > 0) {
    n += snprintf(text + n, sizeof text - n, brief ? ", %.1f fps" : ", %.1f frames/s", per_second);
    if (of > frame) {
      const auto left =
          static_cast<unsigned long long>(std::ceil(static_cast<double>(of - frame) / per_second));
      snprintf(text + n, sizeof text - n, ", %llu:%02llu left", left / 60, left % 60);
    }
  }
  return text;
}

bool ProgressLine::frame(uint64_t frame, uint64_t of, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  if (!enabled_) return false;
  if (!started_) {
    started_ = true;
    first_ = now;
    first_frame_ = frame;
  } else if (now - drawn_ < kInterval) {
    return false;
  }
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - first_).count();
  const double rate = seconds > 0 ? static_cast<double>(frame - first_frame_) / seconds : 0;
  // An estimated length may fall short of the frames there are.
  const uint64_t count = of > 0 && of < frame ? frame : of;
  text_ = "board: " + progress_text(frame, count, rate);
  brief_ = "board: " + progress_text(frame, count, rate, true);
  // Over a console line the program has not ended yet, it waits for the line's end.
  if (!console_at_line_start_) return false;
  draw_locked();
  return true;
}

void ProgressLine::draw_locked() {
  // Within the terminal's width, less the last column, where a terminal waits to wrap:
  // brief when the whole text is wider, and cut when even that is.
  std::string shown = text_;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && shown.size() >= size.ws_col) {
    shown = brief_;
    if (shown.size() >= size.ws_col) shown.resize(size.ws_col - 1u);
  }
  // Carriage return, the text, then erase to the end of the line: the new text covers the old.
  fprintf(stderr, "\r%s\033[K", shown.c_str());
  fflush(stderr);
  shown_ = true;
}

void ProgressLine::relay_console() {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  if (!enabled_ || relay_ || !ConsoleRelay::stdout_shares_the_terminal()) return;
  relay_ = std::make_unique<ConsoleRelay>(
      [this](const char *data, std::size_t size, int terminal) { console(data, size, terminal); });
}

void ProgressLine::console(const char *data, std::size_t size, int terminal) {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  clear_locked();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(terminal, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a terminal gone: the program's console is lost with it
    done += static_cast<std::size_t>(n);
  }
  // A line ends with a line feed; the board's consoles often add a carriage return.
  std::size_t end = size;
  while (end > 0 && data[end - 1] == '\r') end--;
  if (end > 0) console_at_line_start_ = data[end - 1] == '\n';
  if (console_at_line_start_ && !text_.empty()) draw_locked();
}

void ProgressLine::finish() {
  fflush(stdout);
  // Not under the lock: the relay's last pieces take it.
  if (relay_) relay_->stop();
  clear();
}

void ProgressLine::clear() {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  clear_locked();
}

void ProgressLine::clear_locked() {
  if (!shown_) return;
  fputs("\r\033[K", stderr);
  shown_ = false;
}

ProgressLine &progress_line() {
  static ProgressLine *line = new ProgressLine;
  return *line;
}

void stderr_line(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  progress_line().clear_locked();
  fputs(line.c_str(), stderr);
}

}  // namespace board
