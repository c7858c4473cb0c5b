#include "window_presence.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#ifdef BOARD_HAVE_X11
// The protocol library, not Xlib: a request on a window that has gone answers with an
// error of its own here, where Xlib would call the process's one error handler, which
// the toolkit has set for itself.
#include <xcb/xcb.h>
#endif

namespace board {

#ifdef BOARD_HAVE_X11
struct WindowPresence::Connection {
  xcb_connection_t *c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t pid_atom = 0;

  Connection() {
    int screen = 0;
    c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; i++) xcb_screen_next(&it);
    if (!it.rem) return;
    root = it.data->root;
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (atom) pid_atom = atom->atom;
    free(atom);
  }
  ~Connection() { xcb_disconnect(c); }
  bool usable() const { return root && pid_atom && !xcb_connection_has_error(c); }

  std::vector<xcb_window_t> children(xcb_window_t w) {
    std::vector<xcb_window_t> v;
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
      const xcb_window_t *k = xcb_query_tree_children(tree);
      v.assign(k, k + xcb_query_tree_children_length(tree));
      free(tree);
    }
    return v;
  }

  // The process that says it made `w`; 0 when it says nothing.
  uint32_t pid_of(xcb_window_t w) {
    uint32_t pid = 0;
    xcb_get_property_reply_t *p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (p && p->format == 32 && xcb_get_property_value_length(p) == 4)
      pid = *static_cast<const uint32_t *>(xcb_get_property_value(p));
    free(p);
    return pid;
  }

  // This process's top-level windows: children of the root, or of a window manager's
  // frames there.
  std::vector<xcb_window_t> ours() {
    std::vector<xcb_window_t> v;
    const uint32_t self = static_cast<uint32_t>(getpid());
    for (xcb_window_t top : children(root)) {
      if (pid_of(top) == self) {
        v.push_back(top);
        continue;
      }
      for (xcb_window_t inner : children(top))
        if (pid_of(inner) == self) v.push_back(inner);
    }
    return v;
  }

  bool exists(xcb_window_t w) {
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &error);
    free(error);
    const bool there = a != nullptr;
    free(a);
    return there;
  }
};

WindowPresence::WindowPresence() {}

bool WindowPresence::one_gone(std::size_t opened) {
  // Each look is a few round trips to the X server, which may be far away (a forwarded
  // display): looked at a few times a second, not at every key poll.
  const auto now = std::chrono::steady_clock::now();
  if (gone_ || (x_ && now - looked_ < std::chrono::milliseconds(200))) return gone_;
  looked_ = now;
  // Connected once there is a window to look for.
  if (!x_) x_ = std::make_unique<Connection>();
  if (!x_->usable()) return false;
  for (unsigned w : found_)
    if (!x_->exists(w)) return gone_ = true;
  // Looked for until every window opened has been seen once.
  if (found_.size() < opened)
    for (xcb_window_t w : x_->ours())
      if (std::find(found_.begin(), found_.end(), w) == found_.end()) found_.push_back(w);
  return false;
}

void WindowPresence::await(std::size_t opened, const std::function<void()> &pump) {
  if (!x_) x_ = std::make_unique<Connection>();
  if (!x_->usable()) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (found_.size() < opened && std::chrono::steady_clock::now() < end) {
    pump();
    for (xcb_window_t w : x_->ours())
      if (std::find(found_.begin(), found_.end(), w) == found_.end()) found_.push_back(w);
  }
}
#else
struct WindowPresence::Connection {};
WindowPresence::WindowPresence() {}
bool WindowPresence::one_gone(std::size_t) { return false; }
void WindowPresence::await(std::size_t, const std::function<void()> &) {}
#endif

WindowPresence::~WindowPresence() = default;

}  // namespace board
