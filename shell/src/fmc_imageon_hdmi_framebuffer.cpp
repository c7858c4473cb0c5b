// Board and frame-buffer state.
#include "fmc_imageon_hdmi_framebuffer.h"

// Holds the one board record that the bring-up steps fill in turn, and converts a row of the
// timing table into the transmitter's form.
struct_fmc_imageon_hdmi_framebuffer_t fb;

void fill_hdmio_timing(fmc_imageon_video_timing_t *timing, const struct_timing_t *row) {
  *timing = fmc_imageon_video_timing_t{};
  timing->IsHDMI = 0;  // DVI
  // The row's blank polarities and pixel clock are not carried over.
  timing->HActiveVideo = row->HActiveVideo;
  timing->HFrontPorch = row->HFrontPorch;
  timing->HSyncWidth = row->HSyncWidth;
  timing->HBackPorch = row->HBackPorch;
  timing->HSyncPolarity = row->HSyncPolarity;
  timing->VActiveVideo = row->VActiveVideo;
  timing->VFrontPorch = row->VFrontPorch;
  timing->VSyncWidth = row->VSyncWidth;
  timing->VBackPorch = row->VBackPorch;
  timing->VSyncPolarity = row->VSyncPolarity;
}
