// Where on the screen the viewer's windows open.
#ifndef BOARD_SRC_SCREEN_AREA_H
#define BOARD_SRC_SCREEN_AREA_H

#include <opencv2/core/types.hpp>

namespace board {

// The area of the screen free for windows; empty when it cannot be told (no X display,
// or a build without the X library), and the windows then open at their real size.
cv::Rect screen_area();

}  // namespace board

#endif
