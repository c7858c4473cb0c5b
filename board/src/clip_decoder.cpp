#include "clip_decoder.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "av_error_text.h"
#include "board_registers.h"
#include "clip_scaler.h"
#include "colour_conversion.h"
#include "progress_line.h"
#include "settings.h"
#include "video_module.h"

namespace board {
namespace {

// Errors in a row without any progress through the file, before the clip is taken to
// have ended: a damaged file never makes the camera spin.
constexpr int kMaxErrorsInARow = 64;
constexpr int kMaxFramesPerSecond = 1000;
// Frame threads of a codec that has them. Fixed, never the machine's cores: a clip
// decodes alike, and names alike the frames it mends, on any machine. On two cores two
// threads take a quarter off a 720p H.264 clip's run with no sink and keep pace with one
// thread beside a video sink's encoder; three or four gain nothing more there.
constexpr int kFrameThreads = 2;

// The image demuxers open a picture as a clip of one frame.
bool picture_format(const char *name) {
  const std::string n = name ? name : "";
  return n == "image2" || (n.size() > 5 && n.compare(n.size() - 5, 5, "_pipe") == 0);
}

FrameRate rate_of(const AVStream *st) {
  AVRational r =
      st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (r.num <= 0 || r.den <= 0 || av_cmp_q(r, AVRational{kMaxFramesPerSecond, 1}) > 0) return {};
  av_reduce(&r.num, &r.den, r.num, r.den, 1 << 30);
  return {r.num, r.den};
}

// Clockwise degrees (0, 90, 180 or 270) that the stream's display matrix turns its
// pictures by for showing; its angle is counted counterclockwise. Anything but a
// quarter turn is left alone.
int clockwise_turn(const AVStream *st) {
  const uint8_t *matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double counterclockwise = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
  if (std::isnan(counterclockwise)) return 0;
  const long quarters = std::lround(-counterclockwise / 90);
  if (std::fabs(-counterclockwise - 90.0 * quarters) > 1) return 0;
  return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

// Planes of one byte per sample whose chroma is subsampled alike both ways: a quarter
// turn keeps their layout.
bool turnable(const AVPixFmtDescriptor *desc) {
  if (desc->flags &
      (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))
    return false;
  if (desc->nb_components > 1 && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
  for (int c = 0; c < desc->nb_components; c++)
    if (desc->comp[c].depth != 8 || desc->comp[c].step != 1) return false;
  return desc->log2_chroma_w == desc->log2_chroma_h;
}

// `dst` = `src` turned clockwise by `degrees`; `dst` is (re)allocated only when the
// picture's size or format changes.
bool turn(const AVFrame *src, int degrees, AVFrame *dst) {
  const bool quarter = degrees != 180;
  const int width = quarter ? src->height : src->width, height = quarter ? src->width : src->height;
  if (dst->width != width || dst->height != height || dst->format != src->format) {
    av_frame_unref(dst);
    dst->width = width;
    dst->height = height;
    dst->format = src->format;
    if (av_frame_get_buffer(dst, 0) < 0) return false;
  }
  dst->color_range = src->color_range;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
  for (int p = 0; p < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(src->format)); p++) {
    const int shift = p == 0 || p == 3 ? 0 : desc->log2_chroma_w;
    const int w = AV_CEIL_RSHIFT(src->width, shift), h = AV_CEIL_RSHIFT(src->height, shift);
    const uint8_t *s = src->data[p];
    const int ss = src->linesize[p], ds = dst->linesize[p];
    uint8_t *d = dst->data[p];
    if (degrees == 90) {
      for (int r = 0; r < w; r++)
        for (int c = 0; c < h; c++) d[r * ds + c] = s[(h - 1 - c) * ss + r];
    } else if (degrees == 180) {
      for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) d[r * ds + c] = s[(h - 1 - r) * ss + (w - 1 - c)];
    } else {
      for (int r = 0; r < w; r++)
        for (int c = 0; c < h; c++) d[r * ds + c] = s[c * ss + (w - 1 - r)];
    }
  }
  return true;
}

// The libraries' error lines are their own report of damage: a decoder's, of damage it
// conceals in a frame it still gives (a JPEG scan that runs out, a slice left out); a
// demuxer's, of a file cut short or broken inside a frame it drops. Each clip's demuxer
// context carries a counter of them, its decoder context a PacketErrors (frame threads
// copy the decoder's context, the pointer with it). Nothing the libraries log is
// printed: the board says it in its own line.
struct ErrorCounters {
  std::mutex mu;  // guards every PacketErrors too
  std::vector<void *> live;
};

// Made on first use (a decoder may open before this file's statics are), never destroyed.
ErrorCounters &error_counters() {
  static ErrorCounters *counters = new ErrorCounters;
  return *counters;
}

}  // namespace

// The decoder's error lines, by the packet they are about. Each packet is numbered (from
// 1) in the decoder context's reordered_opaque as it is sent; a frame thread works on a
// copy of the context made as its packet is handed to it, so a line logged in a context
// is about that context's packet, however the threads run, and the frame the packet
// gives carries the same number out. A packet's entry is taken by its frame; one whose
// packet gave none is overwritten kPackets packets later, far past any frame still
// held by the decoder.
struct PacketErrors {
  static constexpr int kPackets = 64;
  int64_t packet[kPackets] = {};
  long lines[kPackets] = {};

  static int slot(int64_t number) { return static_cast<int>(static_cast<uint64_t>(number) % kPackets); }
  void count(int64_t number) {
    const int s = slot(number);
    if (packet[s] != number) {
      packet[s] = number;
      lines[s] = 0;
    }
    lines[s]++;
  }
  long take(int64_t number) {
    const int s = slot(number);
    if (packet[s] != number) return 0;
    packet[s] = 0;
    return lines[s];
  }
};

class FfmpegClipDecoder final : public ClipDecoder {
 public:
  // Opens `path`; throws ConfigError (naming `setting`) when it is no video the
  // libraries decode. Pictures (a one-frame image demuxer) are refused too: they are
  // the still source's.
  FfmpegClipDecoder(const std::string &path, const std::string &setting);
  ~FfmpegClipDecoder() override;
  FfmpegClipDecoder(const FfmpegClipDecoder &) = delete;
  FfmpegClipDecoder &operator=(const FfmpegClipDecoder &) = delete;

  bool next(ClipFrame &frame) override;
  FrameRate frame_rate() const override { return rate_; }
  long skipped() const override { return skipped_.load(); }
  long mended() const override { return mended_.load(); }
  long length() const override { return length_; }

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
  int64_t probe_end_ = 0;   // the file position the probe read to
  bool cut_short_ = false;  // the demuxer said so at the end of the file
  long passed_over_ = 0;    // frames the demuxer passed over, among the skipped ones
  // The decoding time of the last video packet read, in the stream's time base;
  // INT64_MIN (none) before the first.
  int64_t last_packet_time_ = INT64_MIN;
  std::string held_warning_;
};

namespace {

void count_decoder_errors(void *context, int level, const char *, va_list) {
  if (level > AV_LOG_ERROR || !context) return;
  const AVClass *kind = *static_cast<const AVClass *const *>(context);
  const AVCodecContext *codec =
      kind == avcodec_get_class() ? static_cast<const AVCodecContext *>(context) : nullptr;
  void *counter = codec                          ? codec->opaque
                  : kind == avformat_get_class() ? static_cast<const AVFormatContext *>(context)->opaque
                                                 : nullptr;
  if (!counter) return;
  ErrorCounters &counters = error_counters();
  std::lock_guard<std::mutex> lock(counters.mu);
  if (std::find(counters.live.begin(), counters.live.end(), counter) == counters.live.end()) return;
  if (codec)
    static_cast<PacketErrors *>(counter)->count(codec->reordered_opaque);
  else
    static_cast<std::atomic<long> *>(counter)->fetch_add(1);
}

// Error lines logged about the packet numbered `number`, taken off the table.
long packet_errors(PacketErrors &errors, int64_t number) {
  ErrorCounters &counters = error_counters();
  std::lock_guard<std::mutex> lock(counters.mu);
  return errors.take(number);
}

}  // namespace

FfmpegClipDecoder::FfmpegClipDecoder(const std::string &path, const std::string &setting)
    : setting_(setting), decoder_errors_(std::make_unique<PacketErrors>()) {
  // The libraries' own log lines would add to the board's one line about a file, and
  // to the console of a program that runs.
  av_log_set_level(AV_LOG_QUIET);
  av_log_set_callback(count_decoder_errors);
  const auto refuse = [&](const std::string &why) {
    release();
    throw ConfigError(setting + ": " + why);
  };
  const char *undecodable = "cannot decode (neither a video nor an image OpenCV reads)";
  format_ = avformat_alloc_context();
  if (!format_) refuse("out of memory");
  format_->opaque = &demuxer_errors_;
  {
    ErrorCounters &counters = error_counters();
    std::lock_guard<std::mutex> lock(counters.mu);
    counters.live.push_back(&demuxer_errors_);
    counters.live.push_back(decoder_errors_.get());
  }
  if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) refuse(undecodable);
  if (picture_format(format_->iformat->name)) refuse(undecodable);
  if (avformat_find_stream_info(format_, nullptr) < 0) refuse(undecodable);
  const AVCodec *decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || !decoder) refuse(undecodable);
  for (unsigned i = 0; i < format_->nb_streams; i++)
    if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_ || avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0)
    refuse(undecodable);
  // Frame threads give the pictures one thread gives, in the same order; slice threads
  // are left out, and so is every other codec's own threading. A clip decodes the same
  // way on any processor too: the decoders' own vector inverse transforms round
  // differently on x86 and on the board's, the plain one is the same on both.
  codec_->thread_count = decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS ? kFrameThreads : 1;
  codec_->thread_type = FF_THREAD_FRAME;
  codec_->flags |= AV_CODEC_FLAG_BITEXACT;
  codec_->idct_algo = FF_IDCT_SIMPLE;
  codec_->opaque = decoder_errors_.get();
  if (avcodec_open2(codec_, decoder, nullptr) < 0) refuse(undecodable);
  frame_threads_ = codec_->active_thread_type & FF_THREAD_FRAME;
  packet_ = av_packet_alloc();
  decoded_ = av_frame_alloc();
  turned_ = av_frame_alloc();
  if (!packet_ || !decoded_ || !turned_) refuse("out of memory");
  turn_ = clockwise_turn(format_->streams[stream_]);
  rate_ = rate_of(format_->streams[stream_]);
  listed_ = std::max<long>(format_->streams[stream_]->nb_frames, 0);
  // What the libraries said while the file was probed and opened concerns no frame
  // given yet (the decoder's lines are about no packet yet); the demuxer's may be about
  // a stretch it passed over in the packets it read ahead.
  probe_damage_ = demuxer_errors_.exchange(0) > 0;
  probe_end_ = avio_tell(format_->pb);
  length_ =
      listed_ > 0 || format_->duration <= 0
          ? listed_
          : std::lround(static_cast<double>(format_->duration) * rate_.num / (AV_TIME_BASE * rate_.den));
}

FfmpegClipDecoder::~FfmpegClipDecoder() { release(); }

void FfmpegClipDecoder::release() {
  {
    ErrorCounters &counters = error_counters();
    std::lock_guard<std::mutex> lock(counters.mu);
    for (void *mine : {static_cast<void *>(decoder_errors_.get()), static_cast<void *>(&demuxer_errors_)})
      counters.live.erase(std::remove(counters.live.begin(), counters.live.end(), mine), counters.live.end());
  }
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_frame_free(&decoded_);
  av_frame_free(&turned_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

void FfmpegClipDecoder::warn(const std::string &what) {
  warned_ = true;
  const std::string line = "board: " + setting_ + ": " + what + "\n";
  // Until a frame has come out the clip may yet be refused as holding none: that one
  // line says it all then.
  if (!gave_a_frame_) {
    if (held_warning_.empty()) held_warning_ = line;
    return;
  }
  stderr_line(line);
}

void FfmpegClipDecoder::damaged(long frame, const std::string &what) {
  if (in_damage_) return;
  in_damage_ = true;
  warn("frame " + std::to_string(frame) + " " + what + "; going on past the damage");
}

// Frames the demuxer passed over by itself in a damaged stretch, as the video packet
// just read says: the ones its decoding time is past the last packet's, at the stream's
// rate. Only after the demuxer said so: a clip of variable rate has gaps of its own.
long FfmpegClipDecoder::passed_over(const AVPacket &packet) {
  const int64_t last = last_packet_time_;
  last_packet_time_ = packet.dts;
  if (packet.dts == AV_NOPTS_VALUE || last == AV_NOPTS_VALUE || packet.dts <= last) return 0;
  const AVRational base = format_->streams[stream_]->time_base;
  const double frames = static_cast<double>(packet.dts - last) * base.num * rate_.num /
                        (static_cast<double>(base.den) * rate_.den);
  return std::max(0L, std::lround(frames) - 1);
}

// At the end: frames the file lists that the demuxer never gave (it passes over a
// damaged stretch of the file by itself) are skipped frames too, named if nothing
// was said about that damage yet.
void FfmpegClipDecoder::count_lost() {
  const long lost = listed_ - (frames_ + skipped_ + empty_);
  listed_ = 0;
  // A file cut short has said where it ends.
  if (lost <= 0 || cut_short_) return;
  if (!warned_)
    stderr_line("board: " + setting_ + ": " + std::to_string(lost) + " of the " +
                std::to_string(frames_ + skipped_ + empty_ + lost) +
                " frames the file lists cannot be read; skipped\n");
  skipped_ += lost;
}

bool FfmpegClipDecoder::next(ClipFrame &frame) {
  int errors_in_a_row = 0;
  for (;;) {
    int r = avcodec_receive_frame(codec_, decoded_);
    // Frames are numbered as the clip holds them, the ones skipped included.
    const long number = frames_ + skipped_;
    if (r == 0) {
      // A frame the decoder mended is shown, and named like a refused one. The damage
      // lasts until a key frame comes whole: the frames before it lean on what was lost.
      // Under frame threads a frame may leave the decoder before its own thread has set
      // its error flags (H.264's reordered frames do), so there its packet's error lines
      // say it alone: they are logged before the frame is done.
      const long lines = packet_errors(*decoder_errors_, decoded_->reordered_opaque);
      const bool flagged = !frame_threads_ && decoded_->decode_error_flags != 0;
      const bool mended = flagged || (decoded_->flags & AV_FRAME_FLAG_CORRUPT) || lines > 0;
      const bool recovered = !mended && decoded_->key_frame;
      const bool converted = convert(frame);
      av_frame_unref(decoded_);
      if (!converted) {
        damaged(number, "cannot be converted");
        skipped_++;
        continue;
      }
      if (mended) {
        damaged(number, "is damaged (shown as the decoder mends it)");
        mended_++;
      } else if (recovered && !cut_short_)
        in_damage_ = false;
      frames_++;
      if (!gave_a_frame_) {
        gave_a_frame_ = true;
        if (!held_warning_.empty()) stderr_line(held_warning_);
      }
      return true;
    }
    if (r == AVERROR_EOF || draining_) {
      count_lost();
      return false;
    }
    if (r != AVERROR(EAGAIN)) {
      damaged(number, "cannot be decoded (" + av_error_text(r) + ")");
      skipped_++;
      if (++errors_in_a_row > kMaxErrorsInARow) return false;
      continue;
    }
    r = av_read_frame(format_, packet_);
    // The frame the demuxer was reading when it said so is lost: the one after every
    // frame handed to the decoder (which may not have given them all yet). Where the
    // file ends there, the clip ends. Where a video packet follows, the stretch passed
    // over is named by its first frame and counted as skipped.
    const bool said = demuxer_errors_.exchange(0) > 0;
    read_damage_ = read_damage_ || said;
    const bool at_end = r < 0 && (r == AVERROR_EOF || avio_feof(format_->pb));
    if (read_damage_ && at_end) {
      read_damage_ = false;
      if (!cut_short_) {
        warn("the clip ends at frame " + std::to_string(sent_ + empty_ + passed_over_) +
             ": the file is cut short");
        cut_short_ = true;
        in_damage_ = true;  // what the decoder mends of the last packets is part of it
      }
    } else if (r >= 0 && packet_->stream_index == stream_) {
      const long lost = passed_over(*packet_);
      if ((read_damage_ || probe_damage_) && lost > 0) {
        damaged(sent_ + empty_ + passed_over_, "cannot be read (the file is damaged there)");
        passed_over_ += lost;
        skipped_ += lost;
      } else if (read_damage_) {
        damaged(sent_ + empty_ + passed_over_, "cannot be read (the file is damaged or cut short there)");
      }
      read_damage_ = false;
      // Packets the probe read ahead come first.
      if (probe_damage_ && (lost > 0 || packet_->pos < 0 || packet_->pos >= probe_end_))
        probe_damage_ = false;
    }
    if (r < 0) {
      if (r != AVERROR_EOF && !avio_feof(format_->pb) && ++errors_in_a_row <= kMaxErrorsInARow) {
        damaged(number, "cannot be read (" + av_error_text(r) + ")");
        continue;
      }
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    errors_in_a_row = 0;
    if (packet_->stream_index != stream_ || packet_->size == 0) {
      // An empty video packet holds no picture (a container's "same as before"); one
      // given to the decoder would end its stream.
      empty_ += packet_->stream_index == stream_;
      av_packet_unref(packet_);
      continue;
    }
    codec_->reordered_opaque = ++sent_;
    r = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (r < 0 && r != AVERROR(EAGAIN)) {
      damaged(number, "cannot be decoded (" + av_error_text(r) + ")");
      skipped_++;
    }
  }
}

bool FfmpegClipDecoder::convert(ClipFrame &frame) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded_->format));
  if (!desc || decoded_->width <= 0 || decoded_->height <= 0) return false;
  // A clip filmed turned (a phone held upright) is shown as its display matrix says.
  const AVFrame *picture = decoded_;
  if (turn_ != 0 && turnable(desc)) {
    if (!turn(decoded_, turn_, turned_)) return false;
    picture = turned_;
  }
  const int width = picture->width, height = picture->height, format = picture->format;
  const bool jpeg_format = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                           format == AV_PIX_FMT_YUVJ411P;
  const int full_range = jpeg_format || picture->color_range == AVCOL_RANGE_JPEG;
  if (width != scaler_width_ || height != scaler_height_ || format != scaler_format_ ||
      full_range != scaler_full_range_) {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    clip_scaler_.reset();
    scaler_format_ = -1;
    if (!sws_isSupportedInput(static_cast<AVPixelFormat>(format))) return false;
    content_ = clip_content({width, height});
    if ((format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) &&
        ClipScaler::takes({width, height}, content_.size())) {
      clip_scaler_ = std::make_unique<ClipScaler>(cv::Size(width, height), content_.size(), full_range);
    } else {
      // Bit-exact: the scaler's x86 vector paths round otherwise than the board's processor.
      const int flags = (content_.width < width ? SWS_AREA : SWS_BILINEAR) | SWS_BITEXACT;
      scaler_ = sws_getContext(width, height, static_cast<AVPixelFormat>(format), content_.width,
                               content_.height, AV_PIX_FMT_YUV422P, flags, nullptr, nullptr, nullptr);
      if (!scaler_) return false;
      // Studio range out; in, what the frame says (a JPEG-range clip is widened to it).
      // The matrix is BT.601 both ways, so Y'CbCr passes through unchanged.
      int *inverse, *table, src_range, dst_range, brightness, contrast, saturation;
      sws_getColorspaceDetails(scaler_, &inverse, &src_range, &table, &dst_range, &brightness, &contrast,
                               &saturation);
      if (!(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) src_range = full_range;
      sws_setColorspaceDetails(scaler_, inverse, src_range, table, 0, brightness, contrast, saturation);
    }
    scaler_width_ = width;
    scaler_height_ = height;
    scaler_format_ = format;
    scaler_full_range_ = full_range;
  }
  frame.content = content_;
  if (clip_scaler_) {
    const uint8_t *const src[3] = {picture->data[0], picture->data[1], picture->data[2]};
    const int stride[3] = {picture->linesize[0], picture->linesize[1], picture->linesize[2]};
    clip_scaler_->scale(src, stride, frame.y.data(), kPictureWidth, frame.cb.data(), frame.cr.data(),
                        kPictureWidth / 2);
    return true;
  }
  // What the scaler writes past a line's end lands in the line's unused tail or in the
  // next line before that is written, and past the last line in the spare bytes.
  uint8_t *dst[4] = {frame.y.data(), frame.cb.data(), frame.cr.data()};
  int dst_stride[4] = {kPictureWidth, kPictureWidth / 2, kPictureWidth / 2};
  return sws_scale(scaler_, picture->data, picture->linesize, 0, height, dst, dst_stride) == content_.height;
}

std::unique_ptr<ClipDecoder> make_clip_decoder(const std::string &path, const std::string &setting) {
  return std::make_unique<FfmpegClipDecoder>(path, setting);
}

}  // namespace board
