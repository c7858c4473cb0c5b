// Whole runs, each timed as a process, start-up included, on the cores the benchmark
// is given (taskset -c A,B for two): a one-frame start-up beside a program of the
// vision library's core alone; each program on a clip in lockstep with its sinks to
// .mp4, beside the floor (the clip decoded and encoded through the same sinks, no
// program), the vision library's video writer and FFmpeg's own tool; a
// minute in realtime beside lockstep; the page faults of the sinks and of the results
// file.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstring>
#include <memory>

#include "peer_table.h"
#include "board_registers.h"
#include "camera_source.h"
#include "clip_decoder.h"
#include "clip_scaler.h"
#include "colour_conversion.h"
#include "frame_sink.h"
#include "queued_sink.h"
#include "sink_factory.h"
#include "synthetic_scene.h"

#include "board_bench.h"

namespace boardbench {

// A one-frame run on the synthetic scene with no sink beside a program that only links
// the vision library's core and returns, as whole processes in turn, so that both see
// the same load: what a program's start-up, bring-up and one frame cost beside the least
// a program of the library costs. The time is the program's run; `ratio` is the median
// of the pairs' ratios.
void start_up(benchmark::State &state, const char *program) {
  std::vector<double> ratios;
  double yardstick = 0;
  for (auto _ : state) {
    const ProgramRun run = run_program(program, {{"BOARD_FRAMES", "1"}});
    const ProgramRun core = run_program(VISION_CORE_ONLY, {});
    if (!run.ok) return state.SkipWithError((std::string(program) + " failed: " + run.err).c_str());
    if (!core.exited) return state.SkipWithError("the core-only program failed");
    state.SetIterationTime(run.seconds);
    ratios.push_back(run.seconds / core.seconds);
    yardstick += core.seconds;
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["core_only_ms"] = 1e3 * yardstick / static_cast<double>(state.iterations());
}

// A program on the clip in lockstep, its picture (and, with `plane`, its video memory)
// to .mp4; with `sinks` false, to nowhere (what the program costs by itself).
void clip_to_mp4(benchmark::State &state, const char *program, bool plane, bool sinks = true) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  double cpu = 0;
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::string>> env = {{"BOARD_CAMERA", kClip}};
    if (sinks) env.emplace_back("BOARD_HDMI", dir + "/hdmi.mp4");
    if (sinks && plane) env.emplace_back("BOARD_VMEM", dir + "/vmem.mp4");
    const ProgramRun run = run_program(program, env);
    if (!run.ok) return state.SkipWithError((std::string(program) + " failed: " + run.err).c_str());
    state.SetIterationTime(run.seconds);
    cpu += run.cpu_seconds;
  }
  remove_dir(dir);
  state.counters["fps"] = benchmark::Counter(kDisplayed, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_ms_per_frame"] = 1e3 * cpu / static_cast<double>(state.iterations()) / kDisplayed;
}

// The floor of FFmpeg's own tool on the same cores: the clip scaled into the same
// letterbox and encoded the same way, to one .mp4 (the command of the issue that asked
// for it) or, with `plane`, also the 1280 x 720 grey plane to a second one. Timed as a
// whole process, start-up included.
void ffmpeg_floor(benchmark::State &state, bool plane) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  const std::string encode = " -pix_fmt yuv420p -c:v libx264 -preset ultrafast ";
  const std::string command =
      "ffmpeg -nostdin -v error -y -threads 2 -i '" + kClip + "' " +
      (plane ? "-filter_complex '[0:v]split[a][b];[a]scale=1280:960,pad=1280:1024:0:32[h];"
               "[b]scale=1280:720,format=gray[v]' -map '[h]'" +
                   encode + "'" + dir + "/hdmi.mp4' -map '[v]'" + encode + "'" + dir + "/vmem.mp4'"
             : "-vf scale=1280:960,pad=1280:1024:0:32" + encode + "'" + dir + "/hdmi.mp4'");
  double cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpu += cpu_seconds(usage);
  }
  remove_dir(dir);
  state.counters["fps"] = benchmark::Counter(kClipFrames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_ms_per_frame"] = 1e3 * cpu / static_cast<double>(state.iterations()) / kClipFrames;
}

// The program on the clip with its results file alone, beside the same run without it,
// the two taken in turn so that both see the same load: what the results hook and the
// sink's worker cost the frame loop. The time is the run with the file; the counters
// give both rates and their ratio.
void clip_results(benchmark::State &state, const char *program) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  double with = 0, without = 0;
  for (auto _ : state) {
    const ProgramRun alone = run_program(program, {{"BOARD_CAMERA", kClip}});
    const ProgramRun run =
        run_program(program, {{"BOARD_CAMERA", kClip}, {"BOARD_RESULTS", dir + "/found.jsonl"}});
    if (!run.ok || !alone.ok)
      return state.SkipWithError((std::string(program) + " failed: " + run.err + alone.err).c_str());
    state.SetIterationTime(run.seconds);
    with += run.seconds;
    without += alone.seconds;
  }
  remove_dir(dir);
  const double runs = static_cast<double>(state.iterations());
  state.counters["fps"] = kDisplayed * runs / with;
  state.counters["fps_without"] = kDisplayed * runs / without;
  state.counters["with_per_without"] = with / without;
}

// The clip decoded frame by frame through FFmpeg's libraries and letterboxed into a
// YUYV picture, as the camera does.
class ClipDecoder {
 public:
  ClipDecoder() {
    if (avformat_open_input(&format_, kClip.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(format_, nullptr) < 0) return;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) return;
    const AVCodecParameters *par = format_->streams[stream_]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    codec_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codec_, par);
    codec_->thread_count = 1;
    if (avcodec_open2(codec_, codec, nullptr) < 0) return;
    content_ = board::letterbox({par->width, par->height});
    scale_ = sws_getContext(par->width, par->height, static_cast<AVPixelFormat>(par->format), content_.width,
                            content_.height, AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr, nullptr);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~ClipDecoder() {
    sws_freeContext(scale_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }
  bool ok() const { return scale_ != nullptr; }

  // The next frame into `picture` (1280 x 1024 YUYV, packed); false at the end.
  bool next(uint8_t *picture) {
    for (;;) {
      const int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) break;
      if (r == AVERROR_EOF) return false;
      if (av_read_frame(format_, packet_) < 0) {
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
    for (int y = 0; y < board::kPictureHeight; y += content_.y + content_.height) {
      const int rows = y == 0 ? content_.y : board::kPictureHeight - y;
      for (int k = 0; k < rows; k++) {
        uint16_t *row = reinterpret_cast<uint16_t *>(picture + (y + k) * board::kPictureLineBytes);
        std::fill(row, row + board::kPictureWidth, uint16_t{0x8010});
      }
    }
    uint8_t *dst[1] = {picture + content_.y * board::kPictureLineBytes + 2 * content_.x};
    const int dst_stride[1] = {board::kPictureLineBytes};
    sws_scale(scale_, frame_->data, frame_->linesize, 0, frame_->height, dst, dst_stride);
    av_frame_unref(frame_);
    return true;
  }

 private:
  AVFormatContext *format_ = nullptr;
  AVCodecContext *codec_ = nullptr;
  SwsContext *scale_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
  int stream_ = -1;
  cv::Rect content_;
};

// What the video memory holds in the stand-in: where the picture's luma moved since
// the previous frame, white on black, as a program's foreground mask.
void motion_plane(const uint8_t *picture, std::vector<uint8_t> &previous, uint8_t *plane) {
  for (uint32_t y = 0; y < board::kVideoMemoryRows; y++) {
    const uint8_t *row = picture + (y + 152) * board::kPictureLineBytes;
    uint8_t *prev = previous.data() + y * board::kVideoMemoryCols;
    uint8_t *out = plane + y * board::kVideoMemoryCols;
    for (uint32_t x = 0; x < board::kVideoMemoryCols; x++) {
      const uint8_t luma = row[2 * x];
      out[x] = std::abs(luma - prev[x]) > 24 ? 255 : 0;
      prev[x] = luma;
    }
  }
}

// No program: the clip decoded, each frame handed to the same sinks as a program's run
// gives them (the display's conversion, the queue, the encoder on its worker thread).
void clip_floor(benchmark::State &state, bool plane) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  for (auto _ : state) {
    ClipDecoder clip;
    if (!clip.ok()) return state.SkipWithError("vtest.avi cannot be decoded");
    std::vector<uint8_t> picture(board::kPictureBytes), previous(board::kVideoMemoryPlaneBytes, 0);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<board::QueuedSink> sinks[2];
    for (int k = 0; k < (plane ? 2 : 1); k++) {
      const board::SinkContent content = k == 0 ? board::SinkContent::picture : board::SinkContent::plane;
      auto sink = board::open_sink(
          "BOARD_HDMI", {board::SinkKind::video, dir + (k ? "/vmem.mp4" : "/hdmi.mp4"), {}}, content);
      sink->start({});
      const std::string where = "BOARD_HDMI=" + sink->path();
      sinks[k] = std::make_unique<board::QueuedSink>(std::move(sink), content, true, where);
    }
    int frames = 0;
    bool more = true;
    while (frames < kDisplayed) {
      // The display goes on showing the last frame while the pipeline drains.
      if (more) more = clip.next(picture.data());
      sinks[0]->hand_over(picture.data(), board::kPictureLineBytes);
      if (plane) {
        motion_plane(picture.data(), previous, sinks[1]->acquire());
        sinks[1]->commit();
      }
      frames++;
    }
    for (auto &sink : sinks)
      if (sink && !sink->finish().empty()) return state.SkipWithError("a sink failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  remove_dir(dir);
  state.counters["fps"] = benchmark::Counter(kDisplayed, benchmark::Counter::kIsIterationInvariantRate);
}

// The sinks' peer: the picture to BGR and the vision library's video writer at its
// defaults, on the display path, with no thread or encoder settings of their own.
void clip_library_writer(benchmark::State &state, bool plane) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  for (auto _ : state) {
    ClipDecoder clip;
    if (!clip.ok()) return state.SkipWithError("vtest.avi cannot be decoded");
    std::vector<uint8_t> picture(board::kPictureBytes), previous(board::kVideoMemoryPlaneBytes, 0),
        mask(board::kVideoMemoryPlaneBytes);
    const auto start = std::chrono::steady_clock::now();
    const int fourcc = cv::VideoWriter::fourcc('a', 'v', 'c', '1');
    cv::VideoWriter hdmi(dir + "/hdmi.mp4", cv::CAP_FFMPEG, fourcc, 60,
                         {board::kPictureWidth, board::kPictureHeight});
    cv::VideoWriter vmem;
    if (plane) vmem.open(dir + "/vmem.mp4", cv::CAP_FFMPEG, fourcc, 60, {1280, 720});
    if (!hdmi.isOpened() || (plane && !vmem.isOpened())) return state.SkipWithError("no video writer");
    cv::Mat bgr, grey_bgr;
    bool more = true;
    for (int frames = 0; frames < kDisplayed; frames++) {
      if (more) more = clip.next(picture.data());
      bgr.create(board::kPictureHeight, board::kPictureWidth, CV_8UC3);
      board::yuyv_to_bgr(picture.data(), board::kPictureLineBytes, bgr);
      hdmi.write(bgr);
      if (plane) {
        motion_plane(picture.data(), previous, mask.data());
        cv::cvtColor(cv::Mat(720, 1280, CV_8UC1, mask.data()), grey_bgr, cv::COLOR_GRAY2BGR);
        vmem.write(grey_bgr);
      }
    }
    hdmi.release();
    vmem.release();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  remove_dir(dir);
  state.counters["fps"] = benchmark::Counter(kDisplayed, benchmark::Counter::kIsIterationInvariantRate);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every "Total FPS: <rate>" of a console.
std::vector<double> total_fps(const std::string &console) {
  std::vector<double> rates;
  for (size_t at = console.find("Total FPS: "); at != std::string::npos;
       at = console.find("Total FPS: ", at + 1))
    rates.push_back(atof(console.c_str() + at + 11));
  return rates;
}

// Frames a sink dropped, from the power-off line's "<path> (<n> frames, <m> dropped)".
long dropped(const std::string &err, const std::string &path) {
  const size_t at = err.find(path + " (");
  if (at == std::string::npos) return -1;
  const size_t comma = err.find(", ", at + path.size());
  return comma == std::string::npos ? -1 : atol(err.c_str() + comma + 2);
}

// A minute of the realtime clock on the synthetic scene, both sinks to .mp4; with
// `clock` "lockstep", the same camera frames in lockstep, for the CPU time per displayed
// frame beside realtime's.
void camera_minute(benchmark::State &state, const char *program, const char *clock) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  for (auto _ : state) {
    const std::string hdmi = dir + "/hdmi.mp4", vmem = dir + "/vmem.mp4";
    const ProgramRun run = run_program(
        program,
        {{"BOARD_CLOCK", clock}, {"BOARD_FRAMES", "3600"}, {"BOARD_HDMI", hdmi}, {"BOARD_VMEM", vmem}});
    if (!run.ok) return state.SkipWithError((std::string(program) + " failed: " + run.err).c_str());
    state.SetIterationTime(run.seconds);
    const long shown = displayed_frames(run.err);
    state.counters["cpu_ms_per_displayed"] =
        shown > 0 ? 1e3 * run.cpu_seconds / static_cast<double>(shown) : 0;
    if (strcmp(clock, "realtime") != 0) continue;
    state.counters["median_total_fps"] = median(total_fps(run.out));
    state.counters["hdmi_dropped"] = static_cast<double>(dropped(run.err, hdmi));
    state.counters["vmem_dropped"] = static_cast<double>(dropped(run.err, vmem));
  }
  remove_dir(dir);
}

// Minor page faults per displayed frame once warm: the difference of a short and a long
// run of `program` with `settings`, over the extra frames; the fewest of three runs each,
// as the process start varies by a few hundred faults.
void warm_faults_per_frame(benchmark::State &state, const char *program, const Env &settings) {
  constexpr int kShort = 120, kLong = 480;
  for (auto _ : state) {
    long faults[2] = {LONG_MAX, LONG_MAX};
    for (int k = 0; k < 2; k++)
      for (int attempt = 0; attempt < 3; attempt++) {
        Env env = settings;
        env.emplace_back("BOARD_FRAMES", std::to_string(k ? kLong : kShort));
        const ProgramRun run = run_program(FIXTURE_DIR "/" + std::string(program), env);
        if (!run.ok) return state.SkipWithError((std::string(program) + " failed: " + run.err).c_str());
        faults[k] = std::min(faults[k], run.minor_faults);
      }
    state.counters["faults_per_frame"] = static_cast<double>(faults[1] - faults[0]) / (kLong - kShort);
  }
}

// emptycam on the synthetic scene with both sinks to .mp4.
void sink_page_faults(benchmark::State &state) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  warm_faults_per_frame(state, "emptycam",
                        {{"BOARD_HDMI", dir + "/hdmi.mp4"}, {"BOARD_VMEM", dir + "/vmem.mp4"}});
  remove_dir(dir);
}

// The results file: countcam, which reports every iteration.
void results_page_faults(benchmark::State &state) {
  const std::string dir = temp_dir();
  warm_faults_per_frame(state, "countcam", {{"BOARD_RESULTS", dir + "/found.csv"}});
  remove_dir(dir);
}

BENCHMARK_CAPTURE(start_up, hellocam, "hellocam")->Apply(timed_runs<31, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(start_up, movecam, "movecam")->Apply(timed_runs<31, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, movecam, "movecam", true)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, blobcam, "blobcam", true)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, facecam, "facecam", false)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, movecam_hdmi, "movecam", false)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, blobcam_hdmi, "blobcam", false)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, movecam_no_sinks, "movecam", true, false)
    ->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, blobcam_no_sinks, "blobcam", true, false)
    ->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_to_mp4, facecam_no_sinks, "facecam", false, false)
    ->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_floor, two_sinks, true)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_floor, hdmi_sink, false)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_library_writer, two_sinks, true)->Apply(timed_runs<1, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_library_writer, hdmi_sink, false)->Apply(timed_runs<1, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(ffmpeg_floor, two_outputs, true)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(ffmpeg_floor, hdmi_output, false)->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(camera_minute, movecam_realtime, "movecam", "realtime")
    ->Apply(timed_runs<1, benchmark::kSecond>);
BENCHMARK_CAPTURE(camera_minute, movecam_lockstep, "movecam", "lockstep")
    ->Apply(timed_runs<1, benchmark::kSecond>);
BENCHMARK_CAPTURE(camera_minute, blobcam_realtime, "blobcam", "realtime")
    ->Apply(timed_runs<1, benchmark::kSecond>);
BENCHMARK_CAPTURE(camera_minute, blobcam_lockstep, "blobcam", "lockstep")
    ->Apply(timed_runs<1, benchmark::kSecond>);
BENCHMARK_CAPTURE(camera_minute, facecam_realtime, "facecam", "realtime")
    ->Apply(timed_runs<1, benchmark::kSecond>);
BENCHMARK_CAPTURE(camera_minute, facecam_lockstep, "facecam", "lockstep")
    ->Apply(timed_runs<1, benchmark::kSecond>);
BENCHMARK(sink_page_faults)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clip_results, movecam, "movecam")->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_results, blobcam, "blobcam")->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_results, facecam, "facecam")->Apply(timed_runs<2, benchmark::kMillisecond>);
BENCHMARK(results_page_faults)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace boardbench
