// Loads one of the board's shared modules by its absolute path: dlopen searches no
// directory for a path with a '/', so neither the environment nor a setting can choose
// which code is loaded; the loader's search paths apply only to the libraries the module
// itself needs, as they do to the program's own. A module is linked to bind its own
// symbols at load, so one that does not fit its libraries (or the program) fails here,
// with one line, and not at a call. It is never unloaded.
#ifndef BOARD_SRC_SHARED_MODULE_H
#define BOARD_SRC_SHARED_MODULE_H

#include <string>

namespace board {

// The module's function `entry`; null when it cannot be loaded or has none, and then
// `failure` says why, after `what`.
void *shared_module_entry(const char *path, const char *entry, const std::string &what, std::string &failure);

}  // namespace board

#endif
