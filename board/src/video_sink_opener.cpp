// The video file sink, through the video module where there is one: apart from the clip
// decoder's loader, so that what links the model only for its camera sources needs none
// of the sinks.
#include "sink_files.h"
#include "sink_kinds.h"
#include "video_module.h"

namespace board {

std::unique_ptr<FrameSink> open_video_sink(const std::string &variable, const std::string &path,
                                           SinkContent content, const H264Setting &h264) {
#if BOARD_VIDEO_MODULE_LOADED
  const SinkFiles files = {open_sink_file, write_fully, write_failure};
  return video_codecs(variable + "=" + path).open_video_sink(variable, path, content, h264, files);
#else
  return make_video_sink(variable, path, content, h264);
#endif
}

}  // namespace board
