// Cost of the board model per frame: the camera's conversions (synthetic scene, decoded
// video) and the display's, beside the nearest vision-library calls, and the frame rate
// of a program with an empty processing step on the model in lockstep, on one core.
// Prints the ratio of each of ours to its peer after the table, then what the camera and
// the frame clock allocate per frame once warm, and how long the bring-up takes in
// lockstep beside realtime.
//
// The recording rows run on the cores the benchmark is given (taskset -c A,B for two),
// each run timed as a whole process, start-up included: each program on a clip in lockstep with its sinks to
// .mp4, beside the floor (the same clip decoded and the same number of frames of the same sizes encoded
// through the same sinks, no program), the old path (the same with the vision library's video writer at its
// defaults) and FFmpeg's own tool scaling and encoding the clip alike (to one file, or two for the runs with
// both sinks), with the CPU time per frame of each; each program for a minute in realtime with both sinks to
// .mp4, its CPU time per displayed frame beside the same frames in lockstep; the page faults per displayed
// frame once the sinks are warm; and each program with its results file alone beside the same run without it
// (the counters' with_per_without), and that file's page faults.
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

void remove_dir(const std::string &dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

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
      for (auto &slot : out) slot[p].create(content.height + 1, p ? content.width / 2 : content.width, CV_8UC1);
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
  SwsContext *sws = sws_getContext(c.source.width, c.source.height, AV_PIX_FMT_YUV420P, c.content.width,
                                   c.content.height, AV_PIX_FMT_YUV422P, SWS_BILINEAR | SWS_BITEXACT, nullptr,
                                   nullptr, nullptr);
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
  const std::string program = std::string(FIXTURE_DIR) + "/emptycam";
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

bool emptycam_built() { return access((std::string(FIXTURE_DIR) + "/emptycam").c_str(), X_OK) == 0; }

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

// ---- Recording -------------------------------------------------------------------

constexpr int kClipFrames = 795;
// The ring keeps the write channel six stores ahead of the read channel.
constexpr int kDisplayed = kClipFrames + 6;

struct ProgramRun {
  bool ok = false;
  // From the fork to the exit, start-up and bring-up included, as FFmpeg's tool is timed
  // beside it. Not from "Parking started": into a pipe the console comes in blocks, and
  // that line arrives with the first one, dozens of frames into the loop.
  double seconds = 0;
  double cpu_seconds = 0;  // of the whole process, every thread, user and system
  std::string out, err;
  long minor_faults = 0;
  bool exited = false;  // with status 0
};

double cpu_seconds(const rusage &usage) {
  const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Frames the display showed, from the power-off line's "<n> displayed".
long displayed_frames(const std::string &err) {
  const size_t at = err.find(" displayed;");
  if (at == std::string::npos) return 0;
  size_t start = at;
  while (start > 0 && isdigit(static_cast<unsigned char>(err[start - 1]))) start--;
  return atol(err.c_str() + start);
}

// Runs `program` with `env` on the benchmark's own cores and times the whole process.
ProgramRun run_program(const std::string &program,
                       const std::vector<std::pair<std::string, std::string>> &env) {
  ProgramRun run;
  const std::string path =
      program.find('/') == std::string::npos ? std::string(PROGRAM_DIR) + "/" + program : program;
  if (access(path.c_str(), X_OK) != 0) return run;
  char err_template[] = "/tmp/board-bench-err-XXXXXX";
  const int err_fd = mkstemp(err_template);
  int out[2];
  if (err_fd < 0 || pipe(out) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err_fd, 2);
    close(out[0]);
    for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.minor_faults = usage.ru_minflt;
  run.cpu_seconds = cpu_seconds(usage);
  lseek(err_fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(err_fd, buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<size_t>(n));
  close(err_fd);
  unlink(err_template);
  run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.ok = run.out.find("Parking started") != std::string::npos && run.exited;
  return run;
}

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

// The cores the benchmark was started on: the recording rows run on all of them (and so
// do the processes and threads they start), the per-frame rows on one.
cpu_set_t g_given_cores;

struct OnGivenCores {
  cpu_set_t saved;
  OnGivenCores() {
    sched_getaffinity(0, sizeof saved, &saved);
    sched_setaffinity(0, sizeof g_given_cores, &g_given_cores);
  }
  ~OnGivenCores() { sched_setaffinity(0, sizeof saved, &saved); }
};

std::string temp_dir() {
  char dir_template[] = "/tmp/board-bench-XXXXXX";
  return mkdtemp(dir_template) ? dir_template : "/tmp";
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

// As before the sinks had their own threads and encoder settings: the picture to BGR and
// the vision library's writer at its defaults, on the display path.
void clip_old_path(benchmark::State &state, bool plane) {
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

// Page faults per displayed frame once warm: emptycam on the synthetic scene with both
// sinks to .mp4, the difference of a short and a long run over the extra frames.
void sink_page_faults(benchmark::State &state) {
  const OnGivenCores cores;
  const std::string dir = temp_dir();
  constexpr int kShort = 120, kLong = 480;
  for (auto _ : state) {
    // The fewest of three runs each: the process start varies by a few hundred faults.
    long faults[2] = {LONG_MAX, LONG_MAX};
    for (int k = 0; k < 2; k++)
      for (int attempt = 0; attempt < 3; attempt++) {
        const ProgramRun run =
            run_program(FIXTURE_DIR "/emptycam", {{"BOARD_FRAMES", std::to_string(k ? kLong : kShort)},
                                                  {"BOARD_HDMI", dir + "/hdmi.mp4"},
                                                  {"BOARD_VMEM", dir + "/vmem.mp4"}});
        if (!run.ok) return state.SkipWithError(("emptycam failed: " + run.err).c_str());
        faults[k] = std::min(faults[k], run.minor_faults);
      }
    state.counters["faults_per_frame"] = static_cast<double>(faults[1] - faults[0]) / (kLong - kShort);
  }
  remove_dir(dir);
}

// Page faults per displayed frame of the results file once warm: countcam, which reports
// every iteration, the difference of a short and a long run over the extra frames.
void results_page_faults(benchmark::State &state) {
  const std::string dir = temp_dir();
  constexpr int kShort = 120, kLong = 480;
  for (auto _ : state) {
    long faults[2] = {LONG_MAX, LONG_MAX};
    for (int k = 0; k < 2; k++)
      for (int attempt = 0; attempt < 3; attempt++) {
        const ProgramRun run = run_program(
            FIXTURE_DIR "/countcam",
            {{"BOARD_FRAMES", std::to_string(k ? kLong : kShort)}, {"BOARD_RESULTS", dir + "/found.csv"}});
        if (!run.ok) return state.SkipWithError(("countcam failed: " + run.err).c_str());
        faults[k] = std::min(faults[k], run.minor_faults);
      }
    state.counters["faults_per_frame"] = static_cast<double>(faults[1] - faults[0]) / (kLong - kShort);
  }
  remove_dir(dir);
}

// Whole runs timed by the benchmark itself, `runs` of them, reported in `unit`.
template <int runs, benchmark::TimeUnit unit>
void timed_runs(benchmark::internal::Benchmark *b) {
  b->UseManualTime()->Iterations(runs)->Unit(unit);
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
BENCHMARK_CAPTURE(start_up, hellocam, "hellocam")->Apply(timed_runs<31, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(start_up, movecam, "movecam")->Apply(timed_runs<31, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(bring_up, lockstep, "lockstep")->Apply(timed_runs<5, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(bring_up, realtime, "realtime")->Apply(timed_runs<3, benchmark::kMillisecond>);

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
BENCHMARK_CAPTURE(clip_old_path, two_sinks, true)->Apply(timed_runs<1, benchmark::kMillisecond>);
BENCHMARK_CAPTURE(clip_old_path, hdmi_sink, false)->Apply(timed_runs<1, benchmark::kMillisecond>);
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

// The recording rows as frames per second, each program beside its floor and the old path.
void print_recording(const bench::PeerTableReporter &r) {
  struct Row {
    const char *program, *run, *floor, *old, *alone;
  };
  const Row rows[] = {
      {"movecam, both sinks", "clip_to_mp4/movecam", "clip_floor/two_sinks", "clip_old_path/two_sinks",
       "clip_to_mp4/movecam_no_sinks"},
      {"blobcam, both sinks", "clip_to_mp4/blobcam", "clip_floor/two_sinks", "clip_old_path/two_sinks",
       "clip_to_mp4/blobcam_no_sinks"},
      {"facecam, HDMI sink", "clip_to_mp4/facecam", "clip_floor/hdmi_sink", "clip_old_path/hdmi_sink",
       "clip_to_mp4/facecam_no_sinks"},
  };
  const auto fps = [&](const char *name) {
    const std::string manual =
        std::string(name) + "/iterations:" + (std::strstr(name, "old") ? "1" : "2") + "/manual_time";
    return r.has(manual) ? kDisplayed / (r.ms(manual) / 1e3) : 0.0;
  };
  printf("\n%-22s %10s %10s %10s %10s %12s %12s\n", "lockstep clip to .mp4", "frames/s", "floor", "old path",
         "no sinks", "floor/ours", "ours/old");
  for (const Row &row : rows) {
    const double ours = fps(row.run), floor = fps(row.floor), old = fps(row.old), alone = fps(row.alone);
    if (ours == 0) continue;
    printf("%-22s %10.1f %10.1f %10.1f %10.1f %12.2f %12.2f\n", row.program, ours, floor, old, alone,
           floor > 0 ? floor / ours : 0, old > 0 ? ours / old : 0);
  }

  // Beside FFmpeg's own tool: the time of the whole run over its time for the same clip
  // (ours shows six frames more, the last one again while the ring drains).
  struct ToolRow {
    const char *program, *run, *tool;
  };
  const ToolRow tool_rows[] = {
      {"movecam, HDMI", "clip_to_mp4/movecam_hdmi", "ffmpeg_floor/hdmi_output"},
      {"blobcam, HDMI", "clip_to_mp4/blobcam_hdmi", "ffmpeg_floor/hdmi_output"},
      {"facecam, HDMI", "clip_to_mp4/facecam", "ffmpeg_floor/hdmi_output"},
      {"movecam, both sinks", "clip_to_mp4/movecam", "ffmpeg_floor/two_outputs"},
      {"blobcam, both sinks", "clip_to_mp4/blobcam", "ffmpeg_floor/two_outputs"},
  };
  const auto manual = [](const char *name) { return std::string(name) + "/iterations:2/manual_time"; };
  printf("\n%-22s %10s %10s %12s %14s %14s\n", "lockstep clip to .mp4", "frames/s", "ffmpeg", "ours/ffmpeg",
         "CPU ms/frame", "ffmpeg CPU ms");
  for (const ToolRow &row : tool_rows) {
    const double ours = fps(row.run), tool = r.counter(manual(row.tool), "fps");
    if (ours == 0 || tool == 0) continue;
    const double ratio = r.ms(manual(row.run)) / r.ms(manual(row.tool));
    printf("%-22s %10.1f %10.1f %12.2f %14.2f %14.2f\n", row.program, ours, tool, ratio,
           r.counter(manual(row.run), "cpu_ms_per_frame"), r.counter(manual(row.tool), "cpu_ms_per_frame"));
  }

  printf("\n%-22s %10s %10s %16s %16s %10s\n", "realtime minute", "median fps", "dropped", "CPU ms/displayed",
         "lockstep's", "ratio");
  for (const char *program : {"movecam", "blobcam", "facecam"}) {
    const std::string realtime =
                          std::string("camera_minute/") + program + "_realtime/iterations:1/manual_time",
                      lockstep =
                          std::string("camera_minute/") + program + "_lockstep/iterations:1/manual_time";
    if (!r.has(realtime)) continue;
    const double rt = r.counter(realtime, "cpu_ms_per_displayed"),
                 ls = r.counter(lockstep, "cpu_ms_per_displayed");
    printf("%-22s %10.2f %10.0f %16.2f %16.2f %10.2f\n", program, r.counter(realtime, "median_total_fps"),
           r.counter(realtime, "hdmi_dropped") + r.counter(realtime, "vmem_dropped"), rt, ls,
           ls > 0 ? rt / ls : 0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  // The vision library's own threads, and the camera's, would hide the per-core cost.
  sched_getaffinity(0, sizeof g_given_cores, &g_given_cores);
  bench::run_on_one_core();
  const std::vector<bench::PeerRow> rows = {
      {"camera conversion", "camera_conversion", "", "camera_conversion_peer"},
      {"video camera frame", "video_camera_frame", "", "video_camera_frame_peer"},
      {"video frame via BGR", "video_camera_frame_bgr", "", "video_camera_frame_peer"},
      {"clip scaling", "clip_scaling", "", "clip_scaling_peer"},
      {"  beside FFmpeg's", "clip_scaling", "", "clip_scaling_general"},
      {"display conversion", "display_conversion", "", "display_conversion_peer"},
      {"bring-up (ms per run)", "bring_up/lockstep/iterations:5/manual_time", "",
       "bring_up/realtime/iterations:3/manual_time"},
  };
  bench::PeerTableReporter reporter(rows, print_recording);
  return bench::run_benchmarks(argc, argv, reporter);
}
