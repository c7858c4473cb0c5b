// Video files through FFmpeg's libraries: H.264 in MP4 and Matroska, Motion JPEG in AVI,
// the frame-store picture converted straight to the encoder's 4:2:0.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "av_error_text.h"
#include "board_registers.h"
#include "colour_conversion.h"
#include "frame_sink.h"
#include "sink_files.h"
#include "sink_kinds.h"
#include "video_module.h"

namespace board {
namespace {

// Motion JPEG quantiser scale: 2 is near lossless, 31 the coarsest.
constexpr int kJpegQuality = 3;
constexpr int kIoBufferBytes = 1 << 16;
// Encoder threads of a repeatable run: libx264's frames depend on how many threads share
// them, and its own choice follows the cores. Four keep two cores as busy as its choice
// there (three), and cost one core little.
constexpr int kRepeatableThreads = 4;

class VideoSink : public FrameSink {
 public:
  VideoSink(const std::string &variable, const std::string &path, SinkContent content,
            const H264Setting &h264)
      : FrameSink(path), where_(variable + "=" + path), content_(content), h264_(h264) {
    fd_ = open_sink_file(path);
    if (fd_ < 0) throw ConfigError(where_ + ": cannot write: " + strerror(errno));
  }
  ~VideoSink() override {
    try {
      finish();
    } catch (const std::exception &) {
    }
    release();
  }

  void start(FrameRate rate) override {
    // The libraries' own log lines would add to the board's one line about a file.
    av_log_set_level(AV_LOG_QUIET);
    const bool jpeg = ends_with(path(), ".avi");
    cut_at_key_frames_ = !jpeg;
    const int width = kPictureWidth;
    const int height = content_ == SinkContent::picture ? kPictureHeight : static_cast<int>(kVideoMemoryRows);
    if (avformat_alloc_output_context2(&format_, nullptr, nullptr, path().c_str()) < 0)
      throw ConfigError(where_ + ": no muxer for this file type");
    const AVCodec *codec =
        jpeg ? avcodec_find_encoder(AV_CODEC_ID_MJPEG) : avcodec_find_encoder_by_name("libx264");
    if (!codec)
      throw ConfigError(where_ + ": no " + (jpeg ? "Motion JPEG" : "H.264 (libx264)") + " encoder here");
    codec_ = avcodec_alloc_context3(codec);
    codec_->width = width;
    codec_->height = height;
    codec_->time_base = AVRational{rate.den, rate.num};
    codec_->framerate = AVRational{rate.num, rate.den};
    // The picture is BT.601 studio range; the plane holds 0..255 as it is. Motion JPEG
    // means full range, so the picture is stretched for it.
    full_range_ = jpeg && content_ == SinkContent::picture;
    const bool tagged_full = jpeg || content_ == SinkContent::plane;
    codec_->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    codec_->color_range = tagged_full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_primaries = AVCOL_PRI_SMPTE170M;
    codec_->color_trc = AVCOL_TRC_SMPTE170M;
    codec_->thread_count = repeatable_ ? kRepeatableThreads : 0;
    if (jpeg) {
      codec_->flags |= AV_CODEC_FLAG_QSCALE;
      codec_->global_quality = FF_QP2LAMBDA * kJpegQuality;
    } else {
      // A key frame every second of display time starts each fragment, also when a sink
      // that falls behind drops frames (then the encoder's own count of frames would
      // stretch the fragments).
      key_interval_ = std::max(1, (rate.num + rate.den / 2) / rate.den);
      codec_->gop_size = key_interval_;
      av_opt_set(codec_->priv_data, "preset", h264_.preset.c_str(), 0);
      // 0 makes the encoder lossless: the decoded 4:2:0 planes are the ones given.
      av_opt_set_double(codec_->priv_data, "crf", h264_.crf, 0);
      av_opt_set(codec_->priv_data, "forced-idr", "1", 0);
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(codec_, codec, nullptr);
    if (r < 0) throw ConfigError(where_ + ": cannot open the encoder: " + av_error_text(r));

    stream_ = avformat_new_stream(format_, nullptr);
    avcodec_parameters_from_context(stream_->codecpar, codec_);
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;

    uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferBytes));
    format_->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &VideoSink::write_bytes,
                                     &VideoSink::seek_bytes);
    // Everything muxed goes to the file at once, so a killed run loses only the open
    // fragment (MP4) or cluster (Matroska).
    // No random identifiers: the same frames give the same file.
    format_->flags |= AVFMT_FLAG_FLUSH_PACKETS | AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    AVDictionary *options = nullptr;
    if (ends_with(path(), ".mp4"))
      av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    if (ends_with(path(), ".mkv")) av_dict_set(&options, "cluster_time_limit", "1000", 0);
    r = avformat_write_header(format_, &options);
    av_dict_free(&options);
    // A muxer may report its header written when its flush failed.
    if (r < 0 || io_errno_) throw ConfigError(where_ + ": cannot write: " + failure_text(r));

    frame_ = av_frame_alloc();
    converted_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !converted_ || !packet_) throw ConfigError(where_ + ": out of memory");
    for (AVFrame *f : {frame_, converted_}) {
      f->format = codec_->pix_fmt;
      f->width = width;
      f->height = height;
      f->color_range = codec_->color_range;
    }
    if (av_frame_get_buffer(frame_, 0) < 0) throw ConfigError(where_ + ": out of memory");
    if (content_ == SinkContent::plane) neutral_chroma();
    // The picture may be converted on the display path, into the queue's buffer, when the
    // encoder is done with each frame by the time it asks for the next: a frame-threaded
    // one (Motion JPEG on several threads) still reads it after that, while the display
    // fills the buffer again.
    convert_on_display_ = content_ == SinkContent::picture && !(codec_->active_thread_type & FF_THREAD_FRAME);
    started_ = true;
  }

  std::size_t converted_bytes() const override {
    return convert_on_display_ ? kAlignment + kConvertedPlanes + kEncoderOverread : 0;
  }

  void convert(const uint8_t *picture, std::size_t stride, uint8_t *buffer) const override {
    yuyv_to_yuv420(picture, stride, kPictureWidth, kPictureHeight, converted_planes(buffer), full_range_);
  }

  void write(const cv::Mat &frame) override {
    if (!started_) start(FrameRate{});
    // The encoder copies each frame in, so the buffer is free again unless the library
    // still holds it; then it is replaced.
    int r = av_frame_make_writable(frame_);
    if (r < 0) fail(r);
    if (content_ == SinkContent::plane && frame_->data[1] != grey_chroma_) neutral_chroma();
    if (content_ == SinkContent::picture) {
      yuyv_to_yuv420(frame.data, frame.step, frame.cols, frame.rows,
                     {frame_->data[0], frame_->data[1], frame_->data[2], frame_->linesize[0],
                      frame_->linesize[1], frame_->linesize[2]},
                     full_range_);
    } else {
      for (int y = 0; y < frame.rows; y++)
        memcpy(frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0], frame.ptr(y),
               frame.cols);
    }
    encode(frame_);
  }

  // The encoder is given the queue's buffer itself, by a reference that frees nothing;
  // it must have let go of it before the buffer goes back to the queue.
  void write_converted(uint8_t *buffer) override {
    const Yuv420Planes planes = converted_planes(buffer);
    converted_->buf[0] = av_buffer_create(
        planes.y, kConvertedPlanes, [](void *, uint8_t *) {}, nullptr, 0);
    if (!converted_->buf[0]) fail(AVERROR(ENOMEM));
    uint8_t *data[3] = {planes.y, planes.u, planes.v};
    const std::ptrdiff_t lines[3] = {planes.y_stride, planes.u_stride, planes.v_stride};
    for (int p = 0; p < 3; p++) {
      converted_->data[p] = data[p];
      converted_->linesize[p] = static_cast<int>(lines[p]);
    }
    encode(converted_);
    const bool held = av_buffer_get_ref_count(converted_->buf[0]) > 1;
    av_frame_unref(converted_);
    if (held) {
      failed_ = true;
      throw std::runtime_error(where_ + ": the encoder holds on to a frame it has been given");
    }
  }

  void finish() override {
    if (!started_ || done_) return;
    done_ = true;
    if (failed_) {
      // What reached the file so far stays playable; the rest cannot be written.
      release();
      return;
    }
    int r = avcodec_send_frame(codec_, nullptr);
    if (r < 0) fail(r);
    drain();
    r = av_write_trailer(format_);
    if (r < 0) fail(r);
    avio_flush(format_->pb);
    if (io_errno_) fail(AVERROR(io_errno_));
    frames_ = muxed_;
    release();
  }

 private:
  void encode(AVFrame *frame) {
    frame->pts = static_cast<int64_t>(index_++);
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (key_interval_ > 0 && frame->pts >= next_key_) {
      frame->pict_type = AV_PICTURE_TYPE_I;
      next_key_ = frame->pts + key_interval_;
    }
    if (codec_->flags & AV_CODEC_FLAG_QSCALE) frame->quality = codec_->global_quality;
    const int r = avcodec_send_frame(codec_, frame);
    if (r < 0) fail(r);
    drain();
  }

  // A converted picture's planes in its buffer: luma, then Cb and Cr, each aligned as
  // the encoder's vector code likes its lines.
  static Yuv420Planes converted_planes(uint8_t *buffer) {
    const auto at = reinterpret_cast<std::uintptr_t>(buffer);
    uint8_t *y = buffer + ((kAlignment - at % kAlignment) % kAlignment);
    uint8_t *u = y + kLumaBytes;
    uint8_t *v = u + kChromaBytes;
    return {y, u, v, kPictureWidth, kPictureWidth / 2, kPictureWidth / 2};
  }
  static constexpr int kAlignment = 64;
  static constexpr int kLumaBytes = kPictureWidth * kPictureHeight;
  static constexpr int kChromaBytes = kLumaBytes / 4;
  static constexpr int kConvertedPlanes = kLumaBytes + 2 * kChromaBytes;
  // Beyond the last line, as the library's own frame buffers have.
  static constexpr int kEncoderOverread = 64;

  // The plane's chroma stays neutral grey in every frame.
  void neutral_chroma() {
    for (int p = 1; p < 3; p++)
      memset(frame_->data[p], 128, static_cast<size_t>(frame_->linesize[p]) * frame_->height / 2);
    grey_chroma_ = frame_->data[1];
  }

  void drain() {
    for (;;) {
      int r = avcodec_receive_packet(codec_, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) fail(r);
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      const bool key = packet_->flags & AV_PKT_FLAG_KEY;
      r = av_interleaved_write_frame(format_, packet_);
      if (r < 0 || io_errno_) fail(r < 0 ? r : AVERROR(io_errno_));
      // The count is of frames in the file, which is less than those muxed: MP4 and
      // Matroska hold a fragment or cluster back until the next key frame starts one
      // (every packet is flushed, so what the muxer lets go is in the file); AVI holds
      // nothing back.
      if (!cut_at_key_frames_ || key) {
        frames_ = cut_at_key_frames_ ? muxed_ : muxed_ + 1;
        whole_bytes_ = lseek(fd_, 0, SEEK_CUR);
      }
      muxed_++;
    }
  }

  std::string failure_text(int averror) const {
    return io_errno_ ? std::string(strerror(io_errno_)) : av_error_text(averror);
  }

  [[noreturn]] void fail(int averror) {
    failed_ = true;
    // A frame cut short by a full disk is taken off again: the file ends with the last
    // whole one the count names.
    if (io_errno_ && whole_bytes_ > 0) {
      const int cut = ftruncate(fd_, whole_bytes_);  // not for a pipe; nothing to add then
      (void)cut;
    }
    throw std::runtime_error(io_errno_ ? write_failure(where_, io_errno_)
                                       : where_ + ": write failed: " + av_error_text(averror));
  }

  void release() {
    if (format_) {
      if (format_->pb) {
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
      }
      avformat_free_context(format_);
      format_ = nullptr;
    }
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_frame_free(&converted_);
    av_packet_free(&packet_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  static int write_bytes(void *opaque, uint8_t *data, int size) {
    auto *self = static_cast<VideoSink *>(opaque);
    const int error = write_fully(self->fd_, data, static_cast<std::size_t>(size));
    if (!error) return size;
    self->io_errno_ = error;
    return AVERROR(error);
  }

  static int64_t seek_bytes(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<VideoSink *>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat st;
      return fstat(self->fd_, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  std::string where_;
  SinkContent content_;
  H264Setting h264_;
  int fd_ = -1;
  bool full_range_ = false, started_ = false, done_ = false, failed_ = false;
  bool cut_at_key_frames_ = false;  // MP4 fragments, Matroska clusters
  bool convert_on_display_ = false;
  uint64_t muxed_ = 0;      // one packet per frame: no frame is held for reordering
  off_t whole_bytes_ = -1;  // the file's length after the frames counted
  int io_errno_ = 0;
  int key_interval_ = 0;  // display frames between key frames; 0 for an intra-only codec
  int64_t next_key_ = 0;
  AVFormatContext *format_ = nullptr;
  AVCodecContext *codec_ = nullptr;
  AVStream *stream_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVFrame *converted_ = nullptr;  // lends a queue buffer's planes to the encoder
  AVPacket *packet_ = nullptr;
  const uint8_t *grey_chroma_ = nullptr;
};

}  // namespace

std::unique_ptr<FrameSink> make_video_sink(const std::string &variable, const std::string &path,
                                           SinkContent content, const H264Setting &h264) {
  return std::make_unique<VideoSink>(variable, path, content, h264);
}

}  // namespace board
