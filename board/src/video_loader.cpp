// Reaches the board's video module (video_module.h): on the host it is loaded on first
// use from the path the build fixed (the module the same build made, by its absolute
// path, as the media module is); on the board's processor its code is linked in and
// called directly.
#include "video_module.h"

#if BOARD_VIDEO_MODULE_LOADED
#include "progress_line.h"
#include "settings.h"
#include "shared_module.h"

namespace board {
namespace {

struct LoadedVideo {
  VideoCodecs *codecs = nullptr;
  std::string failure;
};

LoadedVideo load() {
  static_assert(BOARD_VIDEO_MODULE[0] == '/', "the module is loaded by its absolute path");
  const VideoHost host = {stderr_line, ends_with};
  LoadedVideo loaded;
  auto *entry = reinterpret_cast<VideoEntry *>(shared_module_entry(
      BOARD_VIDEO_MODULE, kVideoEntry,
      "the board's video module (clips and video files) cannot be loaded: ", loaded.failure));
  if (entry) loaded.codecs = entry(host);
  return loaded;
}

}  // namespace

VideoCodecs &video_codecs(const std::string &where) {
  static const LoadedVideo loaded = load();
  if (!loaded.codecs) throw ConfigError(where + ": " + loaded.failure);
  return *loaded.codecs;
}

std::unique_ptr<ClipDecoder> open_clip_decoder(const std::string &path, const std::string &setting) {
  return video_codecs(setting).open_clip(path, setting);
}

}  // namespace board

#else

namespace board {

std::unique_ptr<ClipDecoder> open_clip_decoder(const std::string &path, const std::string &setting) {
  return make_clip_decoder(path, setting);
}

}  // namespace board

#endif
