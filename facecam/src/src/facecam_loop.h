// facecam's own share of the common main: its shared buffers and its processing step.
#ifndef FACECAM_LOOP_H
#define FACECAM_LOOP_H

#include "video_app.h"

#define HW_SUM_BYTES 40736
#define HW_SQSUMF_BYTES 40736

// Integral images of the software reference path; the frame loop does not use them.
extern int *hw_sum;
extern float *hw_sqsumf;
// The two candidate lists: points[ptbuf] is filled in this iteration, the other holds
// the previous iteration's result.
extern unsigned int *points[2];
extern bool ptbuf;

// Allocates the shared buffers after the camera bring-up. 0 when all four exist,
// otherwise 1 after a message, before parking starts.
int facecam_setup(void);

// One frame-loop iteration: detection on inputFrame while the previous iteration's
// candidates are drawn onto the frame they were found in.
void facecam_process(const ring_roles_t *roles);

#endif
