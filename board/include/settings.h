// The board model's settings, read from the BOARD_* environment before main runs.
#ifndef BOARD_SRC_SETTINGS_H
#define BOARD_SRC_SETTINGS_H

#include <stdexcept>
#include <string>

#include "board_faults.h"

namespace board {

// A setting the board cannot run with; the message names the variable and the value.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ClockMode { lockstep, realtime };

// What the camera sees of a clip under the realtime clock: each clip frame for its own
// duration, as a camera filming a screen that plays it would (clip), or one clip frame
// per camera frame (camera).
enum class Pace { clip, camera };

// What the end of the camera's source (or of BOARD_FRAMES) does: the board switches off
// (exit), the clock stands on the last picture until the viewer is closed (hold), or the
// camera starts the clip again (loop).
enum class AtEnd { exit, hold, loop };

enum class SinkKind { none, raw, video, png_directory, window, jsonl, csv, http };

// Where an HTTP sink serves its stream: http://HOST:PORT/PATH.
struct HttpAddress {
  std::string host;  // as given, without the brackets of an IPv6 address
  int port = 0;      // 0: any free port
  std::string path;  // from its '/'
};

// What the H.264 encoder of an .mp4 or .mkv sink is asked for. Measured on the clips the
// board plays, on two cores: the fastest preset encodes several times faster than the
// next and stays above 42 dB at the encoder's own default quality; its files are larger.
struct H264Setting {
  int crf = 23;  // constant rate factor, 0 (lossless) to 51 (smallest)
  std::string preset = "ultrafast";
};

struct SinkSetting {
  SinkKind kind = SinkKind::none;
  std::string path;  // as given
  H264Setting h264;
};

// The parts of an HTTP sink's http://HOST:PORT/PATH; `what` names it in messages. Throws
// ConfigError.
HttpAddress http_address(const std::string &what, const std::string &url);

struct Settings {
  std::string camera = "synthetic";
  long frames = 0;  // 0: the source's own count
  SinkSetting hdmi;
  SinkSetting vmem;
  SinkSetting results;  // what the program found, per frame: jsonl or csv
  // Lockstep, but realtime when a window or live view watches and no clock is set: the
  // viewer then plays what the camera sees at its own pace, as a player would.
  ClockMode clock = ClockMode::lockstep;
  bool clock_for_viewer = false;  // realtime by that rule alone
  Pace pace = Pace::clip;         // realtime only; lockstep shows every clip frame once
  Fault fault = Fault::none;
  // Exit, but hold when a window watches and BOARD_FRAMES does not say when to end.
  AtEnd at_end = AtEnd::exit;
  std::string console;  // a file for the program's console (stdout); empty: left as it is
};

// One setting: its variable, the launcher's option for it, the check of its value, and
// what the launcher's help and the README's table say of it.
struct SettingEntry {
  const char *variable;       // BOARD_CAMERA
  const char *option;         // camera, for boardsim --camera
  const char *value_name;     // the value in the help: SRC
  const char *help;           // the help's lines, '\n' between them
  const char *default_value;  // as the README's table gives it
  // Checks `value` for its form and sets it in `s`; `what` is VARIABLE=value, for the
  // message. Throws ConfigError.
  void (*parse)(const std::string &what, const std::string &value, Settings &s);
};

struct SettingTable {
  const SettingEntry *first, *last;
  const SettingEntry *begin() const { return first; }
  const SettingEntry *end() const { return last; }
};

// Every setting, in the help's order.
SettingTable setting_table();

// The setting boardsim's option `option` sets (without its "--"); null for none.
const SettingEntry *setting_of_option(const std::string &option);

// Set by boardsim: the options it was given, by name ("camera crf"). The settings they
// set are named in messages as they were typed.
inline constexpr const char kLauncherOptions[] = "BOARD_OPTIONS";

// `message` with every setting that came from one of boardsim's options named as that
// option: BOARD_CRF=99 as --crf 99, BOARD_HDMI alone as --hdmi.
std::string in_launcher_words(std::string message);

// The lines that refuse a run for `message`: "board: ..." for a setting from the
// environment, and boardsim's own form, with its pointer to the help, for a run it
// launched.
std::string refusal(const std::string &message);

// What the camera takes, for the messages that refuse one.
inline constexpr const char kCameraSources[] = "synthetic, a .yuv file, a video or image file, /dev/videoN";

// Every BOARD_* variable, checked for its form and against each other (what a sink or
// camera path holds is checked when it is opened). Throws ConfigError.
Settings read_settings();

// What a build without the vision library's image, GUI and video-capture modules (the
// board's processor build) says of a setting that needs them, after the setting itself.
inline std::string not_in_this_build(const std::string &setting, const char *what) {
  return setting + ": " + what + " are not in this build (it has no image, window or V4L2 library)";
}

// Whether `s` ends with `suffix` (given in lower case), ignoring case: how file names
// pick their kind.
bool ends_with(const std::string &s, const char *suffix);

}  // namespace board

#endif
