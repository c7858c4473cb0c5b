// A video file as the camera sees it: decoded through FFmpeg's libraries (on a fixed
// number of frame threads where the codec has them) and scaled from the decoder's own
// planes into 4:2:2 planes (the general scaler's fastest output; a clip no larger than
// the frame by a scaler of the board's own), which are packed into the
// letterboxed frame-store picture as it is delivered. Synchronous to its caller, who
// gets every frame in order; the camera source runs it ahead on its own thread.
#ifndef BOARD_SRC_CLIP_DECODER_H
#define BOARD_SRC_CLIP_DECODER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_rate.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace board {

class ClipScaler;
struct PacketErrors;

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
  // Opens `path`; throws ConfigError (naming `setting`) when it is no video the
  // libraries decode. Pictures (a one-frame image demuxer) are refused too: they are
  // the still source's.
  ClipDecoder(const std::string &path, const std::string &setting);
  ~ClipDecoder();
  ClipDecoder(const ClipDecoder &) = delete;
  ClipDecoder &operator=(const ClipDecoder &) = delete;

  // Decodes the next frame into `frame`; false at the end of the clip. A damaged stretch
  // is one warning line on stderr naming its first frame: frames the decoder refuses
  // are skipped, frames it mends (its flags on the frame, or its own error lines while
  // decoding the frame's packet) are given. The frames named are the same on any
  // machine and any number of cores.
  bool next(ClipFrame &frame);

  // The stream's own rate; the display's when the file does not say.
  FrameRate frame_rate() const { return rate_; }
  // Frames of the clip that could not be decoded, so far.
  long skipped() const { return skipped_.load(); }
  // Frames given as the decoder mended them, so far.
  long mended() const { return mended_.load(); }
  // The frames the file lists, or its duration at its rate when it lists none; 0 when
  // it says neither.
  long length() const { return length_; }

 private:
  void release();
  bool convert(ClipFrame &frame);
  void warn(const std::string &what);
  void damaged(long frame, const std::string &what);
  long passed_over(const AVPacket &packet);
  void count_lost();

  std::string setting_;
  AVFormatContext *format_ = nullptr;
  AVCodecContext *codec_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *decoded_ = nullptr;
  AVFrame *turned_ = nullptr;  // a turned clip's picture, upright
  int turn_ = 0;               // clockwise degrees
  SwsContext *scaler_ = nullptr;
  std::unique_ptr<ClipScaler> clip_scaler_;  // in its place where it takes the pictures
  int stream_ = -1;
  FrameRate rate_;
  // What the scaler was made for.
  int scaler_width_ = 0, scaler_height_ = 0, scaler_format_ = -1, scaler_full_range_ = -1;
  cv::Rect content_;
  long frames_ = 0;  // frames given
  long listed_ = 0;  // frames the file says it holds; 0 when it does not say
  long length_ = 0;
  long empty_ = 0;                // empty video packets
  long sent_ = 0;                 // video packets handed to the decoder
  std::atomic<long> skipped_{0};  // read by other threads
  std::atomic<long> mended_{0};   // read by other threads
  // Error lines the decoder logged, by the packet they are about.
  std::unique_ptr<PacketErrors> decoder_errors_;
  // Error lines the demuxer logged since the last packet it gave.
  std::atomic<long> demuxer_errors_{0};
  bool frame_threads_ = false;  // the decoder runs on frame threads
  bool draining_ = false;
  bool in_damage_ = false;
  bool gave_a_frame_ = false;
  bool warned_ = false;
  // The demuxer said it met damage: while the file was probed, or since the last video
  // packet it gave.
  bool probe_damage_ = false, read_damage_ = false;
  int64_t probe_end_ = 0;  // the file position the probe read to
  bool cut_short_ = false;  // the demuxer said so at the end of the file
  long passed_over_ = 0;    // frames the demuxer passed over, among the skipped ones
  // The decoding time of the last video packet read, in the stream's time base;
  // INT64_MIN (none) before the first.
  int64_t last_packet_time_ = INT64_MIN;
  std::string held_warning_;
};

}  // namespace board

#endif
