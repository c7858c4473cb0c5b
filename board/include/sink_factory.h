// Sinks by their setting: checked before anything is created, then opened.
#ifndef BOARD_SINK_FACTORY_H
#define BOARD_SINK_FACTORY_H

#include <exception>
#include <memory>

#include "frame_sink.h"
#include "settings.h"

namespace board {

// Checks that the sink can be opened without creating, opening or truncating anything,
// so a refused run leaves every existing file as it was; `variable` names the setting
// in messages. Throws ConfigError. A window is tried here (in a child process, so call
// it before any thread starts).
void check_sink(const char *variable, const SinkSetting &setting);

// Opens the sink, creating or truncating its file or directory, after check_sink; null
// for SinkKind::none. Throws ConfigError when it cannot be written after all, and
// SwitchedOff when the board is switched off while a pipe waits for its reader.
std::unique_ptr<FrameSink> open_sink(const char *variable, const SinkSetting &setting, SinkContent content);

class SwitchedOff : public std::exception {};

}  // namespace board

#endif
