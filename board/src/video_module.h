// What the board asks of FFmpeg's libraries: clips as the camera and video files as
// sinks. Those libraries bring about 140 libraries of their own, which the loader would
// map and bind at every start, before main; most runs (the synthetic scene, raw files,
// pictures, raw sinks) never use them. So on the host they are linked into a module of
// ours, board_video, that the board loads the first time a setting needs it (the board's
// processor links them into the program). The module has its own copy of the scaler
// and the colour conversions; the few program functions it calls, which keep the
// program's state (the warning line beside the progress line, a sink file that waits
// for a pipe's reader until the switch), it is given at load. ConfigError and a sink's
// write errors are thrown across, as within the program.
#ifndef BOARD_SRC_VIDEO_MODULE_H
#define BOARD_SRC_VIDEO_MODULE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "clip_decoder.h"
#include "frame_sink.h"
#include "settings.h"

namespace board {

// The program's functions the module calls: given at load, and with each video sink
// (which only a program with sinks has).
struct VideoHost {
  void (*stderr_line)(const std::string &line);
  bool (*ends_with)(const std::string &s, const char *suffix);
};
struct SinkFiles {
  int (*open_sink_file)(const std::string &path);
  int (*write_fully)(int fd, const uint8_t *data, std::size_t size);
  std::string (*write_failure)(const std::string &where, int error);
};

class VideoCodecs {
 public:
  virtual ~VideoCodecs() = default;
  virtual std::unique_ptr<ClipDecoder> open_clip(const std::string &path, const std::string &setting) = 0;
  virtual std::unique_ptr<FrameSink> open_video_sink(const std::string &variable, const std::string &path,
                                                     SinkContent content, const H264Setting &h264,
                                                     const SinkFiles &files) = 0;
};

// The module's one entry point, looked up by this name; called once.
using VideoEntry = VideoCodecs *(const VideoHost &host);
constexpr const char *kVideoEntry = "board_video_module";

// The module (on the host), loaded on first use; throws ConfigError, `where` (the
// setting that needs it) first, when it cannot be loaded.
VideoCodecs &video_codecs(const std::string &where);

// In the module: what the program gave it.
extern VideoHost video_host;
extern SinkFiles sink_files;

// The makers of a clip decoder and a video sink, in the module (or the program, on the
// board's processor).
std::unique_ptr<ClipDecoder> make_clip_decoder(const std::string &path, const std::string &setting);
std::unique_ptr<FrameSink> make_video_sink(const std::string &variable, const std::string &path,
                                           SinkContent content, const H264Setting &h264);

}  // namespace board

#endif
