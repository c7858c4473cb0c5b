// Each kernel of the chain, and the whole processing step on one core, beside its
// nearest vision-library peer in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>

#include "peer_table.h"
#include "ccl.h"
#include "image_cores.h"
#include "chain_schedule.h"
#include "scene.h"
#include "step_peers.h"

namespace {

// Times the image kernels one at a time and then the whole step, mostly on one shared Buffers
// object that warm() builds on first use. Model state and masks therefore carry over from one
// benchmark to the next. The kernel benchmarks are registered in chain order, and several read
// what an earlier one left: dilation takes the mask erosion wrote, and fork_stream and ccl take
// the one dilation wrote. The step benchmarks instead fetch a new scene frame for each pass,
// outside the timed region. main lists the results by benchmark name for a table that sets them
// beside their peers.
struct Buffers {
  Scene scene;
  // Must stay below scene, as members are initialised in declaration order. It points at the
  // scene's single frame buffer, so each later scene.frame() call replaces the pixels behind it.
  unsigned short *frame = scene.frame(0);
  std::vector<unsigned int> rgb = std::vector<unsigned int>(NUMROWS * NUMCOLS);
  std::vector<unsigned int> grgb = std::vector<unsigned int>(NUMPIXELS_SUB);
  std::vector<unsigned int> frgb = std::vector<unsigned int>(NUMPIXELS_SUB);
  std::vector<float> w = std::vector<float>(MOG_WEIGHTS), m = std::vector<float>(MOG_MEANS),
                     v = std::vector<float>(MOG_VARS);
  // raw comes first because the other masks take their size by copying it.
  std::vector<unsigned char> raw = std::vector<unsigned char>(MASK_BYTES), outd = raw, outf = raw, outy = raw,
                             cleaned = raw;
  std::vector<unsigned char> vmem = std::vector<unsigned char>(MASK_OUT_BYTES);
  GstTags tags;
  cv::Mat picture = cv::Mat(NUMROWS, NUMCOLS, CV_8UC2);

  // One frame through the bodies one by one, through the fast twins one by one,
  // and through the host's fused schedule; then the processor's share.
  void step_bodies() {
    ycbcr_pad2rgb(frame, rgb.data());
    subsample(rgb.data(), grgb.data());
    gaussb(grgb.data(), frgb.data());
    // The model arrays are passed both as input and as output, so the update happens in place and
    // the next frame starts from it.
    MogColor(frgb.data(), raw.data(), w.data(), m.data(), v.data(), w.data(), m.data(), v.data());
    erosion(raw.data(), outd.data());
    dilation(outd.data(), outf.data());
    // The two outputs have different readers: outy goes on to y2y_ext, cleaned to ccl in boxes().
    fork_stream(outf.data(), outy.data(), cleaned.data());
    y2y_ext(outy.data(), vmem.data());
    boxes();
  }
  // Differs from step_bodies in three calls only: conversion, subsampling and MogColor. The other
  // kernels are the same functions, so the gap between the two timings comes from those three.
  void step_fast() {
    ycbcr_pad2rgb_fast(frame, rgb.data());
    subsample_fast(rgb.data(), grgb.data());
    gaussb(grgb.data(), frgb.data());
    MogColor_fast(frgb.data(), raw.data(), w.data(), m.data(), v.data(), w.data(), m.data(), v.data());
    erosion(raw.data(), outd.data());
    dilation(outd.data(), outf.data());
    fork_stream(outf.data(), outy.data(), cleaned.data());
    y2y_ext(outy.data(), vmem.data());
    boxes();
  }
  // Only the frame, raw, the model, cleaned and vmem are handed over; rgb, grgb, frgb, outd, outf
  // and outy keep whatever earlier calls left in them.
  void step_fused() {
    model_frame_fused(frame, raw.data(), w.data(), m.data(), v.data(), w.data(), m.data(), v.data());
    clean_mask_fused(raw.data(), cleaned.data(), vmem.data());
    boxes();
  }
  void boxes() {
    ccl(cleaned.data(), &tags);
    for (unsigned i = 0; i < tags.size; i++) {
      const GstTabLine &b = tags.frg[i];
      // Labels are in working-picture coordinates, a third of the camera picture's in each
      // direction. A box from (10, 20) to (30, 50) is drawn at (30, 60), 60 wide and 90 high.
      cv::rectangle(picture,
                    cv::Rect(3 * b.top.x, 3 * b.top.y, 3 * (b.bot.x - b.top.x), 3 * (b.bot.y - b.top.y)),
                    cv::Scalar(255, 255, 255, 0));
    }
  }
};

// A warmed-up model and a cleaned mask of the moving scene.
Buffers &warm() {
  // The library may call a benchmark function several times with growing iteration counts; the
  // static makes the warm-up happen once for all of them.
  static Buffers *b = [] {
    auto *b = new Buffers;
    // Uses scene frames 0 to 59, which is why the step benchmarks start counting at 60.
    for (int k = 0; k < 60; k++) {
      b->frame = b->scene.frame(k);
      b->step_fused();
    }
    return b;
  }();
  return *b;
}

void frame_rate(benchmark::State &state) {
  // The rate flag divides the count by the measured time, so 200 iterations in half a second give
  // 400. Call it after the timed loop, when the iteration count is complete.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Wraps the frame store without copying. The explicit row step is needed because stored rows are
// NUMPADCOLS two-byte pixels long while only NUMCOLS are picture.
cv::Mat frame_mat(unsigned short *f) { return cv::Mat(NUMROWS, NUMCOLS, CV_8UC2, f, NUMPADCOLS * 2); }

// The next scene frame, prepared outside the timed region.
unsigned short *next_frame(benchmark::State &state, Buffers &b, int &k) {
  state.PauseTiming();
  // k is a reference, so the caller's counter moves on with each frame.
  b.frame = b.scene.frame(k++);
  state.ResumeTiming();
  return b.frame;
}

void BM_ycbcr_pad2rgb(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) ycbcr_pad2rgb(b.frame, b.rgb.data());
}
void BM_ycbcr_pad2rgb_fast(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) ycbcr_pad2rgb_fast(b.frame, b.rgb.data());
}
void BM_peer_cvtColor_YUYV_to_BGRA(benchmark::State &state) {
  Buffers &b = warm();
  // out already has the size and type cvtColor wants, so the result lands in b.rgb and no new
  // image is allocated inside the loop.
  cv::Mat in = frame_mat(b.frame), out(NUMROWS, NUMCOLS, CV_8UC4, b.rgb.data());
  for (auto _ : state) cv::cvtColor(in, out, cv::COLOR_YUV2BGRA_YUYV);
}

void BM_subsample(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) subsample(b.rgb.data(), b.grgb.data());
}
void BM_subsample_fast(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) subsample_fast(b.rgb.data(), b.grgb.data());
}
void BM_peer_resize_nearest(benchmark::State &state) {
  Buffers &b = warm();
  cv::Mat in(NUMROWS, NUMCOLS, CV_8UC4, b.rgb.data()), out(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC4, b.grgb.data());
  for (auto _ : state) cv::resize(in, out, out.size(), 0, 0, cv::INTER_NEAREST);
}

void BM_gaussb(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) gaussb(b.grgb.data(), b.frgb.data());
}
void BM_peer_GaussianBlur_bgr(benchmark::State &state) {
  // Uses a flat picture of its own and its own output, so b.frgb stays as gaussb left it for
  // MogColor.
  cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC3, cv::Scalar(10, 90, 200)), out;
  for (auto _ : state) cv::GaussianBlur(in, out, cv::Size(3, 3), 0.7956);
}

void BM_MogColor(benchmark::State &state) {
  Buffers &b = warm();
  // Every pass feeds the same picture into the same model, which keeps adapting to it; later
  // benchmarks inherit the changed model.
  for (auto _ : state)
    MogColor(b.frgb.data(), b.raw.data(), b.w.data(), b.m.data(), b.v.data(), b.w.data(), b.m.data(),
             b.v.data());
}
void BM_MogColor_fast(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state)
    MogColor_fast(b.frgb.data(), b.raw.data(), b.w.data(), b.m.data(), b.v.data(), b.w.data(), b.m.data(),
                  b.v.data());
}
void BM_peer_BackgroundSubtractorMOG2(benchmark::State &state) {
  Buffers &b = warm();
  // History of 500 frames, variance threshold 16 and shadow detection off, so the mask holds only
  // 0 and 255.
  cv::Ptr<cv::BackgroundSubtractorMOG2> mog = cv::createBackgroundSubtractorMOG2(500, 16, false);
  // The same smoothed pictures the kernel sees, as three-channel images.
  std::vector<cv::Mat> pictures;
  for (int k = 0; k < 100; k++) {
    b.frame = b.scene.frame(k);
    b.step_fused();
    cv::Mat bgr;
    cv::cvtColor(cv::Mat(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC4, b.frgb.data()), bgr, cv::COLOR_BGRA2BGR);
    pictures.push_back(bgr);
  }
  cv::Mat fg;
  for (int k = 0; k < 60; k++) mog->apply(pictures[k], fg);
  int k = 60;
  // The index cycles through 60 to 99, past the pictures used for warm-up. With k at 60 the first
  // one is 60 + 60 % 40 = 80.
  for (auto _ : state) mog->apply(pictures[60 + k++ % 40], fg);
}

void BM_erosion(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) erosion(b.raw.data(), b.outd.data());
}
void BM_peer_erode_3x3(benchmark::State &state) {
  Buffers &b = warm();
  cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, b.raw.data()), out;
  // An empty element means a 3x3 rectangle. The result goes to a local image, leaving b.outd as
  // erosion wrote it for the dilation benchmarks.
  for (auto _ : state) cv::erode(in, out, cv::Mat());
}
void BM_dilation(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) dilation(b.outd.data(), b.outf.data());
}
void BM_peer_dilate_21x21(benchmark::State &state) {
  Buffers &b = warm();
  cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, b.outd.data()), out;
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21));
  for (auto _ : state) cv::dilate(in, out, element);
}

void BM_fork_stream(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) fork_stream(b.outf.data(), b.outy.data(), b.cleaned.data());
}
void BM_y2y_ext(benchmark::State &state) {
  Buffers &b = warm();
  for (auto _ : state) y2y_ext(b.outy.data(), b.vmem.data());
}
void BM_peer_min_into_rows(benchmark::State &state) {
  Buffers &b = warm();
  cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, b.outy.data());
  cv::Mat rows(NUMROWS_SUB, NUMPADCOLS_SOUT, CV_8UC1, b.vmem.data());
  for (auto _ : state) {
    // Clears the whole padded row first, since the min below writes only the first NUMCOLS_SUB
    // columns. There 255 becomes 254 and 0 stays 0.
    rows.setTo(0);
    cv::min(in, 254, rows(cv::Rect(0, 0, NUMCOLS_SUB, NUMROWS_SUB)));
  }
}

void BM_ccl(benchmark::State &state) {
  Buffers &b = warm();
  std::vector<unsigned char> mask = b.outf;
  for (auto _ : state) {
    // Restores the mask before each pass, so anything ccl writes into it cannot affect the next
    // one. The copy is part of the measured time.
    memcpy(mask.data(), b.outf.data(), MASK_BYTES);
    benchmark::DoNotOptimize(ccl(mask.data(), &b.tags));
  }
  state.counters["boxes"] = b.tags.size;
}
void BM_peer_connectedComponentsWithStats(benchmark::State &state) {
  Buffers &b = warm();
  cv::Mat in(NUMROWS_SUB, NUMCOLS_SUB, CV_8UC1, b.outf.data()), labels, stats, centroids;
  int n = 0;
  for (auto _ : state) n = cv::connectedComponentsWithStats(in, labels, stats, centroids, 4);
  // Label 0 is the background and is included in n, so n = 3 means two boxes.
  state.counters["boxes"] = n - 1;
}

template <void (Buffers::*step)()>
void BM_processing_step(benchmark::State &state) {
  // The schedule is a template argument, so one loop serves all three, and each run restarts at
  // scene frame 60 with the model as the previous run left it.
  Buffers &b = warm();
  int k = 60;
  for (auto _ : state) {
    next_frame(state, b, k);
    (b.*step)();
  }
  frame_rate(state);
}
// The fused step with every cache emptied first, as the floor is measured.
void BM_processing_step_fused_cold(benchmark::State &state) {
  Buffers &b = warm();
  static std::vector<unsigned char> *flush = new std::vector<unsigned char>(bench::cold_pool().bytes);
  int k = 60;
  for (auto _ : state) {
    state.PauseTiming();
    b.frame = b.scene.frame(k++);
    // Writing the whole pool pushes the step's data out of the caches. The frame is built before
    // this so that it is evicted too, and the clobber below keeps the compiler from dropping the
    // writes.
    memset(flush->data(), k, flush->size());
    benchmark::ClobberMemory();
    state.ResumeTiming();
    b.step_fused();
  }
  frame_rate(state);
}
void BM_peer_processing_step(benchmark::State &state) {
  Buffers &b = warm();
  // Warms its own background model on frames 0 to 59 before timing starts, and shares the scene's
  // frame buffer with b.
  PipelinePeer peer(b.scene, 60);
  int k = 60;
  for (auto _ : state) peer.frame(next_frame(state, b, k), b.picture);
  frame_rate(state);
}

void BM_floor_cold_copy(benchmark::State &state) {
  // Static, so the large buffer sets are allocated and filled once, outside the timed loop.
  static ColdCopy *copy = new ColdCopy;
  for (auto _ : state) copy->run();
  frame_rate(state);
  state.SetBytesProcessed(int64_t(state.iterations() * kModelTrafficBytes));
}

BENCHMARK(BM_ycbcr_pad2rgb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ycbcr_pad2rgb_fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_cvtColor_YUYV_to_BGRA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_subsample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_subsample_fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_resize_nearest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gaussb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_GaussianBlur_bgr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MogColor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MogColor_fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_BackgroundSubtractorMOG2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_erosion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_erode_3x3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dilation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_dilate_21x21)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fork_stream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_y2y_ext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_min_into_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ccl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_connectedComponentsWithStats)->Unit(benchmark::kMicrosecond);
// The explicit names replace the template expression and must match the strings in main's rows.
BENCHMARK(BM_processing_step<&Buffers::step_bodies>)
    ->Name("BM_processing_step_bodies")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_processing_step<&Buffers::step_fast>)
    ->Name("BM_processing_step_twins")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_processing_step<&Buffers::step_fused>)
    ->Name("BM_processing_step_fused")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_processing_step_fused_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_processing_step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_cold_copy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  bench::run_on_one_core();
  // Each row gives a label, the plain body, the faster form and the peer. The three step rows
  // share one body and one peer, so only the schedule differs between them.
  const std::vector<bench::PeerRow> rows = {
      {"ycbcr_pad2rgb", "BM_ycbcr_pad2rgb", "BM_ycbcr_pad2rgb_fast", "BM_peer_cvtColor_YUYV_to_BGRA"},
      {"subsample", "BM_subsample", "BM_subsample_fast", "BM_peer_resize_nearest"},
      {"gaussb", "BM_gaussb", "", "BM_peer_GaussianBlur_bgr"},
      {"MogColor", "BM_MogColor", "BM_MogColor_fast", "BM_peer_BackgroundSubtractorMOG2"},
      {"erosion", "BM_erosion", "", "BM_peer_erode_3x3"},
      {"dilation", "BM_dilation", "", "BM_peer_dilate_21x21"},
      {"y2y_ext", "BM_y2y_ext", "", "BM_peer_min_into_rows"},
      {"ccl", "BM_ccl", "", "BM_peer_connectedComponentsWithStats"},
      {"step, twins one by one", "BM_processing_step_bodies", "BM_processing_step_twins",
       "BM_peer_processing_step"},
      {"step, fused", "BM_processing_step_bodies", "BM_processing_step_fused", "BM_peer_processing_step"},
      {"step, fused, caches cold", "BM_processing_step_bodies", "BM_processing_step_fused_cold",
       "BM_peer_processing_step"},
  };
  // The summary also looks up BM_peer_processing_step and BM_floor_cold_copy by name and prints
  // nothing if the step, the peer or the floor has no positive time.
  bench::PeerTableReporter reporter(rows, [](const bench::PeerTableReporter &t) {
    print_step_summary(t, "BM_processing_step_fused", "BM_processing_step_bodies",
                       "BM_processing_step_twins");
  });
  return bench::run_benchmarks(argc, argv, reporter);
}
