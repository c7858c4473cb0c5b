// Timing protocol of the frame loop over the runtime's cycle counter.
#ifndef TIME_STAMP_H
#define TIME_STAMP_H

#include "sds_lib.h"

extern unsigned long long clock_start;
extern unsigned long long clock_end_processing;
extern unsigned long long clock_end_frame;

// Prints "Image processing time: %llu, Total FPS: %f \r\n" for the period that
// began at clock_start; the rate is formed in single precision.
void time_stamp_print(void);

#define TIME_STAMP_INIT (clock_start = sds_clock_counter())
#define TIME_STAMP_1 (clock_end_processing = sds_clock_counter())
#define TIME_STAMP_2 (clock_end_frame = sds_clock_counter())
#define TIME_STAMP_PRINT time_stamp_print()

#endif
