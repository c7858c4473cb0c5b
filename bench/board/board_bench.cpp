// Cost of the board model per frame: the camera's conversions (synthetic scene, decoded
// video) and the display's, beside the nearest vision-library calls, and the frame rate
// of a program with an empty processing step on the model in lockstep, on one core.
// Prints the ratio of each of ours to its peer after the table.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "peer_table.h"
#include "board_registers.h"
#include "colour_conversion.h"
#include "synthetic_scene.h"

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

// A 768 x 576 clip, decoded frame by frame, letterboxed and converted.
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
  void open() { capture_.open(std::string(SAMPLE_DATA_DIR) + "/vtest.avi", cv::CAP_FFMPEG); }
  cv::VideoCapture capture_;
  cv::Mat frame_;
};

void video_camera_frame(benchmark::State &state) {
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

// Runs emptycam on one core with `sink` (or none) for `frames` camera frames and times
// its frame loop, from "Parking started" to the power-off.
void empty_program(benchmark::State &state, const char *sink) {
  const std::string program = std::string(PROGRAM_DIR) + "/emptycam";
  if (access(program.c_str(), X_OK) != 0) return state.SkipWithError("emptycam is not built");
  const int frames = static_cast<int>(state.range(0));
  char dir_template[] = "/tmp/board-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template) ? dir_template : "/tmp";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  double displayed = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) return state.SkipWithError("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      sched_setaffinity(0, sizeof one, &one);
      dup2(out[1], 1);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(out[0]);
      setenv("BOARD_FRAMES", std::to_string(frames).c_str(), 1);
      if (sink) setenv("BOARD_HDMI", (dir + "/" + sink).c_str(), 1);
      execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string console;
    char buf[65536];
    auto start = std::chrono::steady_clock::now();
    bool parked = false;
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
      if (!parked) {
        console.append(buf, static_cast<size_t>(n));
        if (console.find("Parking started") != std::string::npos) {
          parked = true;
          start = std::chrono::steady_clock::now();
        }
      }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("emptycam failed");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    displayed += frames + 6;
  }
  (void)system(("rm -rf '" + dir + "'").c_str());
  state.counters["fps"] = benchmark::Counter(displayed, benchmark::Counter::kIsRate);
}

BENCHMARK(synthetic_camera_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(camera_conversion)->Unit(benchmark::kMillisecond);
BENCHMARK(camera_conversion_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(video_camera_frame)->Unit(benchmark::kMillisecond);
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

}  // namespace

int main(int argc, char **argv) {
  // The vision library's own threads would hide the per-core cost.
  cv::setNumThreads(0);
  const std::vector<bench::PeerRow> rows = {
      {"camera conversion", "camera_conversion", "", "camera_conversion_peer"},
      {"video camera frame", "video_camera_frame", "", "video_camera_frame_peer"},
      {"display conversion", "display_conversion", "", "display_conversion_peer"},
  };
  bench::PeerTableReporter reporter(rows);
  return bench::run_benchmarks(argc, argv, reporter);
}
