// Loads the board's media module (media_module.h) on first use. Its path is fixed when
// the board is built (the module the same build made, by its absolute path), so neither
// the environment nor a setting can choose which code is loaded: dlopen searches no
// directory for a path with a '/', and the loader's search paths apply only to the
// libraries the module itself needs, as they do to the program's own. The module's own
// symbols are bound at load (it is linked so), so one that does not fit its libraries
// fails here, with one line, and not at a call; theirs are bound as they are used, as
// for a program (binding them all at load makes it a tenth slower). It is never
// unloaded: the windows' toolkit keeps threads of its own.
#include "media_module.h"

#include <dlfcn.h>

#include "settings.h"

#ifndef BOARD_MEDIA_MODULE
#error "BOARD_MEDIA_MODULE names the module's path"
#endif

namespace board {
namespace {

static_assert(BOARD_MEDIA_MODULE[0] == '/', "the module is loaded by its absolute path");

struct LoadedMedia {
  Media *media = nullptr;
  std::string failure;
};

LoadedMedia load() {
  LoadedMedia loaded;
  loaded.media = load_media_module(BOARD_MEDIA_MODULE, loaded.failure);
  return loaded;
}

const LoadedMedia &loaded_media() {
  static const LoadedMedia loaded = load();
  return loaded;
}

}  // namespace

Media *load_media_module(const char *path, std::string &failure) {
  const std::string what =
      "the board's media module (still pictures, V4L2 cameras, PNG directories, "
      "windows and the live view) cannot be loaded: ";
  void *handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    failure = what + dlerror();
    return nullptr;
  }
  auto *entry = reinterpret_cast<MediaEntry *>(dlsym(handle, kMediaEntry));
  if (!entry) {
    failure = what + path + " has no " + kMediaEntry;
    dlclose(handle);
    return nullptr;
  }
  return entry();
}

Media *media_module() { return loaded_media().media; }

const std::string &media_unavailable() { return loaded_media().failure; }

Media &media(const std::string &where) {
  const LoadedMedia &loaded = loaded_media();
  if (!loaded.media) throw ConfigError(where + ": " + loaded.failure);
  return *loaded.media;
}

}  // namespace board
