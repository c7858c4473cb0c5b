// facecam built with another cascade (-DFACECAM_CASCADE=FILE): the build's rule for the
// candidate finder's classifier tables exports that file; a file that is not there stops
// the configuration by name. Configured only, in a build tree of its own: the rule, not
// a second build, is what the option changes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "program_run.h"
#include "temp_dir_test.h"

namespace {

class CascadeOption : public testsupport::TempDirTest {
 protected:
  testsupport::ProgramResult configure(const std::string &cascade) {
    return testsupport::run_program(
        CMAKE_COMMAND, {}, 120,
        {"-G", "Unix Makefiles", "-S", SOURCE_DIR, "-B", dir_ + "/build", "-DFACECAM_CASCADE=" + cascade,
         "-DBOARD_TESTS=OFF", "-DBOARD_BENCHMARKS=OFF"});
  }
};

TEST_F(CascadeOption, TheCandidateFindersTablesAreExportedFromTheGivenCascade) {
  const std::string cascade = std::string(CASCADE_DIR) + "/haarcascade_profileface.xml";
  const auto r = configure(cascade);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto rules =
      testsupport::read_file(dir_ + "/build/facecam/CMakeFiles/facecam_find_candidates.dir/build.make");
  const std::string text(rules.begin(), rules.end());
  EXPECT_NE(text.find("classifier_export " + cascade + " " + dir_ +
                      "/build/facecam/facecam_find_candidates_tables/stage_classifier_rom.h"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("haarcascade_frontalface_alt.xml"), std::string::npos);
}

TEST_F(CascadeOption, AMissingCascadeStopsTheConfigurationByName) {
  const std::string cascade = dir_ + "/no_such_cascade.xml";
  const auto r = configure(cascade);
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.status, 0);
  // CMake wraps its messages.
  std::string message;
  for (char c : r.err)
    if (!isspace(static_cast<unsigned char>(c)) || (!message.empty() && message.back() != ' '))
      message += isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  EXPECT_NE(message.find("FACECAM_CASCADE=" + cascade + ": no such cascade file"), std::string::npos)
      << r.err;
}

}  // namespace
