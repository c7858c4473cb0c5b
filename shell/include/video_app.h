// The common main of every program: bring-up of the video path, then the frame loop
// over the ring of eight frame stores. A program hands in its own steps; the shell
// knows nothing else of it.
#ifndef VIDEO_APP_H
#define VIDEO_APP_H

#include "xil_types.h"

#define NUM_FRAME_STORES 8

// Frame-store numbers of the eight ring roles (all advance together, modulo 8).
typedef struct {
  u32 writingFrame;
  u32 nextInputFrame;
  u32 inputFrame;
  u32 previousInputFrame;
  u32 nextOutputFrame;
  u32 outputFrame;
  u32 readingFrame;
  u32 rwIsolationFrame;
} ring_roles_t;

typedef struct {
  // Right after the video memory window is cleared at start-up; may be null.
  void (*video_mem_cleared)(void);
  // The program's own set-up after the camera is up; 0 to go on, otherwise the
  // exit status that ends the bring-up. May be null.
  int (*setup)(void);
  // Once per frame-loop iteration, after the re-park.
  void (*process)(const ring_roles_t *roles);
} video_app_t;

// User-space address of each frame store's window, by frame-store number.
extern UINTPTR vFrameStoreStartAddr[NUM_FRAME_STORES];

// Frame store `n` as the 16-bit pixel words the processing steps take.
static inline unsigned short *frame_store(u32 n) { return (unsigned short *)vFrameStoreStartAddr[n]; }

// f becomes (f + 1) modulo the number of frame stores of the ring.
void advanceFStore(u32 &f);
// The roles as the loop starts: writingFrame on store 7 down to rwIsolationFrame on 0.
void init_ring_roles(ring_roles_t *roles);
// Moves all eight roles one store on, writingFrame first, rwIsolationFrame last.
void advance_ring_roles(ring_roles_t *roles);

// Runs bring-up and the endless frame loop; returns only when bring-up fails.
int video_app_main(const video_app_t *app);

#endif
