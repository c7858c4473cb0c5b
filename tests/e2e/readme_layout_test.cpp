// The README leads a newcomer in: what the system is and a picture of it, the two
// commands for a fresh machine, a clip of one's own, the viewer's keys; then the
// reference, each part under its own heading; how the board model works comes last.
// What it links to and the paths it names in the tree are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const fs::path kSource = SOURCE_DIR;

std::vector<std::string> readme_lines() { return lines_of(read_text(kSource / "README.md")); }

// The code host's anchor for a heading: lower case, spaces to hyphens, only letters,
// digits, hyphens and underscores kept.
std::string anchor(const std::string &heading) {
  std::string a;
  for (const char c : heading) {
    if (c == ' ') a += '-';
    else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return a;
}

TEST(Readme, HeadingsComeInANewcomersOrder) {
  const auto lines = readme_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("# ", 0), 0u) << lines[0];
  std::vector<std::string> top;
  size_t first_section = lines.size(), picture = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    if (i > 0) {
      EXPECT_NE(lines[i].rfind("# ", 0), 0u) << "a second title, line " << i + 1;
    }
    if (lines[i].rfind("## ", 0) == 0) {
      top.push_back(lines[i].substr(3));
      first_section = std::min(first_section, i);
    }
    if (lines[i].rfind("![", 0) == 0) picture = std::min(picture, i);
  }
  EXPECT_LT(picture, first_section) << "the picture comes with what the system is, before the first section";

  const std::vector<std::string> newcomer = {"Two commands for a fresh machine", "Your own clip or webcam",
                                             "The viewer and its keys"};
  ASSERT_GT(top.size(), newcomer.size());
  EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + newcomer.size()), newcomer);
  EXPECT_EQ(top.back(), "How the board model works");

  // The reference, in this order, with other parts free to sit between.
  const std::vector<std::string> reference = {"Settings",
                                              "Sinks",
                                              "Recording",
                                              "The live view",
                                              "The results file",
                                              "Progress on a terminal",
                                              "Stopping, faults and exit statuses",
                                              "Developer tools",
                                              "Benchmarks",
                                              "Your own camera program",
                                              "Building without the board model",
                                              "On the board"};
  auto at = top.begin() + newcomer.size();
  for (const std::string &part : reference) {
    const auto found = std::find(at, top.end() - 1, part);
    EXPECT_NE(found, top.end() - 1) << "\"" << part << "\" missing, or out of order";
    if (found != top.end() - 1) at = found + 1;
  }
}

// The two commands for a fresh machine are the demo and the tests, and CI runs the tests.
TEST(Readme, AFreshMachineNeedsTwoCommands) {
  const auto lines = readme_lines();
  const auto start = std::find(lines.begin(), lines.end(), "## Two commands for a fresh machine");
  ASSERT_NE(start, lines.end());
  std::vector<std::string> commands;
  for (auto l = start + 1; l != lines.end() && l->rfind("## ", 0) != 0; ++l)
    if (l->rfind("    ", 0) == 0) commands.push_back(l->substr(4));
  EXPECT_EQ(commands, (std::vector<std::string>{"./scripts/demo", "./scripts/test"}));
  EXPECT_NE(read_text(kSource / ".ci/run").find("./scripts/test"), std::string::npos);
}

// Each picture it shows is a small PNG in the tree, described in words.
TEST(Readme, ThePictureIsASmallPngInTheTree) {
  const std::string readme = read_text(kSource / "README.md");
  const std::regex image(R"(!\[([^\]]*)\]\(([^)\s]+)\))");
  int pictures = 0;
  for (std::sregex_iterator m(readme.begin(), readme.end(), image), end; m != end; ++m, pictures++) {
    const std::string path = (*m)[2].str();
    SCOPED_TRACE(path);
    EXPECT_GT((*m)[1].length(), 20) << "a picture says in words what it shows";
    ASSERT_TRUE(fs::is_regular_file(kSource / path));
    EXPECT_LT(fs::file_size(kSource / path), 300u * 1024);
    EXPECT_EQ(read_text(kSource / path).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }
  EXPECT_GE(pictures, 1);
}

// A link goes to a heading of the README or to a file of the tree, and every path it
// names under one of the tree's folders is there. What the build, the demo and the tests
// make (build*/, out/) is not in the tree.
TEST(Readme, WhatItLinksAndNamesInTheTreeIsThere) {
  const std::string readme = read_text(kSource / "README.md");
  std::set<std::string> anchors;
  for (const std::string &line : lines_of(readme))
    if (line.rfind("#", 0) == 0) anchors.insert(anchor(line.substr(line.find(' ') + 1)));

  const std::regex link(R"(\]\(([^)\s]+)\))");
  int internal = 0;
  for (std::sregex_iterator m(readme.begin(), readme.end(), link), end; m != end; ++m) {
    const std::string target = (*m)[1].str();
    if (target.find("://") != std::string::npos) continue;
    if (target[0] == '#') {
      internal++;
      EXPECT_TRUE(anchors.count(target.substr(1))) << "no heading for " << target;
    } else {
      EXPECT_TRUE(fs::exists(kSource / target)) << target;
    }
  }
  EXPECT_GT(internal, 0);

  std::set<std::string> folders;
  for (const auto &entry : fs::directory_iterator(kSource)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind("build", 0) != 0 && name != "out" && name != ".git")
      folders.insert(name);
  }
  ASSERT_TRUE(folders.count("scripts") && folders.count("examples"));
  // A path stands after a space, a quote or a bracket; its folder is the tree's.
  const std::regex path(R"((?:^|[\s`(\[])(?:\./)?(([A-Za-z0-9_.-]+)/[A-Za-z0-9_./-]*))");
  int named = 0;
  for (std::sregex_iterator m(readme.begin(), readme.end(), path), end; m != end; ++m) {
    if (!folders.count((*m)[2].str())) continue;
    std::string p = (*m)[1].str();
    while (!p.empty() && (p.back() == '.' || p.back() == ',')) p.pop_back();
    named++;
    EXPECT_TRUE(fs::exists(kSource / p)) << p;
  }
  EXPECT_GT(named, 10);
}

}  // namespace
