// The board's video module: FFmpeg's libraries behind the board's clip decoder and video
// sink. Built as a shared module of its own on the host, loaded by the board when a
// setting needs it (video_loader.cpp). The board's processor has no module: there the
// clip decoder and the video sink are linked into the program and made directly.
#include "video_module.h"

namespace board {
namespace {

class FfmpegCodecs : public VideoCodecs {
 public:
  std::unique_ptr<ClipDecoder> open_clip(const std::string &path, const std::string &setting) override {
    return make_clip_decoder(path, setting);
  }
  std::unique_ptr<FrameSink> open_video_sink(const std::string &variable, const std::string &path,
                                             SinkContent content, const H264Setting &h264,
                                             const SinkFiles &files) override {
    sink_files = files;
    return make_video_sink(variable, path, content, h264);
  }
};

}  // namespace

VideoHost video_host;
SinkFiles sink_files;

}  // namespace board

extern "C" __attribute__((visibility("default"))) board::VideoCodecs *board_video_module(
    const board::VideoHost &host) {
  board::video_host = host;
  static board::FfmpegCodecs *codecs = new board::FfmpegCodecs;
  return codecs;
}
