// The libraries' text for one of their error codes, for the board's messages.
#ifndef BOARD_SRC_AV_ERROR_TEXT_H
#define BOARD_SRC_AV_ERROR_TEXT_H

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace board {

inline std::string av_error_text(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

}  // namespace board

#endif
