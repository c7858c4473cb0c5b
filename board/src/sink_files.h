// The files under the board's sinks: made, opened (a pipe waits for its reader), written
// whole, and their failures in one line.
#ifndef BOARD_SRC_SINK_FILES_H
#define BOARD_SRC_SINK_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace board {

// Whether SIGINT or SIGTERM has asked the board to switch off (set by the board model).
bool switch_off_requested();

// As `mkdir -p`: every directory `path` names before its last '/' that is missing is
// created. "" or the first that could not be, with why.
std::string make_directories(const std::string &path);

// Opens a sink's file for writing, created or truncated, its missing directories
// created first. A pipe waits for its reader
// until the board is switched off (then throws SwitchedOff). -1 and errno on failure.
int open_sink_file(const std::string &path);

// Writes all of `data`, going on after a short write. A pipe whose reader has gone gives
// EPIPE instead of the signal that would end the program. 0, or the errno of the failure.
int write_fully(int fd, const uint8_t *data, std::size_t size);

// Writes one whole record (a frame, a line) at the end of a file whose first `whole`
// bytes are whole records, as write_fully does, and adds it to `whole`. One cut short
// (a full disk) is taken off again, so the file ends with the last whole record.
int write_whole(int fd, const uint8_t *data, std::size_t size, uint64_t &whole);

// The one line about a failed write to the sink `where` (BOARD_X=path).
std::string write_failure(const std::string &where, int error);

}  // namespace board

#endif
