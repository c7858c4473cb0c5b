// The board model's own passes, each beside the nearest library call: the camera's
// conversions (synthetic scene, decoded video, the clip scaler) and the display's; and
// emptycam's frame loop, bring-up, faults and the camera's allocations per frame.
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

using board::kPictureHeight;
using board::kPictureWidth;

constexpr std::size_t kStoreStride = 4096;

std::vector<uint8_t> &store() {
  static std::vector<uint8_t> s(kStoreStride * kPictureHeight);
  return s;
}

cv::Mat camera_picture() {
  cv::Mat bgr;
  board::render_synthetic_frame(17, bgr);
  return bgr;
}

void synthetic_camera_frame(benchmark::State &state) {
  long k = 0;
  for (auto _ : state) {
    board::render_synthetic_yuyv(k++, store().data(), kStoreStride);
    benchmark::ClobberMemory();
  }
}

void camera_conversion(benchmark::State &state) {
  const cv::Mat bgr = camera_picture();
  for (auto _ : state) {
    board::bgr_to_yuyv(bgr, store().data(), kStoreStride);
    benchmark::ClobberMemory();
  }
}

// The library has no packed 4:2:2 encoder; its full-resolution YUV conversion is the
// nearest call, and does more (three full planes of output).
void camera_conversion_peer(benchmark::State &state) {
  const cv::Mat bgr = camera_picture();
  cv::Mat yuv;
  for (auto _ : state) {
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    benchmark::ClobberMemory();
  }
}

// A 768 x 576 clip through the vision library, decoded frame by frame to BGR.
class Clip {
 public:
  Clip() { open(); }
  const cv::Mat &next() {
    if (!capture_.read(frame_)) {
      open();
      capture_.read(frame_);
    }
    return frame_;
  }
  bool ok() const { return capture_.isOpened(); }

 private:
  void open() { capture_.open(kClip, cv::CAP_FFMPEG); }
  cv::VideoCapture capture_;
  cv::Mat frame_;
};

void copy_to_store(const board::ClipFrame &frame) { frame.copy_to(store().data(), kStoreStride); }

// What the camera does per clip frame (decode, then scale the decoder's planes into
// 4:2:2 planes), and the packing into a frame store.
void video_camera_frame(benchmark::State &state) {
  auto decoder = board::open_clip_decoder(kClip, "bench");
  board::ClipFrame frame;
  for (auto _ : state) {
    if (!decoder->next(frame)) {
      state.PauseTiming();
      decoder = board::open_clip_decoder(kClip, "bench");
      decoder->next(frame);
      state.ResumeTiming();
    }
    copy_to_store(frame);
    benchmark::ClobberMemory();
  }
}

// The camera's path before: the library's decoder to BGR, resized into the letterbox and
// converted by the exact BGR rules.
void video_camera_frame_bgr(benchmark::State &state) {
  Clip clip;
  if (!clip.ok()) return state.SkipWithError("vtest.avi cannot be opened");
  board::FrameConverter converter;
  for (auto _ : state) {
    converter.convert(clip.next(), store().data(), kStoreStride);
    benchmark::ClobberMemory();
  }
}

void video_camera_frame_peer(benchmark::State &state) {
  Clip clip;
  if (!clip.ok()) return state.SkipWithError("vtest.avi cannot be opened");
  cv::Mat canvas(kPictureHeight, kPictureWidth, CV_8UC3, cv::Scalar::all(0)), yuv;
  const cv::Rect content = board::letterbox({768, 576});
  for (auto _ : state) {
    cv::Mat inner = canvas(content);
    cv::resize(clip.next(), inner, content.size(), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(canvas, yuv, cv::COLOR_BGR2YUV);
    benchmark::ClobberMemory();
  }
}

// A decoded vtest.avi-sized 4:2:0 picture scaled into the letterbox's 4:2:2 planes, into
// four slots in turn as the clip source has them: the board's scaler, then the general
// scaler it stands in for (bilinear, bit-exact) and the vision library's bilinear resize.
struct ScalingCase {
  static constexpr int kSlots = 4;
  const cv::Size source{768, 576}, content = board::letterbox({768, 576}).size();
  cv::Mat in[3], out[kSlots][3];
  ScalingCase() {
    for (int p = 0; p < 3; p++) {
      in[p].create(p ? (source + cv::Size(1, 1)) / 2 : source, CV_8UC1);
      cv::randu(in[p], 0, 256);
      cv::GaussianBlur(in[p], in[p], cv::Size(0, 0), 2);
      // Spare bytes past each plane, as the slots have for the general scaler.
      for (auto &slot : out)
        slot[p].create(content.height + 1, p ? content.width / 2 : content.width, CV_8UC1);
      planes[p] = in[p].data;
      steps[p] = static_cast<int>(in[p].step);
    }
  }
  const uint8_t *const *src() const { return planes; }
  const int *strides() const { return steps; }

 private:
  const uint8_t *planes[4] = {};
  int steps[4] = {};
};

void clip_scaling(benchmark::State &state) {
  ScalingCase c;
  board::ClipScaler scaler(c.source, c.content, false);
  int k = 0;
  for (auto _ : state) {
    cv::Mat *o = c.out[k++ % ScalingCase::kSlots];
    scaler.scale(c.src(), c.strides(), o[0].data, o[0].step, o[1].data, o[2].data, o[1].step);
    benchmark::ClobberMemory();
  }
}

void clip_scaling_general(benchmark::State &state) {
  ScalingCase c;
  SwsContext *sws =
      sws_getContext(c.source.width, c.source.height, AV_PIX_FMT_YUV420P, c.content.width, c.content.height,
                     AV_PIX_FMT_YUV422P, SWS_BILINEAR | SWS_BITEXACT, nullptr, nullptr, nullptr);
  int k = 0;
  for (auto _ : state) {
    cv::Mat *o = c.out[k++ % ScalingCase::kSlots];
    uint8_t *const dst[4] = {o[0].data, o[1].data, o[2].data, nullptr};
    const int dst_stride[4] = {static_cast<int>(o[0].step), static_cast<int>(o[1].step),
                               static_cast<int>(o[2].step), 0};
    sws_scale(sws, c.src(), c.strides(), 0, c.source.height, dst, dst_stride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
}

void clip_scaling_peer(benchmark::State &state) {
  ScalingCase c;
  int k = 0;
  for (auto _ : state) {
    cv::Mat *o = c.out[k++ % ScalingCase::kSlots];
    for (int p = 0; p < 3; p++) {
      cv::Mat plane = o[p].rowRange(0, c.content.height);
      cv::resize(c.in[p], plane, plane.size(), 0, 0, cv::INTER_LINEAR);
    }
    benchmark::ClobberMemory();
  }
}

void display_conversion(benchmark::State &state) {
  board::bgr_to_yuyv(camera_picture(), store().data(), kStoreStride);
  cv::Mat bgr(kPictureHeight, kPictureWidth, CV_8UC3);
  for (auto _ : state) {
    board::yuyv_to_bgr(store().data(), kStoreStride, bgr);
    benchmark::ClobberMemory();
  }
}

void display_conversion_peer(benchmark::State &state) {
  board::bgr_to_yuyv(camera_picture(), store().data(), kStoreStride);
  const cv::Mat yuyv(kPictureHeight, kPictureWidth, CV_8UC2, store().data(), kStoreStride);
  cv::Mat bgr;
  for (auto _ : state) {
    cv::cvtColor(yuyv, bgr, cv::COLOR_YUV2BGR_YUYV);
    benchmark::ClobberMemory();
  }
}

// emptycam with `sink` (or none) for `frames` camera frames: its frame loop, from
// "Parking started" to the power-off.
void empty_program(benchmark::State &state, const char *sink) {
  if (!emptycam_built()) return state.SkipWithError("emptycam is not built");
  const int frames = static_cast<int>(state.range(0));
  char dir_template[] = "/tmp/board-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template) ? dir_template : "/tmp";
  std::vector<std::pair<std::string, std::string>> env = {{"BOARD_FRAMES", std::to_string(frames)}};
  if (sink) env.emplace_back("BOARD_HDMI", dir + "/" + sink);
  double displayed = 0;
  for (auto _ : state) {
    const EmptyRun run = run_emptycam(env, true);
    if (!run.ok) return state.SkipWithError("emptycam failed");
    state.SetIterationTime(run.loop);
    displayed += frames + 6;
  }
  remove_dir(dir);
  state.counters["fps"] = benchmark::Counter(displayed, benchmark::Counter::kIsRate);
}

// The bring-up in `clock`, one camera frame: from the banner to "Parking started" (the
// time), and from the start of the process (the counter). Realtime keeps the bring-up's
// real waits; lockstep lets only the model's clock run.
void bring_up(benchmark::State &state, const char *clock) {
  if (!emptycam_built()) return state.SkipWithError("emptycam is not built");
  double started = 0;
  for (auto _ : state) {
    const EmptyRun run = run_emptycam({{"BOARD_FRAMES", "1"}, {"BOARD_CLOCK", clock}}, true);
    if (!run.ok) return state.SkipWithError("emptycam failed");
    state.SetIterationTime(run.bring_up);
    started += run.started;
  }
  state.counters["from_exec_ms"] = 1e3 * started / static_cast<double>(state.iterations());
}

// Page faults per frame of the whole frame path once warm (camera, frame clock, display,
// the program's own loop): the faults of a run of 2n frames less those of a run of n,
// over n, each the fewest of three runs (the process start varies by a few dozen).
void frame_path_faults(benchmark::State &state, const char *camera) {
  if (!emptycam_built()) return state.SkipWithError("emptycam is not built");
  const long n = state.range(0);
  const auto fewest_faults = [&](long frames, double &loop) {
    long fewest = -1;
    for (int i = 0; i < 3; i++) {
      const EmptyRun run =
          run_emptycam({{"BOARD_CAMERA", camera}, {"BOARD_FRAMES", std::to_string(frames)}}, true);
      if (!run.ok) return -1L;
      if (fewest < 0 || run.minor_faults < fewest) fewest = run.minor_faults;
      loop = run.loop;
    }
    return fewest;
  };
  double per_frame = 0;
  for (auto _ : state) {
    double shorter_loop = 0, longer_loop = 0;
    const long shorter = fewest_faults(n, shorter_loop), longer = fewest_faults(2 * n, longer_loop);
    if (shorter < 0 || longer < 0) return state.SkipWithError("emptycam failed");
    per_frame = static_cast<double>(longer - shorter) / static_cast<double>(n);
    state.SetIterationTime(longer_loop - shorter_loop);
  }
  state.counters["faults/frame"] = per_frame;
}

// Allocations (count and bytes) and page faults per frame of the camera source once
// warm, its thread included: `frames` deliveries into a frame store after 300 to warm up
// (the clip's decoder takes a few faults once, on a path it first meets after frame 200).
void camera_allocations(benchmark::State &state, const std::string &setting) {
  const auto source = board::open_camera_source(setting);
  const long frames = state.range(0);
  const auto faults = [] {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  for (long k = 0; k < 300; k++) source->deliver(store().data(), kStoreStride);
  long allocations = 0, bytes = 0, faulted = 0;
  for (auto _ : state) {
    const long a0 = g_allocations.load(), b0 = g_allocated_bytes.load(), f0 = faults();
    for (long k = 0; k < frames && source->has_next(); k++) source->deliver(store().data(), kStoreStride);
    allocations = g_allocations.load() - a0;
    bytes = g_allocated_bytes.load() - b0;
    faulted = faults() - f0;
  }
  if (kCountsAllocations) {
    state.counters["allocs/frame"] = static_cast<double>(allocations) / frames;
    state.counters["bytes/frame"] = static_cast<double>(bytes) / frames;
  }
  state.counters["faults/frame"] = static_cast<double>(faulted) / frames;
}

BENCHMARK(synthetic_camera_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(camera_conversion)->Unit(benchmark::kMillisecond);
BENCHMARK(camera_conversion_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(video_camera_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(video_camera_frame_bgr)->Unit(benchmark::kMillisecond);
BENCHMARK(video_camera_frame_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(clip_scaling)->Unit(benchmark::kMillisecond);
BENCHMARK(clip_scaling_general)->Unit(benchmark::kMillisecond);
BENCHMARK(clip_scaling_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(display_conversion)->Unit(benchmark::kMillisecond);
BENCHMARK(display_conversion_peer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(empty_program, no_sink, nullptr)->Arg(240)->Apply(timed_runs<3, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(empty_program, yuv_sink, "hdmi.yuv")
    ->Arg(240)
    ->Apply(timed_runs<3, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(camera_allocations, clip, kClip)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(camera_allocations, synthetic, std::string("synthetic"))
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_path_faults, clip, kClip.c_str())
    ->Arg(300)
    ->Apply(timed_runs<1, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(frame_path_faults, synthetic, "synthetic")
    ->Arg(300)
    ->Apply(timed_runs<1, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(bring_up, lockstep, "lockstep")->Apply(timed_runs<5, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(bring_up, realtime, "realtime")->Apply(timed_runs<3, benchmark::kMillisecond>);

}  // namespace boardbench
