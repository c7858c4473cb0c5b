/*
 * Turns the BOARD_ environment variables into one Settings value, or throws a ConfigError that
 * says what would be accepted. kTable ties a variable to its launcher option, help texts and
 * parser. read_settings() refuses unknown and empty variables, runs the parsers in table order,
 * fills the defaults that depend on a viewer, and last has check_together() compare the settings
 * with each other. Messages name a setting as VARIABLE=value; refusal() and in_launcher_words()
 * search for exactly that form to reword a message for someone who typed options, so a new message
 * has to keep it.
 */
#include "settings.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>
#include <vector>

extern char **environ;

namespace board {
namespace {

// Ten digits long, which is why parse_frames() takes up to ten characters before it compares
// values.
constexpr long kMaxFrames = 1000000000L;
// libx264's presets, fastest first.
constexpr const char *kH264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Stricter than strtol() and atoi(), which would also take a sign, leading spaces or trailing
// text. Empty text is false.
bool all_digits(const std::string &text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every name, between commas.
template <typename Names, typename Name>
std::string listed(const Names &names, Name name) {
  std::string list;
  for (const auto &n : names) list += (list.empty() ? "" : ", ") + name(n);
  return list;
}

// "a or b" for two names, "one of a, b, c" for more.
template <typename Names, typename Name>
std::string choices(const Names &names, Name name) {
  if (std::size(names) == 2) return name(names[0]) + " or " + name(names[1]);
  return "one of " + listed(names, name);
}

// The entry of `names` that `value` names; refused as an unknown `kind` with every name.
template <typename Names, typename Name>
auto choose(const std::string &what, const std::string &value, const char *kind, const Names &names,
            Name name) {
  // The result points into `names`, so the array must outlive its use; the tables passed here are
  // static. The match is exact, upper and lower case included.
  for (const auto &n : names)
    if (value == name(n)) return &n;
  throw ConfigError(what + ": unknown " + kind + " (" + choices(names, name) + ")");
}

template <typename T>
struct Choice {
  const char *name;
  T value;
};
constexpr Choice<ClockMode> kClocks[] = {{"lockstep", ClockMode::lockstep},
                                         {"realtime", ClockMode::realtime}};
constexpr Choice<Pace> kPaces[] = {{"clip", Pace::clip}, {"camera", Pace::camera}};
constexpr Choice<AtEnd> kEnds[] = {{"exit", AtEnd::exit}, {"hold", AtEnd::hold}, {"loop", AtEnd::loop}};
// Generic, so it serves any table whose entries have a `name`, kFaults as well as the Choice
// tables.
const auto by_name = [](const auto &c) { return std::string(c.name); };

// A sink's kind by its form; `picture`: the displayed picture's, else the video memory's.
SinkSetting sink_setting(const std::string &what, const std::string &path, bool picture) {
  SinkSetting s;
  s.path = path;
  if (s.path == "window") {
    if (!BOARD_HOST_MEDIA) throw ConfigError(not_in_this_build(what, "windows"));
    s.kind = SinkKind::window;
  } else if (s.path.rfind("http://", 0) == 0) {
    s.kind = SinkKind::http;
    // Called for its checks alone; the parts are dropped and `path` keeps the whole URL.
    http_address(what, s.path);
  } else if (s.path.back() == '/') {
    if (!BOARD_HOST_MEDIA) throw ConfigError(not_in_this_build(what, "PNG directories"));
    s.kind = SinkKind::png_directory;
  } else if (ends_with(s.path, ".avi") || ends_with(s.path, ".mp4") || ends_with(s.path, ".mkv")) {
    s.kind = SinkKind::video;
  } else if (ends_with(s.path, ".yuv")) {
    if (!picture)
      throw ConfigError(what + ": the video memory is an 8-bit plane; its raw sink is a .gray file");
    s.kind = SinkKind::raw;
  } else if (ends_with(s.path, ".gray")) {
    if (picture)
      throw ConfigError(what + ": the displayed picture is YCbCr 4:2:2; its raw sink is a .yuv file");
    s.kind = SinkKind::raw;
  } else {
    throw ConfigError(
        what + ": unknown sink (use " + (picture ? "a .yuv" : "a .gray") +
        " file, an .avi, .mp4 or .mkv video, a directory ending in '/', 'window' or http://HOST:PORT/PATH)");
  }
  return s;
}

// The parsers of the table. A sink's H.264 setting is its own field, set by --crf and
// --preset whichever comes first.
void parse_camera(const std::string &, const std::string &v, Settings &s) { s.camera = v; }

void parse_frames(const std::string &what, const std::string &v, Settings &s) {
  // The length is tested before converting, so the number stays near the range, and malformed text
  // becomes -1 so that one range test refuses both.
  const long n = all_digits(v) && v.size() <= 10 ? strtol(v.c_str(), nullptr, 10) : -1;
  if (n < 1 || n > kMaxFrames)
    throw ConfigError(what + ": not a frame count (a whole number from 1 to " + std::to_string(kMaxFrames) +
                      ")");
  s.frames = n;
}

void parse_hdmi(const std::string &what, const std::string &v, Settings &s) {
  // sink_setting() returns a fresh SinkSetting, so assigning it would wipe a quality or preset
  // stored earlier; they are saved and put back.
  const H264Setting h264 = s.hdmi.h264;
  s.hdmi = sink_setting(what, v, true);
  s.hdmi.h264 = h264;
}

void parse_vmem(const std::string &what, const std::string &v, Settings &s) {
  const H264Setting h264 = s.vmem.h264;
  s.vmem = sink_setting(what, v, false);
  s.vmem.h264 = h264;
}

void parse_results(const std::string &what, const std::string &v, Settings &s) {
  s.results.path = v;
  if (ends_with(v, ".jsonl"))
    s.results.kind = SinkKind::jsonl;
  else if (ends_with(v, ".csv"))
    s.results.kind = SinkKind::csv;
  else
    throw ConfigError(what + ": unknown results file (use a .jsonl or a .csv file)");
}

void parse_clock(const std::string &what, const std::string &v, Settings &s) {
  s.clock = choose(what, v, "clock", kClocks, by_name)->value;
}

void parse_pace(const std::string &what, const std::string &v, Settings &s) {
  s.pace = choose(what, v, "pace", kPaces, by_name)->value;
}

void parse_at_end(const std::string &what, const std::string &v, Settings &s) {
  s.at_end = choose(what, v, "end", kEnds, by_name)->value;
}

void parse_fault(const std::string &what, const std::string &v, Settings &s) {
  s.fault = choose(what, v, "fault", kFaults, by_name)->fault;
}

void parse_console(const std::string &, const std::string &v, Settings &s) { s.console = v; }

void parse_crf(const std::string &what, const std::string &v, Settings &s) {
  // Two characters are enough for 51: "07" gives 7, "60" fails the range test and "051" is refused
  // for its length.
  const int crf = all_digits(v) && v.size() <= 2 ? atoi(v.c_str()) : -1;
  if (crf < 0 || crf > 51)
    throw ConfigError(what + ": not an H.264 quality (a whole number from 0, lossless, to 51)");
  // Stored for both sinks whatever their kind; check_together() refuses the setting when neither
  // is an H.264 file.
  s.hdmi.h264.crf = s.vmem.h264.crf = crf;
}

void parse_preset(const std::string &what, const std::string &v, Settings &s) {
  s.hdmi.h264.preset = s.vmem.h264.preset =
      *choose(what, v, "H.264 preset", kH264Presets, [](const char *p) { return std::string(p); });
}

// Words, between spaces.
std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> all;
  for (size_t from = 0; from < text.size();) {
    // At the last word find() gives npos, which min() turns into the text's end. A run of spaces
    // yields empty stretches that the next test skips: "a  b" gives "a" and "b".
    const size_t to = std::min(text.find(' ', from), text.size());
    if (to > from) all.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return all;
}

// Only checks the words, and leaves Settings alone: the variable is read again by
// in_launcher_words() to learn which settings were typed as options.
void parse_launcher_options(const std::string &what, const std::string &v, Settings &) {
  for (const std::string &w : words(v))
    if (!setting_of_option(w)) throw ConfigError(what + ": " + w + " is not an option of boardsim");
}

// Row order is parse order, so with several bad values the first row's is the one reported. The
// last row has a null option, which keeps it out of the option lookup and the list of known
// settings; code that walks the table must test `option` before using it.
constexpr SettingEntry kTable[] = {
    {"BOARD_CAMERA", "camera", "SRC", "what the camera sees (sources below)", "synthetic", parse_camera},
    {"BOARD_FRAMES", "frames", "N",
     "camera frames to deliver, then power off\n"
     "(a still gives 120, no end when shown in a window, where\n"
     "a clip's last picture stays too; a V4L2 device no end)",
     "whole file; 240 synthetic", parse_frames},
    {"BOARD_HDMI", "hdmi", "SINK", "where the displayed picture goes (sinks below)", "none", parse_hdmi},
    {"BOARD_VMEM", "vmem", "SINK", "where the video memory window goes (sinks below)", "none", parse_vmem},
    {"BOARD_RESULTS", "results", "FILE",
     "what the program found, per camera frame processed\n"
     "FILE.jsonl (one JSON object per line) or FILE.csv",
     "none", parse_results},
    {"BOARD_CLOCK", "clock", "MODE", "frame clock: lockstep or realtime (below)",
     "lockstep; realtime with a window or live view", parse_clock},
    {"BOARD_PACE", "pace", "PACE",
     "how a realtime camera sees a clip\n"
     "clip: each clip frame for its own duration, as filming a\n"
     "screen that plays it; camera: one clip frame per camera frame\n"
     "(a 30 fps clip plays twice as fast); realtime only",
     "clip", parse_pace},
    {"BOARD_AT_END", "at-end", "WHAT",
     "what the end of the camera's clip (or of --frames) does:\n"
     "exit switches the board off; hold keeps the last picture\n"
     "until the viewer is closed (a window or live view); loop\n"
     "starts the clip again",
     "exit; hold in a window without --frames", parse_at_end},
    {"BOARD_FAULT", "fault", "NAME", "make one bring-up step fail (faults below)", "none", parse_fault},
    {"BOARD_CONSOLE", "console", "FILE",
     "the program's console (stdout) goes to FILE\n"
     "created or truncated once every setting has passed",
     "stdout as given", parse_console},
    {"BOARD_CRF", "crf", "N",
     "H.264 quality of the .mp4 and .mkv sinks\n"
     "0 (lossless) to 51 (smallest files)",
     "23", parse_crf},
    {"BOARD_PRESET", "preset", "NAME",
     "H.264 encoder preset\n"
     "ultrafast (the fastest), superfast, veryfast, faster, fast,\n"
     "medium, slow, slower, veryslow, placebo; slower ones make\n"
     "smaller files",
     "ultrafast", parse_preset},
    {kLauncherOptions, nullptr, "", "", "", parse_launcher_options},
};

void replace_all(std::string &text, const std::string &from, const std::string &to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, or the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What a sink path names on disk. Once the file exists that is its device and inode,
// so hard links, symbolic links and spellings like out/./s.avi meet; before that it is
// the resolved directory and the name the sink would create there (a dangling symbolic
// link creates its target).
std::string file_identity(std::string path) {
  // Each round follows one dangling link. The bound ends a cycle of links, which stat() can never
  // resolve.
  for (int links = 0; links < 40; links++) {
    struct stat st;
    // The leading word keeps the three kinds of answer apart, so a device and inode can never
    // equal a path.
    if (stat(path.c_str(), &st) == 0)
      return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // Not a link, or nothing there at all: the path itself is what would be created.
    if (n <= 0) break;
    target[n] = '\0';
    const size_t slash = path.rfind('/');
    // A relative target counts from the link's own directory: out/s.avi pointing to new.avi
    // becomes out/new.avi. An absolute one replaces the path.
    path = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                          : path.substr(0, slash + 1) + target;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  // An unresolvable directory is reported when the sink is checked.
  if (!realpath(dir.c_str(), resolved)) return "path " + path;
  // Without a slash npos + 1 wraps to 0, so the whole path is the name: s.avi in /tmp/run gives
  // "name /tmp/run/s.avi".
  return "name " + std::string(resolved) + "/" + path.substr(slash + 1);
}

// An .avi is a video sink too, but does not count here, so a quality or preset given with only
// .avi sinks is refused.
bool h264_sink(const SinkSetting &s) {
  return s.kind == SinkKind::video && (ends_with(s.path, ".mp4") || ends_with(s.path, ".mkv"));
}

// Whether the PNG directory `dir` holds `file` (by any name or link) under a name its
// sink writes, frame_%06llu.png.
bool holds_as_frame(const std::string &dir, const std::string &file) {
  struct stat target;
  // A file that does not exist, like a directory that cannot be opened below, leaves nothing to
  // overwrite, so the answer is false.
  if (stat(file.c_str(), &target) != 0) return false;
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent *e = readdir(d)) {
    unsigned long long k = 0;
    char written[40];
    if (sscanf(e->d_name, "frame_%llu.png", &k) != 1) continue;
    // sscanf() reports 1 as soon as the number is read, whatever follows it, and takes any count
    // of digits. Writing the name anew and comparing settles it: frame_7.png becomes
    // frame_000007.png, differs, and is passed over.
    snprintf(written, sizeof written, "frame_%06llu.png", k);
    struct stat st;
    // stat() follows links, so a frame name that links to the file counts as the file.
    if (strcmp(written, e->d_name) == 0 && stat((dir + "/" + e->d_name).c_str(), &st) == 0 &&
        st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// The kinds whose path names something on disk. For the others a comparison by file_identity()
// would mean nothing.
bool writes_a_file(const SinkSetting &s) {
  return s.kind == SinkKind::raw || s.kind == SinkKind::video || s.kind == SinkKind::png_directory ||
         s.kind == SinkKind::jsonl || s.kind == SinkKind::csv;
}

// A sink someone watches as it plays: a window or a live view.
bool viewer(const SinkSetting &s) { return s.kind == SinkKind::window || s.kind == SinkKind::http; }

// What no single setting shows: a setting that would change nothing, and two that name
// one file.
void check_together(const Settings &s) {
  // CRF and preset would change nothing but an H.264 sink.
  for (const char *given : {"BOARD_CRF", "BOARD_PRESET"})
    if (getenv(given) && !h264_sink(s.hdmi) && !h264_sink(s.vmem))
      throw ConfigError(std::string(given) + "=" + getenv(given) +
                        ": no H.264 sink to apply it to (BOARD_HDMI or BOARD_VMEM ending in .mp4 or .mkv)");
  using NamedSink = std::pair<const char *, const SinkSetting &>;
  // Holds references into `s`, so nothing is copied. The order here is the order in which a
  // message names two clashing sinks.
  const NamedSink sinks[] = {{"BOARD_HDMI", s.hdmi}, {"BOARD_VMEM", s.vmem}, {"BOARD_RESULTS", s.results}};
  for (size_t i = 0; i < std::size(sinks); i++)
    for (size_t j = i + 1; j < std::size(sinks); j++) {
      const SinkSetting &a = sinks[i].second, &b = sinks[j].second;
      // Equal spellings settle it without touching the disk; only different ones are looked up by
      // file_identity().
      if (writes_a_file(a) && writes_a_file(b) &&
          (a.path == b.path || file_identity(a.path) == file_identity(b.path)))
        throw ConfigError(std::string(sinks[i].first) + " and " + sinks[j].first + " both name " + a.path +
                          (a.path == b.path ? "" : " (the same file as " + b.path + ")") +
                          ": give each its own sink");
    }
  // Whole URLs are compared, so two streams may share a host and port as long as their paths
  // differ.
  if (s.hdmi.kind == SinkKind::http && s.vmem.kind == SinkKind::http && s.hdmi.path == s.vmem.path)
    throw ConfigError("BOARD_HDMI and BOARD_VMEM both name " + s.hdmi.path +
                      ": give each stream its own path");
  // A sink truncates its file before the camera has read it.
  for (const auto &[name, sink] : sinks) {
    // "synthetic" names a built-in source and not a file, so a file of that name is no clash.
    if (writes_a_file(sink) && s.camera != "synthetic" && file_identity(sink.path) == file_identity(s.camera))
      throw ConfigError(std::string(name) + "=" + sink.path +
                        " is the camera's file (BOARD_CAMERA=" + s.camera + "): give the sink its own file");
    // The identity test above compares the directory itself with the camera's file and cannot see
    // a file inside it, hence this look at the entries.
    if (sink.kind == SinkKind::png_directory && s.camera != "synthetic" &&
        holds_as_frame(sink.path, s.camera))
      throw ConfigError(std::string(name) + "=" + sink.path +
                        " would overwrite the camera's file (BOARD_CAMERA=" + s.camera +
                        "): give the sink its own directory");
  }
  // Empty means the setting was not given, since read_settings() refuses one set to nothing.
  if (!s.console.empty()) {
    const std::string what = "BOARD_CONSOLE=" + s.console;
    for (const auto &[name, sink] : sinks)
      if (writes_a_file(sink) &&
          (sink.path == s.console || file_identity(sink.path) == file_identity(s.console)))
        throw ConfigError(what + " is " + name + "'s file: give the console its own file");
    if (s.camera != "synthetic" && file_identity(s.console) == file_identity(s.camera))
      throw ConfigError(what + " is the camera's file (BOARD_CAMERA=" + s.camera +
                        "): give the console its own file");
  }
  // Held with nothing to show it, the last picture would only keep the board on.
  if (s.at_end == AtEnd::hold && !viewer(s.hdmi) && !viewer(s.vmem))
    throw ConfigError(
        std::string("BOARD_AT_END=") + getenv("BOARD_AT_END") +
        ": nothing shows the last picture (a window or a live view as BOARD_HDMI or BOARD_VMEM)");
  // Every clip frame is shown once in lockstep: a pace would change nothing there.
  if (const char *pace = getenv("BOARD_PACE"); pace && s.clock == ClockMode::lockstep)
    throw ConfigError(std::string("BOARD_PACE=") + pace +
                      ": a pace is for the realtime clock (lockstep shows every clip frame once)");
}

}  // namespace

// http://HOST:PORT/PATH, every part required; the path is served as it is and written
// into the page, so it keeps to the characters that need no escaping in either.
HttpAddress http_address(const std::string &what, const std::string &url) {
  HttpAddress a;
  const std::string rest = url.substr(strlen("http://"));
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  // The last colon, because an IPv6 host has its own. A ']' after it means the colon belongs to
  // the host: [::1] has no port, while [::1]:8080 gives host ::1 and port 8080.
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || authority.find(']', colon) != std::string::npos)
    throw ConfigError(what + ": no port (http://HOST:PORT/PATH; port 0 takes a free one)");
  a.host = authority.substr(0, colon);
  // The brackets only part the host from the port and are dropped; "[]" leaves an empty host,
  // refused next.
  if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']')
    a.host = a.host.substr(1, a.host.size() - 2);
  if (a.host.empty())
    throw ConfigError(what + ": no host (http://HOST:PORT/PATH, e.g. 127.0.0.1 for this machine only)");
  const std::string port = authority.substr(colon + 1);
  // Five digits at most keep std::stoi() in range: 99999 converts and is then refused as too
  // large.
  const bool digits = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  a.port = digits ? std::stoi(port) : -1;
  if (a.port < 0 || a.port > 65535) throw ConfigError(what + ": not a port (a number from 0 to 65535)");
  a.path = slash == std::string::npos ? "" : rest.substr(slash);
  // Catches both a URL without a slash after the port and one whose path is just "/".
  if (a.path.size() < 2)
    throw ConfigError(what +
                      ": no path for the stream (http://HOST:PORT/PATH; / is the page of every stream)");
  const bool plain = std::all_of(a.path.begin(), a.path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || strchr("/._~-", c);
  });
  if (!plain) throw ConfigError(what + ": the path may hold only letters, digits and / . _ ~ -");
  // A browser resolves these before it asks, so such a stream could never be reached.
  for (size_t at = 0; at != std::string::npos; at = a.path.find('/', at + 1)) {
    // The text between this slash and the next: in /a/../b the slash at 2 and the next at 5 give
    // the two characters "..". After the last slash the length is huge and substr() cuts it to the
    // end.
    const std::string part = a.path.substr(at + 1, a.path.find('/', at + 1) - at - 1);
    if (part == "." || part == "..")
      throw ConfigError(what +
                        ": the path may not hold a . or .. part (a browser would ask for another path)");
  }
  return a;
}

// Only `s` is lowered, so OUT.MP4 matches ".mp4" but a suffix with capitals would never match. The
// size test keeps the start of the comparison inside the string.
bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  if (s.size() < n) return false;
  return std::equal(s.end() - static_cast<long>(n), s.end(), suffix,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Takes the name without its dashes, "crf" and not "--crf". The result points into kTable and is
// null for an unknown name.
const SettingEntry *setting_of_option(const std::string &option) {
  for (const SettingEntry &t : kTable)
    if (t.option && option == t.option) return &t;
  return nullptr;
}

std::string in_launcher_words(std::string message) {
  const char *given = getenv(kLauncherOptions);
  if (!given) return message;
  // Only settings typed as options are reworded with their value: BOARD_CRF=60 becomes "--crf 60"
  // when crf is among the words, while one set directly in the environment keeps its name.
  for (const std::string &option : words(given)) {
    const SettingEntry *t = setting_of_option(option);
    const char *v = t ? getenv(t->variable) : nullptr;
    if (v) replace_all(message, std::string(t->variable) + "=" + v, "--" + option + " " + v);
  }
  // A setting named without its value is named as the option that sets it.
  for (const SettingEntry &t : kTable) {
    if (!t.option) continue;
    const std::string variable = t.variable, typed = std::string("--") + t.option;
    // Alone, as a whole name: not the start of a longer one, nor with a value from the
    // environment.
    for (size_t at = message.find(variable); at != std::string::npos; at = message.find(variable, at + 1)) {
      // The end of the message counts as a space, so a name in last place is replaced too.
      const char next = at + variable.size() < message.size() ? message[at + variable.size()] : ' ';
      if (std::isupper(static_cast<unsigned char>(next)) || next == '_' || next == '=') continue;
      message.replace(at, variable.size(), typed);
    }
  }
  return message;
}

// The launcher's variable being set decides the voice: with it the message speaks of options and
// points to the help, without it the variables stay as they are.
std::string refusal(const std::string &message) {
  if (!getenv(kLauncherOptions)) return "board: " + message + "\n";
  return "boardsim: " + in_launcher_words(message) + "\nTry 'boardsim --help'.\n";
}

// The two ends of the static table, valid as long as the program runs.
SettingTable setting_table() { return {std::begin(kTable), std::end(kTable)}; }

Settings read_settings() {
  // Walks the whole environment, as looking up the known names would silently pass over a
  // misspelled one such as BOARD_FRAME.
  for (char **e = environ; *e; e++) {
    if (strncmp(*e, "BOARD_", 6) != 0) continue;
    const std::string name(*e, strcspn(*e, "="));
    if (std::none_of(std::begin(kTable), std::end(kTable),
                     [&](const SettingEntry &t) { return name == t.variable; })) {
      // The row without an option is left out, as it is not a setting to give by hand.
      std::vector<std::string> known;
      for (const SettingEntry &t : kTable)
        if (t.option) known.push_back(t.variable);
      throw ConfigError("unknown setting " + name +
                        " (known: " + listed(known, [](const std::string &v) { return v; }) + ")");
    }
    // Parsers can therefore count on a value of at least one character. An entry without '=' ends
    // at name.size(), and the first test then stops the second from reading past it.
    if ((*e)[name.size()] == '=' && (*e)[name.size() + 1] == '\0')
      throw ConfigError(name + " is set but empty (unset it for the default)");
  }
  Settings s;
  for (const SettingEntry &t : kTable)
    if (const char *v = getenv(t.variable)) t.parse(std::string(t.variable) + "=" + v, v, s);
  // Looks at the sinks, so it has to follow the parsers. A clock given explicitly wins, even
  // lockstep with a window; clock_for_viewer tells a clock chosen here from a given one.
  if (!getenv("BOARD_CLOCK") && (viewer(s.hdmi) || viewer(s.vmem))) {
    s.clock = ClockMode::realtime;
    s.clock_for_viewer = true;
  }
  // A clip in a window ends as in a player, on its last picture.
  if (!getenv("BOARD_AT_END") && !s.frames &&
      (s.hdmi.kind == SinkKind::window || s.vmem.kind == SinkKind::window))
    s.at_end = AtEnd::hold;

  // Last, because it judges the defaults as well: BOARD_PACE with a window and no BOARD_CLOCK
  // passes only because the clock has just become realtime.
  check_together(s);
  return s;
}

}  // namespace board
