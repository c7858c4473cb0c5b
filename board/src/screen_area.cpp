// The part of the screen that windows may take, from the X server: the work area a
// window manager leaves beside its panels when it names one, else the whole screen.
// Kept apart from the sinks: the X headers' macros clash with the image library's names.
#include "screen_area.h"

#ifdef BOARD_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace board {

cv::Rect screen_area() {
#ifdef BOARD_HAVE_X11
  Display *display = XOpenDisplay(nullptr);
  if (!display) return {};
  const int screen = DefaultScreen(display);
  cv::Rect area(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
  Atom type;
  int format;
  unsigned long items = 0, left = 0;
  unsigned char *data = nullptr;
  const Atom workarea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workarea != None &&
      XGetWindowProperty(display, RootWindow(display, screen), workarea, 0, 4, False, XA_CARDINAL, &type,
                         &format, &items, &left, &data) == Success &&
      data && format == 32 && items == 4) {
    const long *v = reinterpret_cast<const long *>(data);
    const cv::Rect given(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                         static_cast<int>(v[3]));
    if (given.area() > 0) area &= given;
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return area;
#else
  return {};
#endif
}

}  // namespace board
