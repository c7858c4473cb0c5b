// A build without the vision library's GUI module: its settings refuse `window`, so
// neither function is reached from them.
#include "sink_kinds.h"
#include "settings.h"

namespace board {

std::string window_unavailable() { return "windows are not in this build"; }

std::unique_ptr<FrameSink> open_window_sink(const char *variable, SinkContent) {
  throw ConfigError(not_in_this_build(std::string(variable) + "=window", "windows"));
}

}  // namespace board
