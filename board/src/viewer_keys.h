// What a key pressed in a viewer window does. Only the listed keys act: every other key
// (arrows, function keys, modifiers) does nothing. Key codes are the toolkit's whole
// codes: the low byte alone would make Left (0xff51) a 'Q'.
#ifndef BOARD_SRC_VIEWER_KEYS_H
#define BOARD_SRC_VIEWER_KEYS_H

namespace board {

enum class ViewerAction { none, switch_off, pause, step, real_size, fit };

// -1 (no key) does nothing.
ViewerAction viewer_action(int key);

}  // namespace board

#endif
