// The viewer's keys: only the listed ones act, told apart by their whole key codes.
#include <gtest/gtest.h>

#include "viewer_keys.h"

namespace {

using board::ViewerAction;

// A lookup that kept only the low byte would fail here: 0xff51 would become 0x51, which is 'Q',
// and 0x171 would become 0x71, which is 'q', so both would switch the board off.
TEST(ViewerKeys, OnlyTheListedKeysActByTheirWholeCodes) {
  const struct {
    int key;
    // Used only in the failure message, next to the code.
    const char *name;
    ViewerAction action;
  } rows[] = {
      {-1, "no key", ViewerAction::none},
      {'q', "q", ViewerAction::switch_off},
      {'Q', "Q (caps lock)", ViewerAction::switch_off},
      {27, "Esc", ViewerAction::switch_off},
      {' ', "space", ViewerAction::pause},
      {'.', ".", ViewerAction::step},
      {'1', "1", ViewerAction::real_size},
      {'f', "f", ViewerAction::fit},
      {'F', "F (caps lock)", ViewerAction::fit},
      // Their low bytes are q's, Q's, Esc's and the listed keys'.
      {0xff51, "Left", ViewerAction::none},
      {0xff53, "Right", ViewerAction::none},
      {0xff52, "Up", ViewerAction::none},
      {0xff54, "Down", ViewerAction::none},
      {0xff1b, "a keysym ending in Esc's byte", ViewerAction::none},
      {0xff20, "Multi_key, ending in space's byte", ViewerAction::none},
      {0xffbe, "F1", ViewerAction::none},
      {0xff50, "Home", ViewerAction::none},
      {0xffe1, "Shift", ViewerAction::none},
      {0x171, "q's byte above the first", ViewerAction::none},
      {'a', "a", ViewerAction::none},
      {'2', "2", ViewerAction::none},
  };
  // A failed row does not stop the loop, so one run reports every wrong key. Codes print in
  // hexadecimal to match the table, which shows -1 as ffffffff.
  for (const auto &row : rows)
    EXPECT_EQ(board::viewer_action(row.key), row.action) << row.name << " (" << std::hex << row.key << ")";
}

}  // namespace
