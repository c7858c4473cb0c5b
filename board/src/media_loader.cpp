// Loads the board's media module (media_module.h) on first use, by the path fixed when
// the board is built (the module the same build made; shared_module.h says why that is
// safe). The module's own symbols are bound at load; theirs are bound as they are used,
// as for a program (binding them all at load makes it a tenth slower). It is never
// unloaded: the windows' toolkit keeps threads of its own.
#include "media_module.h"

#include "settings.h"
#include "shared_module.h"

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
  auto *entry = reinterpret_cast<MediaEntry *>(shared_module_entry(
      path, kMediaEntry,
      "the board's media module (still pictures, V4L2 cameras, PNG directories, windows and the live view) "
      "cannot be loaded: ",
      failure));
  return entry ? entry() : nullptr;
}

Media *media_module() { return loaded_media().media; }

const std::string &media_unavailable() { return loaded_media().failure; }

Media &media(const std::string &where) {
  const LoadedMedia &loaded = loaded_media();
  if (!loaded.media) throw ConfigError(where + ": " + loaded.failure);
  return *loaded.media;
}

}  // namespace board
