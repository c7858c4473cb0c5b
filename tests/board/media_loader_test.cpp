// The board's media module by its path: one that is not there, or is no media module, is
// refused with one line that names it.
#include <gtest/gtest.h>

#include <string>

#include "media_module.h"

namespace {

struct LoaderCase {
  const char *path;
  const char *failure;  // what the line ends with; empty when the module loads
};

TEST(MediaLoader, LoadsOnlyAMediaModuleAndNamesWhatItRefuses) {
  const std::string refused =
      "the board's media module (still pictures, V4L2 cameras, PNG directories, "
      "windows and the live view) cannot be loaded: ";
  const LoaderCase cases[] = {
      {"/nonexistent/board_media.so",
       "/nonexistent/board_media.so: cannot open shared object file: No such file or directory"},
      {NOT_MEDIA_MODULE, NOT_MEDIA_MODULE " has no board_media_module"},
      {MEDIA_MODULE, ""},
  };
  for (const LoaderCase &c : cases) {
    SCOPED_TRACE(c.path);
    std::string failure;
    board::Media *media = board::load_media_module(c.path, failure);
    if (*c.failure) {
      EXPECT_EQ(media, nullptr);
      EXPECT_EQ(failure, refused + c.failure);
    } else {
      ASSERT_NE(media, nullptr) << failure;
      EXPECT_TRUE(media->png_writer());
    }
  }
}

}  // namespace
