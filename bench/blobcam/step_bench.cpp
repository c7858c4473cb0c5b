// The processing step as the program runs it -- the chain through its stubs on the
// accelerator thread, labelling and drawing on the calling thread, joined once per
// frame -- beside the same loop with the bodies and with the fast twins called
// one by one, the vision library's pipeline and the memory floor, all on one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>

#include "image_cores.h"
#include "img_filters.h"
#include "map.h"
#include "peer_table.h"
#include "scene.h"
#include "sds_lib.h"
#include "segmentation.h"
#include "step_peers.h"

namespace {

struct Ring {
  Scene scene;
  unsigned short *stores[8];
  int k = 0;

  static Ring *make() {
    if (MoG_Init() != 0) return nullptr;
    auto *r = new Ring;
    video_mem = static_cast<unsigned char *>(sds_alloc(VMEM_SIZE));
    for (auto &s : r->stores) s = static_cast<unsigned short *>(sds_alloc(FRAME_STORE_BYTES));
    return r;
  }

  // The next camera frame into the input store; the next output store is the input
  // of two iterations ago.
  std::pair<unsigned short *, unsigned short *> next() {
    unsigned short *input = stores[k % 8];
    memcpy(input, scene.frame(k), FRAME_STORE_BYTES);
    unsigned short *next_output = stores[(k + 6) % 8];
    k++;
    return {input, next_output};
  }
};

Ring *ring() {
  static Ring *r = Ring::make();
  return r;
}

// The loop's iteration with the chain's functions called in order on this thread.
template <bool kBodies>
void step_one_by_one(unsigned short *input, unsigned short *next_output) {
  const bool p = img_proc_out;
  if (kBodies) {
    ycbcr_pad2rgb(input, rgb);
    subsample(rgb, grgb);
    gaussb(grgb, frgb);
    MogColor(frgb, output_stage1[p], w, m, v, w, m, v);
  } else {
    ycbcr_pad2rgb_fast(input, rgb);
    subsample_fast(rgb, grgb);
    gaussb(grgb, frgb);
    MogColor_fast(frgb, output_stage1[p], w, m, v, w, m, v);
  }
  erosion(output_stage1[!p], outd);
  dilation(outd, outf);
  fork_stream(outf, outy, output_stage2[p]);
  y2y_ext(outy, video_mem);
  img_postprocess(next_output, output_stage2[!p]);
  img_proc_out = !p;
}

template <void (*step)(unsigned short *, unsigned short *)>
void BM_step(benchmark::State &state) {
  Ring *r = ring();
  if (!r) {
    state.SkipWithError("no shared memory");
    return;
  }
  for (int i = 0; i < 60; i++) {
    auto f = r->next();
    step(f.first, f.second);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto f = r->next();
    state.ResumeTiming();
    step(f.first, f.second);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_peer_processing_step(benchmark::State &state) {
  Scene scene;
  PipelinePeer peer(scene, 60);
  cv::Mat picture(NUMROWS, NUMCOLS, CV_8UC2);
  int k = 60;
  for (auto _ : state) {
    state.PauseTiming();
    unsigned short *f = scene.frame(k++);
    state.ResumeTiming();
    peer.frame(f, picture);
  }
}

void BM_floor_cold_copy(benchmark::State &state) {
  static ColdCopy *copy = new ColdCopy;
  for (auto _ : state) copy->run();
  state.SetBytesProcessed(int64_t(state.iterations() * kModelTrafficBytes));
}

BENCHMARK(BM_step<segmentation_step>)
    ->Name("BM_segmentation_step")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_step<step_one_by_one<true>>)
    ->Name("BM_segmentation_step_bodies")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_step<step_one_by_one<false>>)
    ->Name("BM_segmentation_step_twins")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_peer_processing_step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_cold_copy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  bench::run_on_one_core();
  // The stubs run the fused schedule; the body column holds the bodies one by one.
  // The steps are timed on the wall clock, as the accelerator thread does their work.
  const std::vector<bench::PeerRow> rows = {
      {"step, twins one by one", "BM_segmentation_step_bodies/real_time",
       "BM_segmentation_step_twins/real_time", "BM_peer_processing_step"},
      {"step through the stubs", "BM_segmentation_step_bodies/real_time", "BM_segmentation_step/real_time",
       "BM_peer_processing_step"},
  };
  bench::PeerTableReporter reporter(rows, [](const bench::PeerTableReporter &t) {
    print_step_summary(t, "BM_segmentation_step/real_time", "BM_segmentation_step_bodies/real_time",
                       "BM_segmentation_step_twins/real_time");
  });
  return bench::run_benchmarks(argc, argv, reporter);
}
