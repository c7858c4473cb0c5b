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

extern char **environ;

namespace board {
namespace {

constexpr const char *kKnown[] = {"BOARD_CAMERA",  "BOARD_FRAMES", "BOARD_HDMI",   "BOARD_VMEM",
                                  "BOARD_RESULTS", "BOARD_CLOCK",  "BOARD_FAULT",  "BOARD_CRF",
                                  "BOARD_PRESET",  "BOARD_PACE",   "BOARD_CONSOLE"};
constexpr long kMaxFrames = 1000000000L;
// libx264's presets, fastest first.
constexpr const char *kH264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Null when unset; read_settings has refused every set but empty one.
const char *value_of(const char *name) { return getenv(name); }

SinkSetting sink_setting(const char *name, bool picture) {
  SinkSetting s;
  const char *v = value_of(name);
  if (!v) return s;
  s.path = v;
  const std::string what = std::string(name) + "=" + s.path;
  if (s.path == "window") {
    if (!BOARD_HOST_MEDIA) throw ConfigError(not_in_this_build(what, "windows"));
    s.kind = SinkKind::window;
  } else if (s.path.rfind("http://", 0) == 0) {
    s.kind = SinkKind::http;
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

SinkSetting results_setting() {
  SinkSetting s;
  const char *v = value_of("BOARD_RESULTS");
  if (!v) return s;
  s.path = v;
  if (ends_with(s.path, ".jsonl"))
    s.kind = SinkKind::jsonl;
  else if (ends_with(s.path, ".csv"))
    s.kind = SinkKind::csv;
  else
    throw ConfigError("BOARD_RESULTS=" + s.path + ": unknown results file (use a .jsonl or a .csv file)");
  return s;
}

// What a sink path names on disk. Once the file exists that is its device and inode,
// so hard links, symbolic links and spellings like out/./s.avi meet; before that it is
// the resolved directory and the name the sink would create there (a dangling symbolic
// link creates its target).
std::string file_identity(std::string path) {
  for (int links = 0; links < 40; links++) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
      return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = '\0';
    const size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                          : path.substr(0, slash + 1) + target;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  // An unresolvable directory is reported when the sink is checked.
  if (!realpath(dir.c_str(), resolved)) return "path " + path;
  return "name " + std::string(resolved) + "/" + path.substr(slash + 1);
}

bool h264_sink(const SinkSetting &s) {
  return s.kind == SinkKind::video && (ends_with(s.path, ".mp4") || ends_with(s.path, ".mkv"));
}

// BOARD_CRF and BOARD_PRESET, for the sinks that encode H.264; set without one, they
// would change nothing.
H264Setting h264_setting(const SinkSetting &hdmi, const SinkSetting &vmem) {
  H264Setting h;
  const char *crf = value_of("BOARD_CRF"), *preset = value_of("BOARD_PRESET");
  if (crf) {
    const std::string text = crf;
    const bool digits = text.size() <= 2 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    h.crf = digits ? atoi(crf) : -1;
    if (h.crf < 0 || h.crf > 51)
      throw ConfigError("BOARD_CRF=" + text +
                        ": not an H.264 quality (a whole number from 0, lossless, to 51)");
  }
  if (preset) {
    if (std::find_if(std::begin(kH264Presets), std::end(kH264Presets),
                     [&](const char *p) { return strcmp(p, preset) == 0; }) == std::end(kH264Presets)) {
      std::string names;
      for (const char *p : kH264Presets) names += std::string(names.empty() ? "" : ", ") + p;
      throw ConfigError(std::string("BOARD_PRESET=") + preset + ": unknown H.264 preset (one of " + names +
                        ")");
    }
    h.preset = preset;
  }
  for (const char *given : {crf ? "BOARD_CRF" : nullptr, preset ? "BOARD_PRESET" : nullptr})
    if (given && !h264_sink(hdmi) && !h264_sink(vmem))
      throw ConfigError(std::string(given) + "=" + value_of(given) +
                        ": no H.264 sink to apply it to (BOARD_HDMI or BOARD_VMEM ending in .mp4 or .mkv)");
  return h;
}

// Whether the PNG directory `dir` holds `file` (by any name or link) under a name its
// sink writes, frame_%06llu.png.
bool holds_as_frame(const std::string &dir, const std::string &file) {
  struct stat target;
  if (stat(file.c_str(), &target) != 0) return false;
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent *e = readdir(d)) {
    unsigned long long k = 0;
    char written[40];
    if (sscanf(e->d_name, "frame_%llu.png", &k) != 1) continue;
    snprintf(written, sizeof written, "frame_%06llu.png", k);
    struct stat st;
    if (strcmp(written, e->d_name) == 0 && stat((dir + "/" + e->d_name).c_str(), &st) == 0 &&
        st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

bool writes_a_file(const SinkSetting &s) {
  return s.kind == SinkKind::raw || s.kind == SinkKind::video || s.kind == SinkKind::png_directory ||
         s.kind == SinkKind::jsonl || s.kind == SinkKind::csv;
}

}  // namespace

// http://HOST:PORT/PATH, every part required; the path is served as it is and written
// into the page, so it keeps to the characters that need no escaping in either.
HttpAddress http_address(const std::string &what, const std::string &url) {
  HttpAddress a;
  const std::string rest = url.substr(strlen("http://"));
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || authority.find(']', colon) != std::string::npos)
    throw ConfigError(what + ": no port (http://HOST:PORT/PATH; port 0 takes a free one)");
  a.host = authority.substr(0, colon);
  if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']')
    a.host = a.host.substr(1, a.host.size() - 2);
  if (a.host.empty())
    throw ConfigError(what + ": no host (http://HOST:PORT/PATH, e.g. 127.0.0.1 for this machine only)");
  const std::string port = authority.substr(colon + 1);
  const bool digits = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  a.port = digits ? std::stoi(port) : -1;
  if (a.port < 0 || a.port > 65535) throw ConfigError(what + ": not a port (a number from 0 to 65535)");
  a.path = slash == std::string::npos ? "" : rest.substr(slash);
  if (a.path.size() < 2)
    throw ConfigError(what +
                      ": no path for the stream (http://HOST:PORT/PATH; / is the page of every stream)");
  const bool plain = std::all_of(a.path.begin(), a.path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || strchr("/._~-", c);
  });
  if (!plain) throw ConfigError(what + ": the path may hold only letters, digits and / . _ ~ -");
  return a;
}

bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  if (s.size() < n) return false;
  return std::equal(s.end() - static_cast<long>(n), s.end(), suffix,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

Settings read_settings() {
  for (char **e = environ; *e; e++) {
    if (strncmp(*e, "BOARD_", 6) != 0) continue;
    const std::string name(*e, strcspn(*e, "="));
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
      std::string known;
      for (const char *k : kKnown) known += std::string(known.empty() ? "" : ", ") + k;
      throw ConfigError("unknown setting " + name + " (known: " + known + ")");
    }
    if ((*e)[name.size()] == '=' && (*e)[name.size() + 1] == '\0')
      throw ConfigError(name + " is set but empty (unset it for the default)");
  }

  Settings s;
  if (const char *v = value_of("BOARD_CAMERA")) s.camera = v;

  if (const char *v = value_of("BOARD_FRAMES")) {
    const std::string text = v;
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long n = digits && text.size() <= 10 ? strtol(v, nullptr, 10) : -1;
    if (n < 1 || n > kMaxFrames)
      throw ConfigError("BOARD_FRAMES=" + text + ": not a frame count (a whole number from 1 to " +
                        std::to_string(kMaxFrames) + ")");
    s.frames = n;
  }

  s.hdmi = sink_setting("BOARD_HDMI", true);
  s.vmem = sink_setting("BOARD_VMEM", false);
  s.hdmi.h264 = s.vmem.h264 = h264_setting(s.hdmi, s.vmem);
  s.results = results_setting();
  using NamedSink = std::pair<const char *, const SinkSetting &>;
  const NamedSink sinks[] = {{"BOARD_HDMI", s.hdmi}, {"BOARD_VMEM", s.vmem}, {"BOARD_RESULTS", s.results}};
  for (size_t i = 0; i < std::size(sinks); i++)
    for (size_t j = i + 1; j < std::size(sinks); j++) {
      const SinkSetting &a = sinks[i].second, &b = sinks[j].second;
      if (writes_a_file(a) && writes_a_file(b) &&
          (a.path == b.path || file_identity(a.path) == file_identity(b.path)))
        throw ConfigError(std::string(sinks[i].first) + " and " + sinks[j].first + " both name " + a.path +
                          (a.path == b.path ? "" : " (the same file as " + b.path + ")") +
                          ": give each its own sink");
    }
  if (s.hdmi.kind == SinkKind::http && s.vmem.kind == SinkKind::http && s.hdmi.path == s.vmem.path)
    throw ConfigError("BOARD_HDMI and BOARD_VMEM both name " + s.hdmi.path +
                      ": give each stream its own path");
  // A sink truncates its file before the camera has read it.
  for (const auto &[name, sink] : sinks) {
    if (writes_a_file(sink) && s.camera != "synthetic" && file_identity(sink.path) == file_identity(s.camera))
      throw ConfigError(std::string(name) + "=" + sink.path +
                        " is the camera's file (BOARD_CAMERA=" + s.camera + "): give the sink its own file");
    if (sink.kind == SinkKind::png_directory && s.camera != "synthetic" &&
        holds_as_frame(sink.path, s.camera))
      throw ConfigError(std::string(name) + "=" + sink.path +
                        " would overwrite the camera's file (BOARD_CAMERA=" + s.camera +
                        "): give the sink its own directory");
  }

  if (const char *v = value_of("BOARD_CONSOLE")) {
    s.console = v;
    const std::string what = "BOARD_CONSOLE=" + s.console;
    for (const auto &[name, sink] : sinks)
      if (writes_a_file(sink) &&
          (sink.path == s.console || file_identity(sink.path) == file_identity(s.console)))
        throw ConfigError(what + " is " + name + "'s file: give the console its own file");
    if (s.camera != "synthetic" && file_identity(s.console) == file_identity(s.camera))
      throw ConfigError(what + " is the camera's file (BOARD_CAMERA=" + s.camera +
                        "): give the console its own file");
  }

  if (const char *v = value_of("BOARD_CLOCK")) {
    if (strcmp(v, "lockstep") == 0)
      s.clock = ClockMode::lockstep;
    else if (strcmp(v, "realtime") == 0)
      s.clock = ClockMode::realtime;
    else
      throw ConfigError(std::string("BOARD_CLOCK=") + v + ": unknown clock (lockstep or realtime)");
  }

  if (const char *v = value_of("BOARD_PACE")) {
    if (strcmp(v, "clip") == 0)
      s.pace = Pace::clip;
    else if (strcmp(v, "camera") == 0)
      s.pace = Pace::camera;
    else
      throw ConfigError(std::string("BOARD_PACE=") + v + ": unknown pace (clip or camera)");
    // Set with lockstep it would change nothing: every clip frame is shown once there.
    if (s.clock == ClockMode::lockstep)
      throw ConfigError(std::string("BOARD_PACE=") + v +
                        ": a pace is for the realtime clock (lockstep shows every clip frame once)");
  }

  if (const char *v = value_of("BOARD_FAULT")) {
    s.fault = fault_by_name(v);
    if (s.fault == Fault::none) {
      std::string names;
      for (const FaultInfo &f : kFaults) names += std::string(names.empty() ? "" : ", ") + f.name;
      throw ConfigError(std::string("BOARD_FAULT=") + v + ": unknown fault (one of " + names + ")");
    }
  }
  return s;
}

}  // namespace board
