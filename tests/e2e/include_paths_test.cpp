// The folders know one another only through their targets: no build file puts another
// folder's headers on a target's include path, and no source includes through "../".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The tree's own files of these names, outside build and version-control folders.
std::vector<fs::path> files(const std::vector<std::string> &extensions,
                            const std::vector<std::string> &names) {
  std::vector<fs::path> found;
  const fs::path top(SOURCE_DIR);
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.' || name == "out")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    for (const std::string &e : extensions)
      if (it->path().extension() == e) found.push_back(it->path());
    for (const std::string &n : names)
      if (name == n) found.push_back(it->path());
  }
  return found;
}

std::string text_of(const fs::path &p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(IncludePaths, NoTargetReachesIntoAnotherFolder) {
  // An include directory named from the top of the tree, other than the test and
  // benchmark support the suites' own function adds.
  const std::regex other_folder(
      R"(target_include_directories\([^)]*\$\{(CMAKE|PROJECT)_SOURCE_DIR\}/(?!tests/support|bench/support)[^)]*\))");
  for (const fs::path &p : files({".cmake"}, {"CMakeLists.txt"}))
    EXPECT_FALSE(std::regex_search(text_of(p), other_folder)) << p;
}

TEST(IncludePaths, NoSourceIncludesThroughAParentFolder) {
  const std::regex parent(R"(#include\s+"\.\./)");
  for (const fs::path &p : files({".cpp", ".h", ".c"}, {}))
    EXPECT_FALSE(std::regex_search(text_of(p), parent)) << p;
}

}  // namespace
