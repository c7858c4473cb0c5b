// Camera bring-up: power-cycle of the camera module, sensor enable and stream-on.
#include "p1300_init.h"

#include <unistd.h>

#include "cat9554.h"

struct_onsemi_vita_t p1300;

int p1300_init(struct_fmc_imageon_hdmi_framebuffer_t *fb, struct_onsemi_vita_t *p, u8 cat9554_init) {
  fmc_imageon_iic_mux(&fb->fmc_imageon, FMC_IMAGEON_I2C_SELECT_CAM);
  usleep(20);
  if (cat9554_init & 1) {
    cat9554_initialize(&fb->fmc_imageon_iic);
    usleep(20);
  }

  // Supplies off pixel, 3.3 V, 1.8 V; on again in the reverse order.
  cat9554_vddpix_off(&fb->fmc_imageon_iic);
  usleep(20);
  cat9554_vdd33_off(&fb->fmc_imageon_iic);
  usleep(20);
  cat9554_vdd18_off(&fb->fmc_imageon_iic);
  usleep(2000);
  cat9554_vdd18_en(&fb->fmc_imageon_iic);
  usleep(20);
  cat9554_vdd33_en(&fb->fmc_imageon_iic);
  usleep(20);
  cat9554_vddpix_en(&fb->fmc_imageon_iic);
  usleep(2000);

  const int enabled = onsemi_vita_sensor_initialize(p, SENSOR_INIT_ENABLE, 0);
  const int streaming = onsemi_vita_sensor_initialize(p, SENSOR_INIT_STREAMON, 0);
  onsemi_vita_sensor_cds(p, 0);

  // Both steps must succeed: stream-on answers 1 even when the enable step found no
  // sensor, so OR-ing the two would report an absent camera as up.
  return enabled == 1 && streaming == 1 ? 1 : 0;
}
