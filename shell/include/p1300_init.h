// Camera bring-up: power-cycle of the camera module, sensor enable and stream-on.
#ifndef P1300_INIT_H
#define P1300_INIT_H

#include "fmc_imageon_hdmi_framebuffer.h"
#include "onsemi_vita.h"
#include "xil_types.h"

extern struct_onsemi_vita_t p1300;

// Power-cycles the camera module, then enables and starts the sensor. Bit 0 of
// cat9554_init initialises the module's I/O expander first. 1 when the sensor is up.
int p1300_init(struct_fmc_imageon_hdmi_framebuffer_t *fb, struct_onsemi_vita_t *p, u8 cat9554_init);

#endif
