// Recording a run to video files, judged by playing the files back: every displayed
// frame in order, the clip's own rate, a full file system, signals, a slow sink and a
// killed run.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "cpu_affinity.h"
#include "file_size_limit.h"
#include "program_run.h"
#include "board_registers.h"
#include "colour_conversion.h"
#include "temp_dir_test.h"

namespace {

using testsupport::kGrayFrameBytes;
using testsupport::kYuvFrameBytes;
using testsupport::run_program;
using Frame = std::vector<unsigned char>;

constexpr int kDelay = 6;  // stores shown before the first camera frame
const std::string kClip = std::string(SAMPLE_DATA_DIR) + "/vtest.avi";
// The vision library's worker threads are not instrumented for the thread checker.
const bool kLibrarySequential = (cv::setNumThreads(0), true);

// A file's frames as a player shows them (BGR, through FFmpeg's decoders), each with its
// time stamp, and the stream's nominal rate; with `planes`, also the decoder's own 4:2:0
// planes of each frame, packed (luma, then Cb, then Cr).
struct Playback {
  bool opened = false;
  double fps = 0;
  std::vector<cv::Mat> frames;
  std::vector<double> msec;
  std::vector<Frame> planes;
};

Frame packed_planes(const AVFrame *frame) {
  Frame packed;
  for (int p = 0; p < 3; p++) {
    const int w = p ? frame->width / 2 : frame->width, h = p ? frame->height / 2 : frame->height;
    for (int y = 0; y < h; y++)
      packed.insert(packed.end(), frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p],
                    frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p] + w);
  }
  return packed;
}

Playback play(const std::string &path, bool planes = false) {
  Playback p;
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return p;
  const int stream = avformat_find_stream_info(format, nullptr) < 0
                         ? -1
                         : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext *codec = nullptr;
  if (stream >= 0) {
    const AVStream *st = format->streams[stream];
    const AVCodec *decoder = avcodec_find_decoder(st->codecpar->codec_id);
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, st->codecpar);
    p.opened = avcodec_open2(codec, decoder, nullptr) == 0;
    p.fps = av_q2d(st->r_frame_rate);
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  SwsContext *scale = nullptr;
  bool draining = false;
  while (p.opened) {
    const int r = avcodec_receive_frame(codec, frame);
    if (r == AVERROR_EOF) break;
    if (r == AVERROR(EAGAIN)) {
      if (draining) break;
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(codec, nullptr);
        draining = true;
      } else {
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
      }
      continue;
    }
    if (r < 0) break;
    scale = sws_getCachedContext(scale, frame->width, frame->height,
                                 static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                 AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
    cv::Mat bgr(frame->height, frame->width, CV_8UC3);
    uint8_t *dst[1] = {bgr.data};
    const int dst_stride[1] = {static_cast<int>(bgr.step)};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
    p.frames.push_back(bgr);
    if (planes && (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P))
      p.planes.push_back(packed_planes(frame));
    p.msec.push_back(1000.0 * frame->best_effort_timestamp * av_q2d(format->streams[stream]->time_base));
    av_frame_unref(frame);
  }
  sws_freeContext(scale);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return p;
}

cv::Mat picture_bgr(const Frame &yuyv) {
  cv::Mat bgr(board::kPictureHeight, board::kPictureWidth, CV_8UC3);
  board::yuyv_to_bgr(yuyv.data(), board::kPictureLineBytes, bgr);
  return bgr;
}

// The sink's frame and dropped counts from the power-off line.
struct SinkCount {
  long frames = -1, dropped = -1;
};

SinkCount sink_count(const std::string &err, const std::string &path) {
  std::smatch m;
  const std::regex line(std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        R"( \((\d+) frames(, (\d+) dropped)?\))");
  if (!std::regex_search(err, m, line)) return {};
  return {std::stol(m[1]), m[3].matched ? std::stol(m[3]) : 0};
}

size_t lines_of(const std::string &text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A program running in the background: its console is read as it comes.
class Running {
 public:
  Running(const std::string &program, const testsupport::EnvList &env, const std::string &err_path) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      close(out[0]);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      for (char **e = environ; *e;) {
        if (strncmp(*e, "BOARD_", 6) == 0)
          unsetenv(std::string(*e, strcspn(*e, "=")).c_str());
        else
          e++;
      }
      for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
      const std::string path = testsupport::program_path(program);
      execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Running() {
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads the console until it holds `n` timing lines; false if it ends first.
  bool wait_for_timing_lines(size_t n) {
    char buf[4096];
    while (timing_lines() < n) {
      const ssize_t got = read(out_, buf, sizeof buf);
      if (got <= 0) return false;
      console_.append(buf, static_cast<size_t>(got));
    }
    return true;
  }
  size_t timing_lines() const {
    size_t n = 0;
    for (size_t at = console_.find("Total FPS"); at != std::string::npos;
         at = console_.find("Total FPS", at + 1))
      n++;
    return n;
  }

  void signal(int signal) const { kill(pid_, signal); }

  // Signals the program, drains its console and returns its wait status.
  int stop(int signal) {
    kill(pid_, signal);
    char buf[4096];
    while (read(out_, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
  std::string console_;
};

std::string text_of(const std::string &path) {
  const auto bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

class Recording : public testsupport::TempDirTest {};

// movecam paints its marks on the picture and plots a graph in the video memory: each
// frame of each file is compared with the raw sinks' frame of a run with the same input.
TEST_F(Recording, EveryDisplayedFrameReachesEachVideoFileInOrder) {
  const int frames = testsupport::sanitized_build() ? 6 : 40;
  const testsupport::EnvList common = {{"BOARD_FRAMES", std::to_string(frames)}};
  const auto run = [&](const std::string &hdmi, const std::string &vmem) {
    testsupport::EnvList env = common;
    env.emplace_back("BOARD_HDMI", dir_ + "/" + hdmi);
    env.emplace_back("BOARD_VMEM", dir_ + "/" + vmem);
    return run_program("movecam", env, 300);
  };
  auto r = run("raw.yuv", "raw.gray");
  ASSERT_EQ(r.status, 0) << r.err;
  // The graph is drawn in the video memory window.
  EXPECT_EQ(r.err.find("nothing was ever drawn"), std::string::npos) << r.err;
  const auto pictures = testsupport::read_frames(dir_ + "/raw.yuv", kYuvFrameBytes);
  const auto planes = testsupport::read_frames(dir_ + "/raw.gray", kGrayFrameBytes);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(frames + kDelay));

  struct Row {
    const char *hdmi, *vmem;
  };
  for (const Row &row :
       {Row{"hdmi.mp4", "vmem.mkv"}, Row{"hdmi.mkv", "vmem.mp4"}, Row{"hdmi.avi", "vmem.avi"}}) {
    SCOPED_TRACE(std::string(row.hdmi) + " + " + row.vmem);
    r = run(row.hdmi, row.vmem);
    ASSERT_EQ(r.status, 0) << r.err;
    const Playback hdmi = play(dir_ + "/" + row.hdmi), vmem = play(dir_ + "/" + row.vmem);
    ASSERT_EQ(hdmi.frames.size(), pictures.size());
    ASSERT_EQ(vmem.frames.size(), planes.size());
    for (size_t i = 0; i < pictures.size(); i++) {
      EXPECT_GE(cv::PSNR(hdmi.frames[i], picture_bgr(pictures[i])), 35.0) << "picture " << i;
      cv::Mat grey;
      cv::cvtColor(vmem.frames[i], grey, cv::COLOR_BGR2GRAY);
      const cv::Mat plane(board::kVideoMemoryRows, board::kVideoMemoryCols, CV_8UC1,
                          const_cast<unsigned char *>(planes[i].data()));
      EXPECT_GE(cv::PSNR(grey, plane), 35.0) << "plane " << i;
    }
  }
  // The encoders' threads do not make runs differ.
  const auto first = testsupport::read_file(dir_ + "/hdmi.mp4");
  r = run("hdmi.mp4", "vmem.mkv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testsupport::read_file(dir_ + "/hdmi.mp4") == first);

  // Lossless H.264: the decoded planes are the raw sinks' frames after the sink's own
  // conversion to 4:2:0 (the plane's chroma neutral grey), byte for byte.
  testsupport::EnvList lossless = common;
  lossless.insert(
      lossless.end(),
      {{"BOARD_CRF", "0"}, {"BOARD_HDMI", dir_ + "/lossless.mp4"}, {"BOARD_VMEM", dir_ + "/lossless.mkv"}});
  r = run_program("movecam", lossless, 300);
  ASSERT_EQ(r.status, 0) << r.err;
  const Playback hdmi = play(dir_ + "/lossless.mp4", true), vmem = play(dir_ + "/lossless.mkv", true);
  ASSERT_EQ(hdmi.planes.size(), pictures.size());
  ASSERT_EQ(vmem.planes.size(), planes.size());
  const size_t luma = board::kPictureWidth * board::kPictureHeight;
  for (size_t i = 0; i < pictures.size(); i++) {
    Frame expected(luma * 3 / 2);
    board::yuyv_to_yuv420(pictures[i].data(), board::kPictureLineBytes, board::kPictureWidth,
                          board::kPictureHeight,
                          {expected.data(), expected.data() + luma, expected.data() + luma * 5 / 4,
                           board::kPictureWidth, board::kPictureWidth / 2, board::kPictureWidth / 2},
                          false);
    EXPECT_TRUE(hdmi.planes[i] == expected) << "picture " << i;
    Frame plane = planes[i];
    plane.resize(board::kVideoMemoryPlaneBytes * 3 / 2, 128);
    EXPECT_TRUE(vmem.planes[i] == plane) << "plane " << i;
  }
}

// The quality and the preset reach the encoder, which records its options in the stream.
TEST_F(Recording, TheH264QualityAndPresetAreTheEncodersOptions) {
  struct Row {
    testsupport::EnvList env;
    const char *crf, *motion_search;
  };
  const Row rows[] = {
      {{}, "crf=23.0", "subme=0"},
      {{{"BOARD_CRF", "40"}}, "crf=40.0", "subme=0"},
      {{{"BOARD_PRESET", "veryfast"}}, "crf=23.0", "subme=2"},
      {{{"BOARD_CRF", "12"}, {"BOARD_PRESET", "medium"}}, "crf=12.0", "subme=7"},
  };
  for (const Row &row : rows) {
    for (const char *name : {"quality.mp4", "quality.mkv"}) {
      const std::string file = dir_ + "/" + name;
      SCOPED_TRACE(std::string(name) + " " + row.crf + " " + row.motion_search);
      testsupport::EnvList env = row.env;
      env.insert(env.end(), {{"BOARD_FRAMES", "2"}, {"BOARD_HDMI", file}});
      const auto r = run_program("emptycam", env, 300);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string text = text_of(file);
      const size_t options = text.find(" - options: ");
      ASSERT_NE(options, std::string::npos);
      const std::string line = text.substr(options, text.find('\0', options) - options);
      EXPECT_NE(line.find(std::string(" ") + row.crf + " "), std::string::npos) << line;
      EXPECT_NE(line.find(std::string(" ") + row.motion_search + " "), std::string::npos) << line;
      EXPECT_EQ(play(file).frames.size(), 2u + kDelay);
    }
  }
}

// A lockstep run takes nothing from the machine: on one, two and four cores (as many of
// those as the test may use) it writes the same bytes to every kind of file. The clip's
// decoder and the encoders run with threads, and movecam marks both outputs.
TEST_F(Recording, ALockstepRunWritesTheSameFilesOnOneTwoAndFourCores) {
  // A sanitizer's build starts each run slowly: one row on one and two cores there.
  const bool brief = testsupport::sanitized_build();
  const int frames = brief ? 4 : 24;
  struct Row {
    const char *hdmi, *vmem;
  };
  const std::vector<Row> rows = {{"hdmi.mp4", "vmem.mkv"}, {"hdmi.avi", "vmem.mp4"}};
  std::vector<int> core_counts;
  for (const int cpus : {1, 2, 4})
    if (core_counts.empty() || std::min(cpus, testsupport::allowed_cpus()) > core_counts.back())
      core_counts.push_back(std::min(cpus, testsupport::allowed_cpus()));
  if (brief) core_counts.resize(std::min<size_t>(core_counts.size(), 2));
  for (const Row &row : brief ? std::vector<Row>(rows.begin(), rows.begin() + 1) : rows) {
    const std::string hdmi = dir_ + "/" + row.hdmi, vmem = dir_ + "/" + row.vmem;
    std::vector<unsigned char> first_hdmi, first_vmem;
    for (const int cpus : core_counts) {
      SCOPED_TRACE(std::string(row.hdmi) + " + " + row.vmem + " on " + std::to_string(cpus) + " core(s)");
      const auto r = testsupport::on_cpus(cpus, [&] {
        return run_program("movecam",
                           {{"BOARD_CAMERA", kClip},
                            {"BOARD_FRAMES", std::to_string(frames)},
                            {"BOARD_HDMI", hdmi},
                            {"BOARD_VMEM", vmem}},
                           300);
      });
      ASSERT_EQ(r.status, 0) << r.err;
      if (cpus == core_counts.front()) {
        first_hdmi = testsupport::read_file(hdmi);
        first_vmem = testsupport::read_file(vmem);
        continue;
      }
      EXPECT_TRUE(testsupport::read_file(hdmi) == first_hdmi) << row.hdmi << " differs from the one-core run";
      EXPECT_TRUE(testsupport::read_file(vmem) == first_vmem) << row.vmem << " differs from the one-core run";
    }
  }
}

TEST_F(Recording, AClipIsStampedAtItsOwnRateAndEverythingElseAtTheDisplays) {
  struct Row {
    std::string camera, clock;
    double fps;
  };
  const int frames = 20;
  const Row rows[] = {{kClip, "lockstep", 10}, {kClip, "realtime", 60}, {"synthetic", "lockstep", 60}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.camera + " " + row.clock);
    const std::string hdmi = dir_ + "/rate.mp4", vmem = dir_ + "/rate.avi";
    const auto r = run_program("emptycam",
                               {{"BOARD_CAMERA", row.camera},
                                {"BOARD_CLOCK", row.clock},
                                {"BOARD_FRAMES", std::to_string(frames)},
                                {"BOARD_HDMI", hdmi},
                                {"BOARD_VMEM", vmem}},
                               300);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &file : {hdmi, vmem}) {
      const Playback p = play(file);
      EXPECT_DOUBLE_EQ(p.fps, row.fps) << file;
      if (row.clock != "lockstep") continue;
      // Frame n plays at n / fps: the video lasts as long as the frames the display showed.
      ASSERT_EQ(p.frames.size(), static_cast<size_t>(frames + kDelay)) << file;
      EXPECT_NEAR(p.msec.back(), 1000.0 * (frames + kDelay - 1) / row.fps, 1.0) << file;
    }
  }
}

// The sink's file system fills mid-run: a small file system of its own, mounted in a
// mount namespace of the child only; the file is copied out before the child ends. The
// summary counts the frames that reached the file, and the library's own lines about the
// failure are not printed beside the board's.
TEST_F(Recording, AFullFileSystemEndsTheRunWithStatus3AndTheFileSoFarPlays) {
  for (const std::string name : {"full.mp4", "full.mkv", "full.avi", "frames/"}) {
    SCOPED_TRACE(name);
    const bool png = name.back() == '/';
    const std::string small = dir_ + "/small", sink = small + "/" + name, copy = dir_ + "/copy-" + name,
                      err = dir_ + "/stderr";
    mkdir(small.c_str(), 0755);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0)
        _exit(100);
      const testsupport::EnvList env = {{"BOARD_FRAMES", "100000"}, {"BOARD_HDMI", sink}};
      const auto r = run_program("emptycam", env, 300);
      FILE *e = fopen(err.c_str(), "w");
      fputs(r.err.c_str(), e);
      fclose(e);
      const std::string cp = "cp -r '" + sink + "' '" + copy + "'";
      _exit(system(cp.c_str()) == 0 ? r.status : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string text = text_of(err);
    // One line says what failed, then the power-off line.
    const std::string failed =
        png ? "board: BOARD_HDMI=" + sink + ": cannot write " + sink + "frame_[0-9]{6}\\.png"
            : "board: BOARD_HDMI=" + sink + ": write failed";
    EXPECT_TRUE(std::regex_search(text, std::regex("^" + failed + ": No space left on device\n"))) << text;
    EXPECT_EQ(lines_of(text), 2u) << text;
    EXPECT_NE(text.find("board: power off: "), std::string::npos) << text;
    const SinkCount count = sink_count(text, sink);
    if (png) {
      // Every file left is whole: a picture cut short is removed.
      long whole = 0;
      for (long k = 0; k < count.frames + 10; k++) {
        char file[32];
        snprintf(file, sizeof file, "frame_%06ld.png", k);
        if (access((copy + file).c_str(), F_OK) != 0) continue;
        EXPECT_FALSE(cv::imread(copy + file, cv::IMREAD_UNCHANGED).empty()) << file;
        whole++;
      }
      EXPECT_GT(whole, 0);
      EXPECT_EQ(whole, count.frames) << text;
      // And they are the first ones, without a hole.
      for (long k = 0; k < count.frames; k++) {
        char file[32];
        snprintf(file, sizeof file, "frame_%06ld.png", k);
        EXPECT_EQ(access((copy + file).c_str(), F_OK), 0) << file << " is missing";
      }
      continue;
    }
    const Playback p = play(copy);
    ASSERT_TRUE(p.opened);
    EXPECT_GT(p.frames.size(), 10u);
    EXPECT_EQ(static_cast<long>(p.frames.size()), count.frames) << text;
  }
}

// A raw sink whose disk fills inside a frame: the frame cut short is taken off, so the
// file holds the whole frames the power-off line counts.
TEST_F(Recording, ARawFrameCutShortByAFullDiskIsTakenOff) {
  for (const auto &[variable, name, frame] : {std::tuple{"BOARD_HDMI", "full.yuv", kYuvFrameBytes},
                                              std::tuple{"BOARD_VMEM", "full.gray", kGrayFrameBytes}}) {
    SCOPED_TRACE(name);
    const std::string path = dir_ + "/" + name, err = dir_ + "/stderr";
    const auto run = testsupport::run_into_file_size_limit(
        "emptycam", {{"BOARD_FRAMES", "1000000"}, {variable, path}}, path, 3 * static_cast<long long>(frame),
        static_cast<long long>(frame) / 2, dir_ + "/out", err);
    ASSERT_GT(run.file_bytes, 0) << "the run never reached the limit";
    EXPECT_EQ(run.status, 3);
    const std::string text = text_of(err);
    EXPECT_EQ(
        text.rfind(std::string("board: ") + variable + "=" + path + ": write failed: File too large\n", 0),
        0u)
        << text;
    EXPECT_EQ(testsupport::file_size(path), run.file_bytes);
    EXPECT_EQ(run.file_bytes % static_cast<long long>(frame), 0);
    EXPECT_EQ(sink_count(text, path).frames, run.file_bytes / static_cast<long long>(frame)) << text;
  }
}

// One frame of a PNG directory that cannot be written (a directory stands in its name),
// while the compressors write the frames after it: the numbering stops there, frames 0
// to 41 and nothing after.
TEST_F(Recording, APngFrameThatCannotBeWrittenEndsTheNumberingWithoutAHole) {
  const std::string sink = dir_ + "/holes/", blocked = sink + "frame_000042.png";
  mkdir(sink.c_str(), 0755);
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  const auto r = run_program("emptycam", {{"BOARD_FRAMES", "60"}, {"BOARD_HDMI", sink}}, 300);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err.rfind("board: BOARD_HDMI=" + sink + ": cannot write " + blocked + ": Is a directory\n", 0),
            0u)
      << r.err;
  EXPECT_EQ(lines_of(r.err), 2u) << r.err;
  EXPECT_EQ(sink_count(r.err, sink).frames, 42) << r.err;
  for (long k = 0; k < 70; k++) {
    char file[32];
    snprintf(file, sizeof file, "frame_%06ld.png", k);
    if (k < 42) {
      EXPECT_FALSE(cv::imread(sink + file, cv::IMREAD_UNCHANGED).empty()) << file;
    } else if (k > 42) {
      EXPECT_NE(access((sink + file).c_str(), F_OK), 0) << file << " is left after the failed frame";
    }
  }
}

// A file that takes no byte at all is refused before the program starts, not counted as
// holding the frames the encoder took.
TEST_F(Recording, AVideoFileThatTakesNoByteIsRefusedAtPowerOn) {
  for (const char *name : {"full.mkv", "full.mp4", "full.avi"}) {
    SCOPED_TRACE(name);
    const std::string link = dir_ + "/" + name;
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    const auto r = run_program("emptycam", {{"BOARD_FRAMES", "3"}, {"BOARD_HDMI", link}}, 300);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "board: BOARD_HDMI=" + link + ": cannot write: No space left on device\n");
  }
}

TEST_F(Recording, AStopSignalInRealtimeCompletesEveryFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string hdmi = dir_ + "/signal.mp4", vmem = dir_ + "/signal.mkv", err = dir_ + "/stderr";
    Running program("emptycam",
                    {{"BOARD_CLOCK", "realtime"},
                     {"BOARD_FRAMES", "1000000"},
                     {"BOARD_HDMI", hdmi},
                     {"BOARD_VMEM", vmem}},
                    err);
    ASSERT_TRUE(program.wait_for_timing_lines(30));
    const int status = program.stop(signal);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = text_of(err);
    for (const std::string &file : {hdmi, vmem}) {
      const SinkCount count = sink_count(text, file);
      ASSERT_GT(count.frames, 0) << text;
      const Playback p = play(file);
      EXPECT_EQ(static_cast<long>(p.frames.size()), count.frames) << file;
    }
  }
}

// The picture goes to a pipe whose reader waits a while: that sink falls behind and
// drops; the plane's sink, to an ordinary file, keeps up and drops nothing.
TEST_F(Recording, ASlowSinkDropsFramesForItselfOnlyAndTheSummaryCountsThem) {
  const std::string fifo = dir_ + "/slow.yuv", gray = dir_ + "/vmem.gray", err = dir_ + "/stderr";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Running program(
      "emptycam",
      {{"BOARD_CLOCK", "realtime"}, {"BOARD_FRAMES", "1000000"}, {"BOARD_HDMI", fifo}, {"BOARD_VMEM", gray}},
      err);
  // The run ends by the switch, however few iterations a loaded machine made by then.
  ASSERT_TRUE(program.wait_for_timing_lines(60));
  program.signal(SIGINT);
  fcntl(reader, F_SETFL, 0);
  size_t bytes = 0;
  std::vector<char> buf(1 << 20);
  for (ssize_t n; (n = read(reader, buf.data(), buf.size())) > 0;) bytes += static_cast<size_t>(n);
  close(reader);
  const int status = program.stop(0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = text_of(err);
  const SinkCount slow = sink_count(text, fifo), other = sink_count(text, gray);
  EXPECT_GT(slow.dropped, 0) << text;
  EXPECT_EQ(other.dropped, 0) << text;
  EXPECT_EQ(bytes, static_cast<size_t>(slow.frames) * kYuvFrameBytes);
  EXPECT_EQ(testsupport::read_frames(gray, kGrayFrameBytes).size(), static_cast<size_t>(other.frames));
  // Both were offered every displayed frame.
  EXPECT_EQ(slow.frames + slow.dropped, other.frames) << text;
}

// Fragments and clusters of about a second reach the file as they are cut: a killed run
// leaves files that play up to about a second before the kill. In lockstep the display
// waits for the sinks' queues, so how much has reached the encoders when the program has
// processed a frame does not depend on the machine's speed (in realtime a slow machine
// drops instead, and its file may hold nothing yet).
TEST_F(Recording, AKilledRecordingPlaysUpToAboutASecondBeforeTheKill) {
  const std::string hdmi = dir_ + "/killed.mp4", vmem = dir_ + "/killed.mkv";
  Running program("emptycam", {{"BOARD_FRAMES", "1000000"}, {"BOARD_HDMI", hdmi}, {"BOARD_VMEM", vmem}},
                  dir_ + "/stderr");
  // The display has shown at least as many frames as the program has processed.
  constexpr size_t kProcessed = 180;
  ASSERT_TRUE(program.wait_for_timing_lines(kProcessed));
  program.stop(SIGKILL);
  for (const std::string &file : {hdmi, vmem}) {
    const Playback p = play(file);
    ASSERT_TRUE(p.opened) << file;
    ASSERT_FALSE(p.frames.empty()) << file;
    // What is lost is the open fragment or cluster (a second), the encoder's few frames in
    // flight and the sink's queue, however slow the machine.
    constexpr size_t kLost = 100;
    EXPECT_GE(p.msec.back(), 1000.0 * (kProcessed - kLost) / 60) << file;
    for (size_t i = 1; i < p.msec.size(); i++) ASSERT_GT(p.msec[i], p.msec[i - 1]) << file << " frame " << i;
  }
}

}  // namespace
