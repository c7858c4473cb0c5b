# The vision library where its CMake package is not installed: the board's processor
# build, whose armhf packages here are the core and imgproc development files and the
# objdetect library alone (the others would remove the host's). Imported targets under
# the package's own names; the headers are the host's, the same for every architecture.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc objdetect)
  # objdetect is the runtime library only: no unversioned link name.
  find_library(OPENCV_${module}_LIBRARY NAMES opencv_${module} libopencv_${module}.so.406 REQUIRED)
  add_library(opencv_${module} SHARED IMPORTED)
  set_target_properties(opencv_${module} PROPERTIES IMPORTED_LOCATION ${OPENCV_${module}_LIBRARY}
                                                    INTERFACE_INCLUDE_DIRECTORIES ${OPENCV_INCLUDE_DIR})
endforeach()
set(OpenCV_LIBS opencv_core opencv_imgproc)
