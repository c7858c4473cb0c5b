// What a program found in one frame, handed over for the host's results file: the
// findings it draws or plots, never re-derived from the picture. A frame's record is
// opened, filled and closed on the program's thread:
//
//   if (results_on()) {
//     results_frame(RESULTS_BOXES, store_found_in, store_drawn_on);
//     results_box(left, top, width, height);  // one per box
//     results_frame_done();
//   }
//
// The board has no host to hand anything to: without the board model (a build without
// BOARD_RESULTS_HOOK) results_on() is a constant false and every call compiles to
// nothing.
#ifndef RESULTS_HOOK_H
#define RESULTS_HOOK_H

#include "xil_types.h"

typedef enum {
  RESULTS_CANDIDATES,     // facecam's candidate windows
  RESULTS_BOXES,          // blobcam's boxes
  RESULTS_MOVING_PIXELS,  // movecam's count
} results_kind_t;

#ifdef BOARD_RESULTS_HOOK

// Whether a results file is being written; without one the calls below do nothing.
bool results_on(void);
// Opens the record of the picture in frame store `found_in`, whose findings are drawn
// on frame store `drawn_on`.
void results_frame(results_kind_t kind, u32 found_in, u32 drawn_on);
// A candidate window: its corner in the small image and the rectangle drawn.
void results_candidate(unsigned x, unsigned y, int left, int top, int width, int height);
// A box as drawn, in picture coordinates.
void results_box(int left, int top, int width, int height);
void results_moving_pixels(unsigned count);
// The record is complete; it is written once its frame store is displayed.
void results_frame_done(void);

#else

static inline constexpr bool results_on(void) { return false; }
static inline void results_frame(results_kind_t, u32, u32) {}
static inline void results_candidate(unsigned, unsigned, int, int, int, int) {}
static inline void results_box(int, int, int, int) {}
static inline void results_moving_pixels(unsigned) {}
static inline void results_frame_done(void) {}

#endif

#endif
