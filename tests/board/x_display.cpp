/*
 * Finds a top-level window on an X server by its title, copies its pixels and asks it to close.
 * `find` yields the id and size that `pixels` and `ask_to_close` rely on, all over the one
 * connection opened by the constructor. Callers check `connected()` first, as these methods use
 * the connection untested.
 */
#include "x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display *of(void *d) { return static_cast<Display *>(d); }

// A window may go between listing it and asking for its name: the call fails, the test
// goes on (the library's default handler would end the process).
int ignore_error(Display *, XErrorEvent *) { return 0; }

// The title a window manager shows: the UTF-8 one when the window sets it (toolkits
// update it first), else the older name.
std::string title_of(Display *d, Window w) {
  std::string title;
  Atom type;
  int format;
  unsigned long items = 0, left = 0;
  unsigned char *data = nullptr;
  // The length counts 32-bit units, so at most 4096 bytes of title are read. A missing property
  // still returns Success, but with no data.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &items, &left,
                         &data) == Success &&
      data && format == 8)
    title.assign(reinterpret_cast<const char *>(data), items);
  if (data) XFree(data);
  if (!title.empty()) return title;
  char *name = nullptr;
  if (XFetchName(d, w, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

}  // namespace

XDisplay::XDisplay(const std::string &name) : display_(XOpenDisplay(name.c_str())) {
  // The handler is process-wide, not tied to this connection.
  XSetErrorHandler(ignore_error);
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(of(display_));
}

PlacedWindow XDisplay::find(const std::string &title, bool prefix) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  PlacedWindow found;
  if (!XQueryTree(of(display_), DefaultRootWindow(of(display_)), &root, &parent, &children, &n)) return found;
  // Children come bottom to top in stacking order, so the lowest viewable match wins.
  for (unsigned i = 0; i < n && !found.id; i++) {
    const std::string name = title_of(of(display_), children[i]);
    XWindowAttributes a;
    if ((prefix ? name.rfind(title, 0) == 0 : title == name) &&
        XGetWindowAttributes(of(display_), children[i], &a) && a.map_state == IsViewable)
      found = {children[i], cv::Rect(a.x, a.y, a.width, a.height), name};
  }
  if (children) XFree(children);
  return found;
}

cv::Mat XDisplay::pixels(const PlacedWindow &w) {
  // If the window has shrunk since `find`, the requested area no longer fits: the server reports
  // an error and the image is null.
  XImage *image = XGetImage(of(display_), w.id, 0, 0, w.place.width, w.place.height, AllPlanes, ZPixmap);
  if (!image) return cv::Mat();
  cv::Mat bgr(w.place.height, w.place.width, CV_8UC3);
  for (int y = 0; y < bgr.rows; y++)
    for (int x = 0; x < bgr.cols; x++) {
      const unsigned long p = XGetPixel(image, x, y);
      // Blue is taken from the low byte: 0xff8000 becomes (0, 128, 255).
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff);
    }
  XDestroyImage(image);
  return bgr;
}

void XDisplay::ask_to_close(const PlacedWindow &w) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.id;
  e.xclient.message_type = XInternAtom(of(display_), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(of(display_), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the event goes to the client that created the window.
  XSendEvent(of(display_), w.id, False, NoEventMask, &e);
  // No reply is awaited, so without the flush the request could stay in the output buffer.
  XFlush(of(display_));
}
