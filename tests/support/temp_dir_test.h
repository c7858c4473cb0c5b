// The fixture of tests that write files: a fresh directory named after the test suite,
// removed with everything in it afterwards.
#ifndef TESTS_SUPPORT_TEMP_DIR_TEST_H
#define TESTS_SUPPORT_TEMP_DIR_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "program_run.h"

namespace testsupport {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised suite's name holds its prefix and a slash.
    std::string tag = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
    std::replace(tag.begin(), tag.end(), '/', '-');
    dir_ = make_temp_dir(tag);
  }
  void TearDown() override { remove_tree(dir_); }

  std::string dir_;
};

}  // namespace testsupport

#endif
