// The console of the common bring-up, step by step, as every program prints it.
#ifndef TESTS_E2E_BRING_UP_CONSOLE_H
#define TESTS_E2E_BRING_UP_CONSOLE_H

#include "console_match.h"

namespace e2e {

inline Console mapped_lines(int n) { return Console(static_cast<size_t>(n), mapped()); }

// Each function is the console up to the end of one bring-up step.
inline Console opened() { return banner() + Console{lit("/dev/mem opened.\n")}; }
inline Console video_memory() { return opened() + mapped_lines(1); }
inline Console iic_window() { return video_memory() + mapped_lines(1); }
inline Console card() { return iic_window() + Console{lit("IIC-IMAGEON Initialization ... OK\n\r")}; }
inline Console hdmi_output() { return card() + Console{lit("HDMIO Initialization ... OK\n\r")}; }
inline Console timing_controller() {
  return hdmi_output() +
         Console{lit("Initialize Timing Controller ... "), mapped(), lit(" 1280x1024p60  OK\n\r")};
}
inline Console frame_stores() {
  return timing_controller() + Console{lit("Initialize Framebuffers ... ")} + mapped_lines(8);
}
inline Console vdma() { return frame_stores() + Console{lit("Common Init ... "), mapped()}; }
inline Console channels() { return vdma() + Console{lit("TX Init ... RX Init ... OK\n\r")}; }
inline Console camera_windows() { return channels() + mapped_lines(2); }
inline Console camera() {
  return camera_windows() + Console{lit("Python 1300 camera module Init ... OK\n\r")};
}
inline Console parked() {
  return camera() + Console{lit("Starting VDMA parking mode ...\r\n"), lit("Parking started\r\n")};
}

// A program whose processing step adds nothing to the console but the timing line.
inline Console timing_lines(int n) {
  Console c;
  for (int i = 0; i < n; i++) c.push_back(timing_line(i == 0));
  return c;
}

}  // namespace e2e

#endif
