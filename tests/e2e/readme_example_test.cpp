// The README's own camera program is the one the tree builds and the end-to-end tests
// run (examples/), line for line, and so is its CMake line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_text(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// `code` as an indented block of the README, from its line starting with `from` on.
std::string as_readme_block(const std::string &code, const std::string &from) {
  std::string block;
  std::istringstream lines(code.substr(code.find(from)));
  for (std::string line; std::getline(lines, line);) block += (line.empty() ? "" : "    ") + line + "\n";
  return block;
}

TEST(Readme, ShowsTheExampleProgramAndItsCMakeLineAsTheTreeBuildsThem) {
  const std::string readme = read_text(SOURCE_DIR "/README.md");
  const struct {
    const char *file, *from;
  } rows[] = {{"/examples/hellocam.cpp", "#include"}, {"/examples/CMakeLists.txt", "add_camera_program("}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.file);
    const std::string code = read_text(std::string(SOURCE_DIR) + row.file);
    ASSERT_NE(code.find(row.from), std::string::npos);
    EXPECT_NE(readme.find("\n\n" + as_readme_block(code, row.from) + "\n"), std::string::npos)
        << as_readme_block(code, row.from);
  }
}

}  // namespace
