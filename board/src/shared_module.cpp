/*
 * Resolves one function from a module it opens, reporting a failure of either step as text.
 */
#include "shared_module.h"

#include <dlfcn.h>

namespace board {

void *shared_module_entry(const char *path, const char *entry, const std::string &what,
                          std::string &failure) {
  void *handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    failure = what + dlerror();
    return nullptr;
  }
  void *function = dlsym(handle, entry);
  if (!function) {
    failure = what + path + " has no " + entry;
    // Success leaves the handle open, so the returned address stays valid.
    dlclose(handle);
  }
  return function;
}

}  // namespace board
