// Cost of the board model per frame: the camera's conversions (synthetic scene, decoded
// video) and the display's, beside the nearest vision-library calls, and the frame rate
// of a program with an empty processing step on the model in lockstep, on one core.
// Prints the ratio of each of ours to its peer after the table, then what the camera and
// the frame clock allocate per frame once warm, and how long the bring-up takes in
// lockstep beside realtime.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "peer_table.h"
#include "board_registers.h"
#include "camera_source.h"
#include "clip_decoder.h"
#include "colour_conversion.h"
#include "synthetic_scene.h"

// Every allocation of the process is counted, on any thread: the C library's allocator
// under wrappers of its entry points. The sanitizers bring allocators of their own.
#ifndef SANITIZED_BUILD
namespace {
std::atomic<long> g_allocations{0}, g_allocated_bytes{0};
void counted(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocated_bytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void *malloc(size_t n) {
  counted(n);
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
  counted(n * size);
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
  counted(n);
  return __libc_realloc(p, n);
}
void *memalign(size_t alignment, size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
void *aligned_alloc(size_t alignment, size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
int posix_memalign(void **p, size_t alignment, size_t n) {
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  counted(n);
  *p = __libc_memalign(alignment, n);
  return *p || n == 0 ? 0 : ENOMEM;
}
}
constexpr bool kCountsAllocations = true;
#else
namespace {
std::atomic<long> g_allocations{0}, g_allocated_bytes{0};
}
constexpr bool kCountsAllocations = false;
#endif

namespace {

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

const std::string kClip = std::string(SAMPLE_DATA_DIR) + "/vtest.avi";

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

void copy_to_store(const board::ClipFrame &frame) {
  for (int y = 0; y < kPictureHeight; y++)
    memcpy(store().data() + y * kStoreStride, frame.yuyv.data() + y * board::kPictureLineBytes,
           board::kPictureLineBytes);
}

// What the camera's thread does per clip frame (decode, then scale the decoder's planes
// straight into the letterboxed frame-store picture), and the copy into a frame store.
void video_camera_frame(benchmark::State &state) {
  auto decoder = std::make_unique<board::ClipDecoder>(kClip, "bench");
  board::ClipFrame frame;
  for (auto _ : state) {
    if (!decoder->next(frame)) {
      state.PauseTiming();
      decoder = std::make_unique<board::ClipDecoder>(kClip, "bench");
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

// One run of emptycam on the calling core with the BOARD_* settings `env`: seconds from
// the start of the process to "Parking started", of which from its banner on (the
// shell's bring-up; before the banner the process loads its libraries and the board
// powers on), from there to the power-off (its frame loop), and the page faults it took.
struct EmptyRun {
  bool ok = false;
  double started = 0, bring_up = 0, loop = 0;
  long minor_faults = 0;
};

// `terminal`: the console is a terminal, so that each line arrives when it is printed
// (into a pipe the program's output comes in blocks).
EmptyRun run_emptycam(const std::vector<std::pair<std::string, std::string>> &env, bool terminal = false) {
  const std::string program = std::string(PROGRAM_DIR) + "/emptycam";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  int out[2];
  if (terminal) {
    out[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (out[0] < 0 || grantpt(out[0]) != 0 || unlockpt(out[0]) != 0) return {};
    out[1] = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
    termios raw;
    if (out[1] < 0 || tcgetattr(out[1], &raw) != 0) return {};
    cfmakeraw(&raw);
    tcsetattr(out[1], TCSANOW, &raw);
  } else if (pipe(out) != 0) {
    return {};
  }
  const auto forked = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    sched_setaffinity(0, sizeof one, &one);
    dup2(out[1], 1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(out[0]);
    for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string console;
  char buf[65536];
  auto parked_at = forked, banner_at = forked;
  bool parked = false;
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    if (console.empty()) banner_at = std::chrono::steady_clock::now();
    if (!parked) {
      console.append(buf, static_cast<size_t>(n));
      if (console.find("Parking started") != std::string::npos) {
        parked = true;
        parked_at = std::chrono::steady_clock::now();
      }
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage = {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  EmptyRun run;
  run.ok = parked && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.started = std::chrono::duration<double>(parked_at - forked).count();
  run.bring_up = std::chrono::duration<double>(parked_at - banner_at).count();
  run.loop = std::chrono::duration<double>(end - parked_at).count();
  run.minor_faults = usage.ru_minflt;
  return run;
}

bool emptycam_built() { return access((std::string(PROGRAM_DIR) + "/emptycam").c_str(), X_OK) == 0; }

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
    const EmptyRun run = run_emptycam(env);
    if (!run.ok) return state.SkipWithError("emptycam failed");
    state.SetIterationTime(run.loop);
    displayed += frames + 6;
  }
  (void)system(("rm -rf '" + dir + "'").c_str());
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
      const EmptyRun run = run_emptycam({{"BOARD_CAMERA", camera}, {"BOARD_FRAMES", std::to_string(frames)}});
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
BENCHMARK(display_conversion)->Unit(benchmark::kMillisecond);
BENCHMARK(display_conversion_peer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(empty_program, no_sink, nullptr)
    ->Arg(240)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(empty_program, yuv_sink, "hdmi.yuv")
    ->Arg(240)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(camera_allocations, clip, kClip)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(camera_allocations, synthetic, std::string("synthetic"))
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_path_faults, clip, kClip.c_str())
    ->Arg(300)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_path_faults, synthetic, "synthetic")
    ->Arg(300)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bring_up, lockstep, "lockstep")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bring_up, realtime, "realtime")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // The vision library's own threads, and the camera's, would hide the per-core cost.
  bench::run_on_one_core();
  const std::vector<bench::PeerRow> rows = {
      {"camera conversion", "camera_conversion", "", "camera_conversion_peer"},
      {"video camera frame", "video_camera_frame", "", "video_camera_frame_peer"},
      {"video frame via BGR", "video_camera_frame_bgr", "", "video_camera_frame_peer"},
      {"display conversion", "display_conversion", "", "display_conversion_peer"},
      {"bring-up (ms per run)", "bring_up/lockstep/iterations:5/manual_time", "",
       "bring_up/realtime/iterations:3/manual_time"},
  };
  bench::PeerTableReporter reporter(rows);
  return bench::run_benchmarks(argc, argv, reporter);
}
