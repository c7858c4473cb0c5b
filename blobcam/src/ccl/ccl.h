// Connected foreground regions of the cleaned mask and their bounding boxes.
#ifndef BLOBCAM_CCL_H
#define BLOBCAM_CCL_H

#include <stdint.h>

#define CCL_MAX_LABELS 500

typedef struct _GstTabPoint {
  int32_t x;
  int32_t y;
} GstTabPoint;

// Inclusive box in pixel coordinates of the 426x341 mask.
typedef struct _GstTabLine {
  GstTabPoint top;  // smallest x, smallest y
  GstTabPoint bot;  // largest x, largest y
} GstTabLine;

// While labelling, frg is indexed by label (1-499); afterwards frg[0..size-1] hold
// the surviving boxes in increasing label order.
typedef struct _GstTags {
  uint32_t size;
  GstTabLine frg[CCL_MAX_LABELS];
} GstTags;

static_assert(sizeof(GstTabLine) == 16, "box record is 16 bytes");
static_assert(sizeof(GstTags) == 8004, "box table is 8004 bytes");

void stretchBBoxRight(GstTags *opar, unsigned int bboxIdx, unsigned int act_x);
void stretchBBoxDown(GstTags *opar, unsigned int bboxIdx, unsigned int act_y);
void mergeBBox(GstTags *opar, unsigned int bboxToMergeInto, unsigned int bboxToMerge);

// Labels the non-zero regions of the 426x341 mask on its even rows and columns
// (4-neighbourhood on that grid) and fills opar with one box per region. The mask's
// sampled foreground bytes receive their labels (255 for labels that do not fit in a
// byte). Returns 1 if the label counter reached its limit of 499, otherwise 0.
unsigned int ccl(unsigned char *msk, GstTags *opar);

#endif
