// A video file as the camera sees it: decoded through FFmpeg's libraries (on a fixed
// number of frame threads where the codec has them) and scaled from the decoder's own
// planes into 4:2:2 planes (the general scaler's fastest output; a clip no larger than
// the frame by a scaler of the board's own), which are packed into the
// letterboxed frame-store picture as it is delivered. Synchronous to its caller, who
// gets every frame in order; the camera source runs it ahead on its own thread.
#ifndef BOARD_SRC_CLIP_DECODER_H
#define BOARD_SRC_CLIP_DECODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_rate.h"

namespace board {

// The scaler's vector code may write a little past the end of each line it makes
// (12 bytes seen); each plane holds as many spare bytes after its last line.
constexpr int kScalerSpill = 256;

// One camera frame as the scaler leaves it: the picture inside `content`, in 4:2:2
// planes (luma rows kPictureWidth bytes apart, chroma rows half that, and a few spare
// bytes after each plane for the scaler), allocated once. Everything outside `content`
// is video black.
struct ClipFrame {
  std::vector<uint8_t> y, cb, cr;
  cv::Rect content;
  ClipFrame();
  // The frame in the frame-store format, black borders and all: 1024 rows of 2560
  // bytes, `stride` apart. The one pass over the store per camera frame.
  void copy_to(uint8_t *dst, std::size_t stride) const;
};

// Where a clip frame of `source` size lands: the letterbox, widened by at most one
// column on each side so that it starts and ends on a pair of columns (a pair shares
// its chroma, so the scaler can only write whole pairs).
cv::Rect clip_content(cv::Size source);

class ClipDecoder {
 public:
  virtual ~ClipDecoder() = default;

  // Decodes the next frame into `frame`; false at the end of the clip. A damaged stretch
  // is one warning line on stderr naming its first frame: frames the decoder refuses
  // are skipped, frames it mends (its flags on the frame, or its own error lines while
  // decoding the frame's packet) are given. The frames named are the same on any
  // machine and any number of cores.
  virtual bool next(ClipFrame &frame) = 0;

  // The stream's own rate; the display's when the file does not say.
  virtual FrameRate frame_rate() const = 0;
  // Frames of the clip that could not be decoded, so far.
  virtual long skipped() const = 0;
  // Frames given as the decoder mended them, so far.
  virtual long mended() const = 0;
  // The frames the file lists, or its duration at its rate when it lists none; 0 when
  // it says neither.
  virtual long length() const = 0;
};

// Opens `path` through the board's video module, loaded on first use; throws
// ConfigError (naming `setting`) when it is no video the libraries decode, or the module
// cannot be loaded. Pictures (a one-frame image demuxer) are refused too: they are the
// still source's.
std::unique_ptr<ClipDecoder> open_clip_decoder(const std::string &path, const std::string &setting);

}  // namespace board

#endif
