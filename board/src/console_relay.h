// The program's console on the terminal that shows the progress line too. The program
// writes into a pipe, and a thread of the board passes each piece on to the terminal,
// so that the progress line can step aside for it and be drawn again below it.
#ifndef BOARD_SRC_CONSOLE_RELAY_H
#define BOARD_SRC_CONSOLE_RELAY_H

#include <cstddef>
#include <functional>
#include <thread>

namespace board {

class ConsoleRelay {
 public:
  // Called on the relay's thread with each piece the program wrote, and the terminal.
  using Written = std::function<void(const char *data, std::size_t size, int terminal)>;

  // Whether stdout and stderr are one terminal.
  static bool stdout_shares_the_terminal();

  // Puts the pipe in place of stdout, before the program has written anything.
  explicit ConsoleRelay(Written written);
  ~ConsoleRelay() { stop(); }
  ConsoleRelay(const ConsoleRelay &) = delete;
  ConsoleRelay &operator=(const ConsoleRelay &) = delete;

  // Whether the pipe is in place.
  bool running() const { return thread_.joinable(); }
  // What the program has written reaches the terminal, and stdout is the terminal again.
  void stop();

 private:
  void run();

  Written written_;
  int terminal_ = -1, pipe_ = -1, wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace board

#endif
