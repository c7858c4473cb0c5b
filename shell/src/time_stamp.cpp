// Timing protocol of the frame loop.
#include "time_stamp.h"

#include <stdio.h>

#include "xparameters.h"

unsigned long long clock_start;
unsigned long long clock_end_processing;
unsigned long long clock_end_frame;

void time_stamp_print(void) {
  // Formed in single precision, as the console has always shown it: the clock
  // constant itself rounds to 666666688.
  const float fps = (float)XPAR_CPU_CORTEXA9_0_CPU_CLK_FREQ_HZ / (float)(clock_end_frame - clock_start);
  printf("Image processing time: %llu, Total FPS: %f \r\n", clock_end_processing - clock_start, (double)fps);
}
