#include "ccl.h"

#include <string.h>

#include "frame_size.h"

namespace {

constexpr unsigned kLastLabel = CCL_MAX_LABELS - 1;

// Labels run up to 499, more than a mask byte holds, so they live in rows of wider
// cells; the mask gets them back once a row can no longer be relabelled.
typedef unsigned short label_t;

void write_back(unsigned char *msk_row, const label_t *labels) {
  for (int x = 0; x < NUMCOLS_SUB; x += 2)
    if (labels[x] != 0) msk_row[x] = labels[x] <= 255 ? static_cast<unsigned char>(labels[x]) : 255;
}

}  // namespace

void stretchBBoxRight(GstTags *opar, unsigned int bboxIdx, unsigned int act_x) {
  GstTabPoint &bot = opar->frg[bboxIdx].bot;
  if (static_cast<int32_t>(act_x) > bot.x) bot.x = static_cast<int32_t>(act_x);
}

void stretchBBoxDown(GstTags *opar, unsigned int bboxIdx, unsigned int act_y) {
  GstTabPoint &bot = opar->frg[bboxIdx].bot;
  if (static_cast<int32_t>(act_y) > bot.y) bot.y = static_cast<int32_t>(act_y);
}

void mergeBBox(GstTags *opar, unsigned int bboxToMergeInto, unsigned int bboxToMerge) {
  GstTabLine &into = opar->frg[bboxToMergeInto];
  const GstTabLine &from = opar->frg[bboxToMerge];
  if (from.top.x < into.top.x) into.top.x = from.top.x;
  if (from.top.y < into.top.y) into.top.y = from.top.y;
  if (from.bot.x > into.bot.x) into.bot.x = from.bot.x;
  if (from.bot.y > into.bot.y) into.bot.y = from.bot.y;
}

unsigned int ccl(unsigned char *msk, GstTags *opar) {
  label_t initRow[NUMCOLS_SUB];
  label_t rows[2][NUMCOLS_SUB];
  unsigned int bboxValid[CCL_MAX_LABELS];
  memset(initRow, 0, sizeof initRow);
  memset(bboxValid, 0, sizeof bboxValid);
  unsigned int bboxIdx = 0;

  label_t *act_row = initRow;
  unsigned char *act_msk = nullptr;
  for (int y = 0; y < NUMROWS_SUB; y += 2) {
    label_t *last_row = act_row;
    unsigned char *last_msk = act_msk;
    act_row = rows[(y / 2) & 1];
    act_msk = msk + y * NUMCOLS_SUB;
    label_t last_val = 0;
    for (int x = 0; x < NUMCOLS_SUB; x += 2) {
      const label_t up = last_row[x];
      if (act_msk[x] == 0) {
        act_row[x] = 0;
      } else if (last_val != 0 && up != 0) {
        act_row[x] = last_val;
        if (up != last_val) {
          // Two labels meet: the left one survives in both rows and in the table.
          const label_t toMerge = up;
          for (int i = 0; i < NUMCOLS_SUB; i += 2)
            if (last_row[i] == toMerge) last_row[i] = last_val;
          for (int i = 0; i < x; i += 2)
            if (act_row[i] == toMerge) act_row[i] = last_val;
          mergeBBox(opar, last_val, toMerge);
          bboxValid[toMerge] = 0;
        }
      } else if (last_val != 0) {
        act_row[x] = last_val;
        stretchBBoxRight(opar, last_val, x);
      } else if (up != 0) {
        act_row[x] = up;
        stretchBBoxDown(opar, up, y);
      } else {
        // Past the limit every new region reuses the last label, its box restarting.
        bboxIdx = bboxIdx >= kLastLabel ? kLastLabel : bboxIdx + 1;
        act_row[x] = static_cast<label_t>(bboxIdx);
        bboxValid[bboxIdx] = 1;
        opar->frg[bboxIdx].top = {x, y};
        opar->frg[bboxIdx].bot = {x, y};
      }
      last_val = act_row[x];
    }
    // The previous row can no longer change.
    if (last_msk) write_back(last_msk, last_row);
  }
  write_back(act_msk, act_row);

  unsigned int outBBoxIdx = 0;
  for (unsigned int L = 1; L <= bboxIdx; L++)
    if (bboxValid[L] == 1) opar->frg[outBBoxIdx++] = opar->frg[L];
  opar->size = outBBoxIdx;
  return bboxIdx == kLastLabel ? 1 : 0;
}
