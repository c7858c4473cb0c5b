// What blobcam's processing step is measured against: the pipeline a user of the
// vision library would write for the same job, and the memory floor, a cold copy of
// the bytes the step must move.
#ifndef BENCH_BLOBCAM_STEP_PEERS_H
#define BENCH_BLOBCAM_STEP_PEERS_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>
#include <vector>

#include "frame_size.h"
#include "cold_pool.h"
#include "peer_table.h"
#include "scene.h"

// YUYV to BGR, nearest-pixel resize to the working picture, the same blur, MOG2,
// erosion, a 21x21 dilation, connected components with their boxes drawn.
class PipelinePeer {
 public:
  // Warms the background model up on `frames` frames of the scene.
  PipelinePeer(Scene &scene, int frames) : mog_(cv::createBackgroundSubtractorMOG2(500, 16, false)) {
    for (int k = 0; k < frames; k++) {
      cv::cvtColor(frame_mat(scene.frame(k)), bgr_, cv::COLOR_YUV2BGR_YUYV);
      cv::resize(bgr_, small_, cv::Size(NUMCOLS_SUB, NUMROWS_SUB), 0, 0, cv::INTER_NEAREST);
      mog_->apply(small_, fg_);
    }
  }

  static cv::Mat frame_mat(unsigned short *f) {
    return cv::Mat(NUMROWS, NUMCOLS, CV_8UC2, f, NUMPADCOLS * 2);
  }

  // One frame; the boxes go on `picture` (the two-channel camera picture).
  void frame(unsigned short *store, cv::Mat &picture) {
    cv::cvtColor(frame_mat(store), bgr_, cv::COLOR_YUV2BGR_YUYV);
    cv::resize(bgr_, small_, cv::Size(NUMCOLS_SUB, NUMROWS_SUB), 0, 0, cv::INTER_NEAREST);
    cv::GaussianBlur(small_, smooth_, cv::Size(3, 3), 0.7956);
    mog_->apply(smooth_, fg_);
    cv::erode(fg_, eroded_, cv::Mat());
    cv::dilate(eroded_, dilated_, element_);
    const int n = cv::connectedComponentsWithStats(dilated_, labels_, stats_, centroids_, 4);
    for (int i = 1; i < n; i++)
      cv::rectangle(picture,
                    cv::Rect(3 * stats_.at<int>(i, 0), 3 * stats_.at<int>(i, 1), 3 * stats_.at<int>(i, 2),
                             3 * stats_.at<int>(i, 3)),
                    cv::Scalar(255, 255, 255, 0));
  }

 private:
  cv::Ptr<cv::BackgroundSubtractorMOG2> mog_;
  const cv::Mat element_ = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21));
  cv::Mat bgr_, small_, smooth_, fg_, eroded_, dilated_, labels_, stats_, centroids_;
};

// The step's memory traffic alone: the frame store read, the model read and written,
// the raw mask written and read back, the cleaned mask and the video-memory rows
// written. Each run takes the next of enough buffer sets to span the cold pool, so every
// byte comes from and goes to memory.
class ColdCopy {
 public:
  ColdCopy() {
    for (Set &s : sets_) {
      s.frame.assign(FRAME_STORE_BYTES / 8, 1);
      for (auto *b : {&s.w, &s.w2, &s.v, &s.v2}) b->assign(MOG_WEIGHTS, 1.0f);
      for (auto *b : {&s.m, &s.m2}) b->assign(MOG_MEANS, 1.0f);
      s.raw.assign(MASK_BYTES, 0);
      s.cleaned = s.raw;
      s.vmem.assign(MASK_OUT_BYTES, 0);
    }
  }

  void run() {
    Set &s = sets_[next_++ % sets_.size()];
    unsigned long long sum = 0;
    for (unsigned long long word : s.frame) sum += word;
    benchmark::DoNotOptimize(sum);
    memcpy(s.w2.data(), s.w.data(), MOG_WEIGHT_BYTES);
    memcpy(s.m2.data(), s.m.data(), MOG_MEAN_BYTES);
    memcpy(s.v2.data(), s.v.data(), MOG_VAR_BYTES);
    memset(s.raw.data(), 0, MASK_BYTES);
    memcpy(s.cleaned.data(), s.raw.data(), MASK_BYTES);
    memset(s.vmem.data(), 0, MASK_OUT_BYTES);
    benchmark::ClobberMemory();
  }

 private:
  struct Set {
    std::vector<unsigned long long> frame;
    std::vector<float> w, m, v, w2, m2, v2;
    std::vector<unsigned char> raw, cleaned, vmem;
  };
  std::vector<Set> sets_ = std::vector<Set>(bench::cold_sets(static_cast<std::size_t>(kModelTrafficBytes)));
  std::size_t next_ = 0;
};

// The step beside its peers and its floor, with the targets: at most 1.5 x the floor
// and 0.7 x the pipeline.
inline void print_step_summary(const bench::PeerTableReporter &t, const std::string &ours,
                               const std::string &bodies, const std::string &twins) {
  const double step = t.ms(ours), peer = t.ms("BM_peer_processing_step"), floor = t.ms("BM_floor_cold_copy");
  if (step <= 0 || peer <= 0 || floor <= 0) return;
  printf(
      "\nstep %.3f ms (%.0f frames/s on one core): bodies one by one %.3f ms, twins one by one %.3f ms, "
      "pipeline %.3f ms, floor %.3f ms (a cold copy of %.1f MB)\n",
      step, 1000.0 / step, t.ms(bodies), t.ms(twins), peer, floor, kModelTrafficBytes / 1e6);
  printf("step / floor %.2f (target at most 1.5), step / pipeline %.2f (target at most 0.7)\n", step / floor,
         step / peer);
  bench::print_cold_pool();
}

#endif
