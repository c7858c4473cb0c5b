#include "console_file.h"

#include <fstream>

namespace board {

std::string last_console_line(const std::string &path) {
  // A failure's message is among the console's last lines; the tail is enough.
  constexpr std::streamoff kTail = 4096;
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return "";
  const std::streamoff size = f.tellg();
  const std::streamoff from = size > kTail ? size - kTail : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  f.seekg(from);
  f.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // The board's consoles end their lines with "\n\r" as often as with "\r\n".
  size_t end = tail.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const size_t start = tail.find_last_of("\r\n", end);
  return tail.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string console_failure_line(const char *program, int status, const std::string &path) {
  const std::string last = last_console_line(path);
  return "board: " + std::string(program) + " ended with status " + std::to_string(status) +
         (last.empty() ? "; its console, " + path + ", is empty"
                       : "; the last line of its console, " + path + ": " + last) +
         "\n";
}

}  // namespace board
