// Under ThreadSanitizer, reports from inside the media libraries the camera and the
// sinks use: their codec threads synchronise through atomics the checker cannot see,
// and the image loader's GDAL plug-in takes its two locks in either order. The same for
// the GUI toolkit behind the window sink and its event loop library. Weak, so a
// program or test with its own list replaces this one.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((weak)) const char *__tsan_default_suppressions() {
  return "called_from_lib:libavcodec.so\n"
         "called_from_lib:libavutil.so\n"
         "called_from_lib:libavformat.so\n"
         "called_from_lib:libswscale.so\n"
         "called_from_lib:libx264.so\n"
         "deadlock:libgdal.so\n"
         "called_from_lib:libQt5Core.so\n"
         "called_from_lib:libQt5Gui.so\n"
         "called_from_lib:libQt5Widgets.so\n"
         "called_from_lib:libQt5XcbQpa.so\n"
         "called_from_lib:libQt5DBus.so\n"
         "called_from_lib:libglib-2.0.so\n"
         "race:libQt5Core.so\n"
         "race:libQt5Gui.so\n"
         "race:libQt5Widgets.so\n"
         "race:libQt5XcbQpa.so\n"
         "race:libQt5DBus.so\n"
         "race:libglib-2.0.so\n";
}
#endif
