// The program's console when it goes to a file: what the terminal is told of it when
// the program fails, since its message is only in the file.
#ifndef BOARD_SRC_CONSOLE_FILE_H
#define BOARD_SRC_CONSOLE_FILE_H

#include <string>

namespace board {

// The last line of `path` that holds anything but line ends, without them; "" when none.
std::string last_console_line(const std::string &path);

// The board's line on stderr for a program that ended by itself with `status` (not 0),
// its console in the file `path`: the status and the console's last line.
std::string console_failure_line(const char *program, int status, const std::string &path);

}  // namespace board

#endif
