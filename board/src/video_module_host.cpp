// In the video module, the program's functions it calls are the ones the program gave it.
#include "progress_line.h"
#include "settings.h"
#include "sink_files.h"
#include "video_module.h"

namespace board {

void stderr_line(const std::string &line) { video_host.stderr_line(line); }
int open_sink_file(const std::string &path) { return sink_files.open_sink_file(path); }
int write_fully(int fd, const uint8_t *data, std::size_t size) {
  return sink_files.write_fully(fd, data, size);
}
std::string write_failure(const std::string &where, int error) {
  return sink_files.write_failure(where, error);
}
bool ends_with(const std::string &s, const char *suffix) { return video_host.ends_with(s, suffix); }

}  // namespace board
