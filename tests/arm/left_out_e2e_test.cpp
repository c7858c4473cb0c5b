// What the build for the board's processor leaves out (it has no image, window or V4L2
// library) is refused as a bad setting: one line, status 2, nothing started or written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "program_run.h"

namespace {

TEST(LeftOutOfTheBoardBuild, ItsSettingsAreRefusedInOneLine) {
  const std::string dir = testsupport::make_temp_dir("left-out");
  // The file exists, so the refusal cannot come from a missing file, and its text is no picture,
  // so decoding it could not succeed.
  std::ofstream(dir + "/face.png") << "not decoded";
  const struct {
    const char *variable;
    std::string value;
    std::string what;
  } rows[] = {
      {"BOARD_HDMI", "window", "windows"},
      {"BOARD_VMEM", dir + "/frames/", "PNG directories"},
      {"BOARD_CAMERA", dir + "/face.png", "still pictures"},
  };
  // Each run sets one variable, so the error line must name that one. The checks are EXPECT, so a
  // failure still reaches remove_tree.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.variable);
    const testsupport::ProgramResult r =
        testsupport::run_program("movecam", {{row.variable, row.value}}, 120);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "board: " + std::string(row.variable) + "=" + row.value + ": " + row.what +
                         " are not in this build (it has no image, window or V4L2 library)\n");
  }
  struct stat st;
  // stat has to fail here: the refusal must come before the directory named in BOARD_VMEM is made.
  EXPECT_NE(stat((dir + "/frames").c_str(), &st), 0) << "the PNG directory was created";
  testsupport::remove_tree(dir);
}

// The tool gets the picture as an argument, not as a setting, and ends with status 1, where
// movecam's refused settings give 2.
TEST(LeftOutOfTheBoardBuild, TheReferenceToolRefusesAPicture) {
  const std::string dir = testsupport::make_temp_dir("left-out");
  std::ofstream(dir + "/face.png") << "not decoded";
  const testsupport::ProgramResult r =
      testsupport::run_program("facecam_reference", {}, 120, {dir + "/face.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "facecam_reference: error: " + dir +
                       "/face.png: pictures are not read in this build (it has no image library)\n");
  testsupport::remove_tree(dir);
}

}  // namespace
