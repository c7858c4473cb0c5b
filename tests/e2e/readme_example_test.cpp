// The README's own camera program is the one the tree builds and the end-to-end tests
// run (examples/), line for line, and so is its CMake line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// At a clip's own pace the camera films each clip frame several times (six for a 10 fps
// clip), so movecam sees motion in one camera frame of six: every suggestion to watch it
// on a clip says so nearby, or asks for the camera's pace.
TEST(Readme, EveryViewerSuggestionForMovecamOnAClipSaysWhatItsPaceShows) {
  for (const char *file : {"/README.md", "/scripts/demo"}) {
    SCOPED_TRACE(file);
    std::vector<std::string> lines;
    std::istringstream text(read_text(std::string(SOURCE_DIR) + file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    int suggestions = 0;
    for (size_t i = 0; i < lines.size(); i++) {
      const std::string &line = lines[i];
      const bool viewer = line.find("--hdmi window") != std::string::npos ||
                          line.find("--vmem window") != std::string::npos ||
                          line.find("http://") != std::string::npos;
      const size_t camera = line.find("--camera ");
      const bool clip = camera != std::string::npos && line.compare(camera + 9, 9, "synthetic") != 0 &&
                        line.compare(camera + 9, 5, "/dev/") != 0;
      if (line.find("boardsim") == std::string::npos || line.find("movecam") == std::string::npos ||
          !viewer || !clip)
        continue;
      suggestions++;
      if (line.find("--pace camera") != std::string::npos) continue;
      bool said = false;
      for (size_t k = i >= 8 ? i - 8 : 0; k < std::min(lines.size(), i + 8) && !said; k++)
        said = lines[k].find("one camera frame of six") != std::string::npos;
      EXPECT_TRUE(said) << "line " << i + 1 << ": " << line;
    }
    EXPECT_GT(suggestions, 0);
  }
}

}  // namespace
