// boardsim: runs a program on the board model with the camera, sinks, clock and fault
// given as options. It checks them with the model's own table of settings, sets the
// BOARD_* variables the model reads and replaces itself with the program.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "board_faults.h"
#include "settings.h"

namespace {

// Turns command-line options into environment variables, has the model check the result, and then
// becomes the chosen program through execv. The path is one way: main collects pairs of variable
// and value, exports them, calls read_settings, resolves the program's path and replaces the
// process image, so process id, standard streams and exit status become the program's. The
// environment must be complete before both the check and the exec. Errors found on the way leave
// through fail with status 2; only a failed exec gives 126.
constexpr int kUsageError = 2;

// The option list and the fault list are generated from the model's tables, so a new entry there
// shows up by itself. The prose between them is fixed text and has to be kept in step by hand.
void usage(FILE *out) {
  fprintf(out,
          "usage: boardsim [OPTION]... PROGRAM\n"
          "Runs PROGRAM (facecam, blobcam, movecam, ... found next to boardsim, or a path)\n"
          "on the board model: a camera feeding the frame stores, the VDMA's two channels,\n"
          "the HDMI display and the video memory window, in place of the board.\n"
          "\n"
          "Options (each sets the board variable in brackets; unset ones keep the environment's):\n");
  for (const board::SettingEntry &t : board::setting_table()) {
    // An entry without an option name has no command-line form, so the help leaves it out.
    if (!t.option) continue;
    const std::string head = std::string("--") + t.option + " " + t.value_name;
    std::string help = t.help;
    // The variable's name goes at the end of the first help line: "a\nb" becomes "a [VAR]\nb".
    // Help of a single line gets it at its very end, before the default is added below.
    const size_t first = help.find('\n');
    help.insert(first == std::string::npos ? help.size() : first, std::string(" [") + t.variable + "]");
    help += std::string("\ndefault: ") + t.default_value;
    // Prints the help line by line, with the option's name beside the first line only. For "ab\nc"
    // the line ends are 2 and 4: the min turns "no newline found" into the text's size, and the
    // next start, 5, ends the loop. A name longer than 16 characters is not cut; it pushes its
    // text to the right.
    for (size_t line = 0, from = 0; from < help.size(); line++) {
      const size_t to = std::min(help.find('\n', from), help.size());
      fprintf(out, "  %-16s %s\n", line == 0 ? head.c_str() : "", help.substr(from, to - from).c_str());
      from = to + 1;
    }
  }
  // This text is itself the format string, so a literal percent sign added to it must be doubled.
  fprintf(out,
          "  --help           this text\n"
          "Options also take the form --option=value.\n"
          "\n"
          "Camera sources:\n"
          "  synthetic        built-in scene: textured still background, three objects moving\n"
          "                   across its upper part, no faces; the same frames every run\n"
          "  FILE.yuv         raw 1280x1024 YUYV frames (2621440 bytes each), delivered byte\n"
          "                   for byte; a truncated last frame is an error\n"
          "  FILE             a video file, decoded through FFmpeg's libraries (turned upright\n"
          "                   as its display matrix says), or an image file, read by OpenCV;\n"
          "                   scaled to 1280x1024 without distortion (black borders) and\n"
          "                   converted to YCbCr 4:2:2, BT.601 studio range; a still repeats\n"
          "  /dev/videoN      a V4L2 camera\n"
          "\n"
          "Sinks (one file or window per displayed frame stream):\n"
          "  FILE.yuv         raw 1280x1024 YUYV picture per displayed frame (HDMI only)\n"
          "  FILE.gray        raw 1280x720 8-bit video memory plane per displayed frame (video\n"
          "                   memory only)\n"
          "  FILE.avi         Motion JPEG video\n"
          "  FILE.mp4, .mkv   H.264 video (libx264)\n"
          "  DIR/             one PNG file per displayed frame, frame_000000.png on\n"
          "  window           a live window (needs a display); the HDMI picture and the video\n"
          "                   memory window side by side, fitted to the screen; keys: space\n"
          "                   stops and starts the clock, . steps one camera frame, 1 real\n"
          "                   size, f fit, q or Esc switches the board off\n"
          "  http://HOST:PORT/PATH\n"
          "                   a live view in a browser: a Motion JPEG stream at that address,\n"
          "                   and at http://HOST:PORT/ a page with every stream of the port;\n"
          "                   HOST 127.0.0.1 for this machine, 0.0.0.0 for the whole network;\n"
          "                   port 0 takes a free one\n"
          "\n"
          "Video files are written through FFmpeg's libraries, stamped at 60 frames per second;\n"
          "in lockstep with a clip as the camera, at the clip's own frame rate instead (they\n"
          "play as long as the frames shown). With --crf 0 an .mp4 or .mkv is lossless: its\n"
          "decoded frames are the displayed ones converted to 4:2:0, byte for byte (H.264's\n"
          "High 4:4:4 Predictive profile, which FFmpeg-based players play).\n"
          "\n"
          "Results (one record per camera frame the program processed, in the camera's order):\n"
          "  the camera frame the findings are of, the clip frame the camera filmed in it, its\n"
          "  time in seconds, the displayed frame they are drawn on, the program, and\n"
          "  facecam's candidate windows, blobcam's boxes or movecam's moving-pixel count\n"
          "\n"
          "Frame clocks:\n"
          "  lockstep         a channel makes its frame start when the program polls it while\n"
          "                   it is behind its park target: every camera frame is processed\n"
          "                   and the output is the same byte for byte on every run\n"
          "  realtime         frame starts at 60 Hz for both channels, as on the board: a slow\n"
          "                   program sees camera frames dropped and displayed frames repeated;\n"
          "                   the camera delivers once the write channel is parked, so no\n"
          "                   source frame is spent during bring-up; a clip plays at its own\n"
          "                   rate unless --pace camera (--frames counts camera frames); the\n"
          "                   default with a window or a live view, which then play as a\n"
          "                   player does\n"
          "\n"
          "Frame stores start cleared (zero words, which a video or PNG sink shows dark green)\n"
          "until the camera's first frame has gone round the ring.\n"
          "\n"
          "The board powers off (status 0, one summary line on stderr) once the source has ended\n"
          "or N frames were delivered and every one of them has reached the display, or on\n"
          "SIGINT (Ctrl-C) or SIGTERM, or q, Esc or closing a window; while the pipeline drains,\n"
          "the camera goes on seeing its last frame. Shown in a window without --frames, a\n"
          "clip's last picture stays up until the window is closed.\n"
          "When stderr is a terminal, one line there shows the progress (camera frame n of N,\n"
          "frames per second, time left), redrawn at most twice a second and cleared at power\n"
          "off; with --console FILE it stands alone. Nothing of it reaches a file or a pipe.\n"
          "A bad setting ends the program before it starts, with one line on stderr and status 2;\n"
          "a sink that fails while running ends it with status 3.\n"
          "\n"
          "Faults (bring-up order):\n");
  for (const board::FaultInfo &f : board::kFaults) fprintf(out, "  %-16s %s\n", f.name, f.effect);
  fprintf(out,
          "\n"
          "Example:\n"
          "  boardsim --camera clip.avi --hdmi out.mp4 --vmem graph.mp4 --results found.jsonl movecam\n");
}

// Never returns, and callers count on that: main uses the looked-up option and the value right
// after its checks, with no else branch.
[[noreturn]] void fail(const std::string &message) {
  fprintf(stderr, "boardsim: %s\n", message.c_str());
  fprintf(stderr, "Try 'boardsim --help'.\n");
  exit(kUsageError);
}

// The link names the running binary itself, so when boardsim is started through a symbolic link,
// programs are looked for beside the real file. readlink adds no terminator, hence the byte kept
// free for it. A binary directly in the root gives an empty string, which still works once the
// caller appends "/" and a name. When the link cannot be read, the current directory stands in.
std::string self_directory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string p(path);
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// The regular-file test is needed because a directory can pass the X_OK check as well.
bool executable_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::pair<std::string, std::string>> settings;
  // `given` gathers the option names without their values, in command-line order and separated by
  // spaces, such as "camera hdmi".
  std::string program, given;

  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    // The first argument not starting with two dashes is the program, and it must come last. For
    // "movecam --hdmi x" the message names "--hdmi", the argument after the program.
    if (arg.rfind("--", 0) != 0) {
      if (!program.empty() || i + 1 < argc)
        fail("the programs take no arguments; give options before PROGRAM (found '" +
             std::string(i + 1 < argc ? argv[i + 1] : arg) + "')");
      program = arg;
      continue;
    }
    // Only the first '=' separates name from value, so a value may contain more of them. For
    // "--crf=0" it is at index 5, and the 3 characters from index 2 give "crf".
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const board::SettingEntry *opt = board::setting_of_option(name);
    if (!opt) fail("unknown option '" + arg + "'");
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else {
      if (i + 1 >= argc) fail("option '--" + name + "' needs a value");
      // The next argument is taken whatever it looks like, even one starting with dashes, and the
      // increment keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    if (value.empty()) fail("option '--" + name + "' needs a value");
    // A repeated option is kept twice. The pairs are exported in this order, each overwriting the
    // one before, so the last one wins.
    settings.emplace_back(opt->variable, value);
    given += (given.empty() ? "" : " ") + name;
  }
  if (program.empty()) fail("no program to run");

  // The model checks them again before main, in the same words.
  for (const auto &s : settings) setenv(s.first.c_str(), s.second.c_str(), 1);
  if (!given.empty()) setenv(board::kLauncherOptions, given.c_str(), 1);
  try {
    // Called only for the ConfigError it throws on a bad setting. It has to follow the setenv
    // calls, and it precedes the exec so that a bad setting is reported by the launcher.
    board::read_settings();
  } catch (const board::ConfigError &e) {
    fail(board::in_launcher_words(e.what()));
  }

  // A bare name is looked up beside boardsim and not along PATH; a name with a slash, such as
  // "./movecam", is used as it stands.
  const std::string path =
      program.find('/') != std::string::npos ? program : self_directory() + "/" + program;
  // Testing first gives a missing program a clear message and status 2, where execv would fail
  // with 126.
  if (!executable_file(path)) {
    if (program.find('/') != std::string::npos) fail("cannot run '" + program + "': no such executable file");
    fail("unknown program '" + program + "': nothing executable named so in " + self_directory());
  }

  // The program gets its path as its only argument. execv takes pointers to non-const characters
  // but does not write through them, and it hands on the current environment with the variables
  // set above.
  std::vector<char *> args{const_cast<char *>(path.c_str()), nullptr};
  execv(path.c_str(), args.data());
  // Reached only when execv failed, since on success it does not return.
  fprintf(stderr, "boardsim: cannot run %s: %s\n", path.c_str(), strerror(errno));
  return 126;
}
