/*
 * Maps a whole key code to a viewer action by exact match; q and f count in either case, unlisted
 * codes give none.
 */
#include "viewer_keys.h"

namespace board {

ViewerAction viewer_action(int key) {
  switch (key) {
    case 'q':
    case 'Q':
    case 27:  // Esc
      return ViewerAction::switch_off;
    case ' ':
      return ViewerAction::pause;
    case '.':
      return ViewerAction::step;
    case '1':
      return ViewerAction::real_size;
    case 'f':
    case 'F':
      return ViewerAction::fit;
    default:
      return ViewerAction::none;
  }
}

}  // namespace board
