/*
 * Runs each frame as two overlapping jobs: img_process is started on the new input while the
 * processor labels the mask cleaned one iteration earlier and outlines its boxes on an older
 * store. MoG_Init has to succeed first, because it allocates the model and the mask pairs both
 * jobs use. img_proc_out keeps them on opposite halves of a pair, and changes only after the calls
 * are joined.
 */
#include "segmentation.h"

#include <stdio.h>
#include <string.h>

#include <opencv2/imgproc.hpp>

#include "frame_size.h"
#include "img_filters.h"
#include "sds_lib.h"

float *w;
float *m;
float *v;
unsigned char *output_stage1[2];
unsigned char *output_stage2[2];
bool img_proc_out = false;
GstTags tags;

namespace {

constexpr int kChainCalls = 8;
// Working-picture pixels to camera pixels.
constexpr int kScale = 3;

// Returns null after printing which buffer failed, so callers only have to test the pointer.
void *shared_buffer(void *(*allocate)(size_t), unsigned bytes, const char *what) {
  void *p = allocate(bytes);
  if (!p) printf("MoG_Init: cannot allocate %u bytes of shared memory for %s\n\r", bytes, what);
  return p;
}

}  // namespace

int MoG_Init(void) {
  w = static_cast<float *>(shared_buffer(sds_alloc_non_cacheable, MOG_WEIGHT_BYTES, "the model weights"));
  if (!w) return 1;
  m = static_cast<float *>(shared_buffer(sds_alloc_non_cacheable, MOG_MEAN_BYTES, "the model means"));
  if (!m) return 1;
  v = static_cast<float *>(shared_buffer(sds_alloc_non_cacheable, MOG_VAR_BYTES, "the model variances"));
  if (!v) return 1;
  memset(w, 0, MOG_WEIGHT_BYTES);
  memset(m, 0, MOG_MEAN_BYTES);
  memset(v, 0, MOG_VAR_BYTES);

  // Only the chain touches the raw masks; the processor labels the cleaned ones.
  for (int i = 0; i < 2; i++) {
    output_stage1[i] =
        static_cast<unsigned char *>(shared_buffer(sds_alloc_non_cacheable, MASK_BYTES, "a raw mask"));
    if (!output_stage1[i]) return 1;
  }
  for (int i = 0; i < 2; i++) {
    output_stage2[i] =
        static_cast<unsigned char *>(shared_buffer(sds_alloc_cacheable, MASK_BYTES, "a cleaned mask"));
    if (!output_stage2[i]) return 1;
  }
  return 0;
}

void img_processing(unsigned short *in_buffer) { img_process(in_buffer, w, m, v, w, m, v); }

cv::Rect box_outline(const GstTabLine &box) {
  // Corners (10, 20) and (14, 25) give left 30, top 60, width 12, height 15.
  return cv::Rect(kScale * box.top.x, kScale * box.top.y, kScale * (box.bot.x - box.top.x),
                  kScale * (box.bot.y - box.top.y));
}

void img_postprocess(unsigned short *buffer, unsigned char *fgbg) {
  // The row step counts the padding words, so drawing stays within the visible columns.
  cv::Mat picture(NUMROWS, NUMCOLS, CV_8UC2, buffer, NUMPADCOLS * sizeof(unsigned short));
  ccl(fgbg, &tags);  // a full label table still gives usable boxes
  // Both bytes of every outline pixel become 255; an empty rectangle draws nothing.
  for (unsigned i = 0; i < tags.size; i++)
    cv::rectangle(picture, box_outline(tags.frg[i]), cv::Scalar(255, 255, 255, 0), 1, cv::LINE_8, 0);
}

void segmentation_step(unsigned short *input_frame, unsigned short *next_output_frame) {
  img_processing(input_frame);
  img_postprocess(next_output_frame, output_stage2[!img_proc_out]);
  // The next iteration labels the half being written now, so all eight calls must end before the
  // flip.
  for (int id = 0; id < kChainCalls; id++) sds_wait(id);
  img_proc_out = !img_proc_out;
}
