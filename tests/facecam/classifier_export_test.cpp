// The classifier-table header: the figures of the shipped frontal-face tables, both
// cascade layouts, and every way a cascade file can be unusable.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"
#include "cascade_files.h"
#include "classifier_export.h"
#include "haar.h"

namespace {

// CASCADE_DIR has to be the folder that directly holds the haarcascade files. The test of other
// shapes climbs one level from it to reach the haarcascades and lbpcascades folders beside it.
const std::string kFrontalFace = std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml";

// Splits on CRLF pairs only and drops them, so line n of the header is element n - 1 and a bare
// line feed stays inside its line. Empty text gives no lines. Text that does not end in CRLF fails
// the expectation, yet the complete lines before it are still returned.
std::vector<std::string> header_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each round steps over the two bytes of the pair. For "a\r\nb\r\n" start goes 0, 3, 6, and 6 is
  // the size, which is how the check after the loop knows that nothing follows the last CRLF.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CRLF";
  return lines;
}

// Every array of the header by name, each entry as written.
std::map<std::string, std::vector<std::string>> header_arrays(const std::vector<std::string> &lines) {
  // An array opens on a line that contains '[' and ends in '{'. Its entries follow one per line,
  // and the closing "};" shares the line of the last entry.
  std::map<std::string, std::vector<std::string>> arrays;
  for (size_t i = 0; i < lines.size(); i++) {
    const size_t bracket = lines[i].find('[');
    // The bracket test must come first: an empty line has no bracket, so back() is not reached on
    // an empty string.
    if (bracket == std::string::npos || lines[i].back() != '{') continue;
    // The name lies between the last space before the bracket and the bracket itself. In "int
    // nodcnt[22] = {" the space is at 3 and the bracket at 10, so six characters from index 4 give
    // nodcnt.
    const std::string name =
        lines[i].substr(lines[i].rfind(' ', bracket) + 1, bracket - lines[i].rfind(' ', bracket) - 1);
    std::vector<std::string> &entries = arrays[name];
    // Advances the outer loop's index, so entries are consumed here and not examined again as
    // possible declarations. The outer loop resumes on the line after "};".
    for (i++; i < lines.size(); i++) {
      const bool last = lines[i].size() >= 2 && lines[i].compare(lines[i].size() - 2, 2, "};") == 0;
      // The last entry loses the two characters of "};", the others only their comma. What remains
      // is the text as printed, so tests can compare the formatting as well as the value.
      entries.push_back(lines[i].substr(0, lines[i].size() - (last ? 2 : 1)));
      if (last) break;
    }
  }
  return arrays;
}

// Takes a loaded cascade through the same steps inside the test process: convert it, fill the
// parameter record, print the record. The result can then be compared with a header file byte for
// byte.
std::string export_header(const haar::HaarClassifierCascade &cascade) {
  // Static storage keeps the record off the stack. It also carries the previous call's contents
  // into the next one until fill_classifier_params runs.
  static find_candidates_params_t params;
  haar::fill_classifier_params(haar::create_hid_haar_classifier_cascade(cascade), &params);
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  EXPECT_TRUE(haar::write_classifier_header(params, out));
  // A memory stream brings text and size up to date only on a flush or a close, so the stream is
  // closed before the string is built. The buffer then belongs to the caller, hence the free
  // below.
  fclose(out);
  std::string s(text, size);
  free(text);
  return s;
}

// Holds the header that the build generated, in three views that the tests share: the raw bytes,
// the lines and the arrays by name. The tests read them without changing the file, so their order
// does not matter.
class GeneratedHeader : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. Each view is made from the one before it, so the
  // order text, lines, arrays is fixed. The objects are kept until the process ends.
  static void SetUpTestSuite() {
    text_ = new std::string(cascade_files::read_text(FACECAM_CLASSIFIER_ROM));
    lines_ = new std::vector<std::string>(header_lines(*text_));
    arrays_ = new std::map<std::string, std::vector<std::string>>(header_arrays(*lines_));
  }
  // Looking up a name that the header lacks inserts an empty vector instead of failing. The error
  // shows one step later, when at(i) throws out_of_range or a count over the entries comes out
  // empty.
  static const std::vector<std::string> &array(const std::string &name) { return (*arrays_)[name]; }
  static float value(const std::string &name, int i) { return std::stof(array(name).at(i)); }
  static std::string *text_;
  static std::vector<std::string> *lines_;
  static std::map<std::string, std::vector<std::string>> *arrays_;
};
// These three pointers are null until SetUpTestSuite has run, so nothing may use them during
// static initialisation.
std::string *GeneratedHeader::text_;
std::vector<std::string> *GeneratedHeader::lines_;
std::map<std::string, std::vector<std::string>> *GeneratedHeader::arrays_;

TEST_F(GeneratedHeader, EveryLineEndsInCarriageReturnAndLineFeed) {
  ASSERT_FALSE(text_->empty());
  for (size_t i = 0; i < text_->size(); i++)
    if ((*text_)[i] == '\n') {
      // The i > 0 part keeps a line feed at byte 0 from reading the byte before the text.
      ASSERT_TRUE(i > 0 && (*text_)[i - 1] == '\r') << "bare line feed at byte " << i;
    }
  EXPECT_EQ(lines_->back(), "#endif /* _STAGE_CLASSIFIER_ROM_H_ */");
}

TEST_F(GeneratedHeader, DefinesAndDeclarationsSitOnTheirLines) {
  const struct {
    int line;
    const char *text;
  } rows[] = {
      {1, "#ifndef _STAGE_CLASSIFIER_ROM_H_"},
      {2, "#define _STAGE_CLASSIFIER_ROM_H_"},
      {3, ""},
      {4, "#define INV_WIN_AREA (0.003086419776f)"},
      {5, "#define STAGE_NUM\t (22)"},
      {6, "#define EQURECT_X\t (1)"},
      {7, "#define EQURECT_Y\t (1)"},
      {8, "#define EQURECT_WIDTH\t (18)"},
      {9, "#define EQURECT_HEIGHT\t (18)"},
      {10, "int nodcnt[22] = {"},
      {33, "float fthreshold[22] = {"},
      {56, "float node_treshold[2135] = {"},
      {2192, "float alpha_0[2135] = {"},
      {4328, "float alpha_1[2135] = {"},
      {6464, "unsigned rect_0[2135] = {"},
      {8600, "unsigned rect_1[2135] = {"},
      {10736, "unsigned rect_2[2135] = {"},
      {12872, "float weight_0[2135] = {"},
      {15008, "float weight_1[2135] = {"},
      {17144, "float weight_2[2135] = {"},
  };
  // The rows count lines from 1, as an editor does, while the vector counts from 0.
  for (const auto &row : rows) EXPECT_EQ(lines_->at(row.line - 1), row.text) << "line " << row.line;
  EXPECT_EQ(lines_->size(), 19280u);
}

TEST_F(GeneratedHeader, StagesHaveTheTrainedNodeCountsAndThresholds) {
  const int nodcnt[22] = {3,   16,  21,  39,  33,  44,  50,  51,  56,  71,  80,
                          103, 111, 102, 135, 137, 140, 160, 177, 182, 211, 213};
  const float fthreshold[22] = {0.8225894f, 6.9565086f, 9.498443f,  18.41287f,  15.324039f, 21.01054f,
                                23.918692f, 24.52778f,  27.153252f, 34.554012f, 39.10719f,  50.610382f,
                                54.619972f, 50.169632f, 66.66902f,  67.69882f,  69.229774f, 79.24898f,
                                87.69593f,  90.25325f,  104.7491f,  105.761f};
  int total = 0;
  for (int i = 0; i < 22; i++) {
    EXPECT_EQ(std::stoi(array("nodcnt").at(i)), nodcnt[i]) << "stage " << i;
    // The tolerance is relative, about three to seven steps of single precision, because the
    // expected figures are written with fewer digits than the header prints.
    EXPECT_NEAR(value("fthreshold", i), fthreshold[i], 4e-7 * fthreshold[i]) << "stage " << i;
    total += nodcnt[i];
  }
  // The per-stage counts must add up to the length of the node arrays, since the nodes of all
  // stages lie one after another in them.
  EXPECT_EQ(total, 2135);
}

// Nodes are numbered through all stages. Nodes 0 to 2 are the three of stage 0, node 3 is the
// first of stage 1, and 2134 is the last of stage 21. The weights in the rows are the trained
// ones, before the division by 324.
TEST_F(GeneratedHeader, NodesCarryTheTrainedStumps) {
  // Corners, not sizes: the trained rectangle "3 7 14 4" (x, y, width, height) becomes {3, 7, 17,
  // 11}. An absent third rectangle is all zeros with weight 0.
  struct Rect {
    unsigned tlx, tly, brx, bry;
  };
  const struct {
    int node;
    float threshold, alpha_0, alpha_1;
    Rect r0, r1, r2;
    float weight_1, weight_2;
  } rows[] = {
      {0, 0.004014196f, 0.03379419f, 0.8378107f, {3, 7, 17, 11}, {3, 9, 17, 11}, {0, 0, 0, 0}, 2, 0},
      {1, 0.01515134f, 0.1514132f, 0.7488812f, {1, 2, 19, 6}, {7, 2, 13, 6}, {0, 0, 0, 0}, 3, 0},
      {2, 0.004210993f, 0.09004928f, 0.637482f, {1, 7, 16, 16}, {1, 10, 16, 13}, {0, 0, 0, 0}, 3, 0},
      {3, 0.001622711f, 0.06930859f, 0.7110946f, {5, 6, 7, 12}, {5, 9, 7, 12}, {0, 0, 0, 0}, 2, 0},
      {2134, 0.04316243f, 0.4738228f, 0.6522961f, {0, 0, 10, 6}, {0, 0, 5, 3}, {5, 3, 10, 6}, 2, 2},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE("node " + std::to_string(row.node));
    EXPECT_NEAR(value("node_treshold", row.node), row.threshold, 1e-6 * row.threshold);
    EXPECT_NEAR(value("alpha_0", row.node), row.alpha_0, 1e-6 * row.alpha_0);
    EXPECT_NEAR(value("alpha_1", row.node), row.alpha_1, 1e-6 * row.alpha_1);
    const Rect expected[3] = {row.r0, row.r1, row.r2};
    for (int k = 0; k < 3; k++) {
      const unsigned w = (unsigned)std::stol(array("rect_" + std::to_string(k)).at(row.node));
      // The four corner coordinates are packed one per byte, the top-left x lowest. {3, 7, 17, 11}
      // gives 0x0B110703, which the header holds as 185665283.
      EXPECT_EQ(w, expected[k].tlx | expected[k].tly << 8 | expected[k].brx << 16 | expected[k].bry << 24)
          << "rect_" << k;
    }
    EXPECT_FLOAT_EQ(value("weight_1", row.node), row.weight_1 / 324.0f);
    EXPECT_FLOAT_EQ(value("weight_2", row.node), row.weight_2 / 324.0f);
  }
}

TEST_F(GeneratedHeader, WeightsAreTheCorrectedTrainedWeights) {
  // Counts the distinct texts of each weight array, so one unexpected value, or one printed with
  // other digits, adds a key and breaks the equality. The counts cover all nodes: 1075 + 1060 =
  // 2135 and 1775 + 360 = 2135. Trained weights of -1, 2 and 3 appear divided by 324; a zero marks
  // a node without a third rectangle.
  std::map<std::string, int> count[3];
  for (int k = 0; k < 3; k++)
    for (const std::string &w : array("weight_" + std::to_string(k))) count[k][w]++;
  EXPECT_EQ(count[0], (std::map<std::string, int>{{"-0.003086419776", 2135}}));
  EXPECT_EQ(count[1], (std::map<std::string, int>{{"0.006172839552", 1075}, {"0.009259259328", 1060}}));
  EXPECT_EQ(count[2], (std::map<std::string, int>{{"0.000000000000", 1775}, {"0.006172839552", 360}}));
  EXPECT_FLOAT_EQ(value("weight_0", 0), -1.0f / 324.0f);
}

TEST(ClassifierExport, BothCascadeLayoutsGiveTheSameHeaderByteForByte) {
  const haar::HaarClassifierCascade loaded = haar::load_haar_classifier_cascade(kFrontalFace);
  const std::string dir = testsupport::make_temp_dir("facecam-export");
  const std::string old_copy = dir + "/frontalface_old.xml";
  // The old-layout file is written from the cascade just loaded, so both files describe the same
  // classifier and a difference in the headers can only come from reading or converting.
  cascade_files::write_text(old_copy, cascade_files::old_format(loaded));

  const std::string generated = cascade_files::read_text(FACECAM_CLASSIFIER_ROM);
  EXPECT_EQ(export_header(haar::load_haar_classifier_cascade(old_copy)), generated);
  EXPECT_EQ(export_header(loaded), generated);

  // And through the tool, as the build runs it.
  const std::string out = dir + "/from_old.h";
  const testsupport::ProgramResult r = testsupport::run_program("classifier_export", {}, 60, {old_copy, out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cascade_files::read_text(out), generated);
}

// A small valid cascade in the newer layout, and what each malformation makes of it.
std::string small_cascade() { return cascade_files::new_format(cascade_files::stump_cascade(2, 3)); }

// Changes the first occurrence only. It throws when the fixture lacks the text, since a row would
// otherwise test the undamaged cascade under the name of a fault.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture lacks " + from);
  return text.replace(at, from.size(), to);
}

TEST(ClassifierExportTool, RejectsUnusableCascadesWithAClearErrorAndNoHeader) {
  const std::string dir = testsupport::make_temp_dir("facecam-export-bad");
  const std::string good = small_cascade();
  // The messages are matched as substrings. In the internal nodes " 0 -1 0 " the first two figures
  // are the branches and the third is the feature: zero or a negative number names a leaf, a
  // positive one another node. So -5 asks for leaf 5, and a 1 turns the stump into a tree. In the
  // window row the rectangle ends at 15 + 8 = 23, past 20. In the last row 3e38 / 324 is about
  // 9.3e35, and 400 times that is 3.7e38, above the largest float of about 3.4e38.
  const struct {
    const char *name;
    std::string text;  // written to the input file; "-" leaves no file at all
    const char *message;
  } rows[] = {
      {"missing file", "-", "cannot open"},
      {"empty file", "", "empty file"},
      {"truncated file", good.substr(0, good.size() / 2), "malformed"},
      {"not a cascade", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<x>1</x>\n</opencv_storage>\n",
       "not a cascade"},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x01\x02\x00\x00",
                   8),
       "malformed"},
      {"LBP features", replaced(good, "<featureType>HAAR", "<featureType>LBP"), "not a Haar cascade"},
      {"missing stages", replaced(replaced(good, "<stages>", "<stagez>"), "</stages>", "</stagez>"),
       "missing <stages>"},
      {"stage count differs", replaced(good, "<stageNum>2", "<stageNum>3"), "says 3 stages"},
      {"threshold not a number", replaced(good, "<stageThreshold>0", "<stageThreshold>abc"),
       "expected a number"},
      {"feature out of the table", replaced(good, " 0 -1 0 ", " 0 -1 77 "), "feature 77 not in the table"},
      {"leaf out of range", replaced(good, " 0 -1 0 ", " 0 -5 0 "), "branch to leaf 5"},
      {"nodes not in fours", replaced(good, " 0 -1 0 ", " 0 -1 "), "groups of four"},
      {"rectangle outside the window", replaced(good, "<_>0 0 8 6 -1</_>", "<_>15 0 8 6 -1</_>"),
       "outside the 20 x 20 window"},
      {"negative rectangle", replaced(good, "<_>0 0 8 6 -1</_>", "<_>-1 0 8 6 -1</_>"), "outside"},
      {"short rectangle", replaced(good, "<_>0 0 8 6 -1</_>", "<_>0 0 8 6</_>"), "x y width height weight"},
      {"four rectangles",
       replaced(good, "<_>0 0 8 6 -1</_>", "<_>0 0 8 6 -1</_><_>0 0 2 2 1</_><_>1 1 2 2 1</_>"),
       "at most 3 rectangles"},
      {"one rectangle", replaced(good, "<_>0 3 8 3 2</_>", ""), "a feature of 1 rectangles"},
      {"tilted feature",
       replaced(good, "<_>0 0 8 6 -1</_>\n        <_>0 3 8 3 2</_>\n      </rects>",
                "<_>10 0 4 4 -1</_><_>10 0 2 2 2</_></rects><tilted>1</tilted>"),
       "a tilted feature"},
      {"tree of two nodes",
       replaced(good, " 0 -1 0 0.00100000005</internalNodes>\n          <leafValues> 0.100000001",
                " 0 1 0 0.00100000005 -1 -2 1 0.5</internalNodes>\n          <leafValues> 0.100000001 0.2"),
       "a tree of 2 nodes"},
      {"window of 24 x 24", replaced(replaced(good, "<height>20", "<height>24"), "<width>20", "<width>24"),
       "the window is 24 x 24"},
      // The stored weight 3e38 / 324 is finite; the first rectangle's, which balances it
      // over 400 times the area, is not.
      {"first weight beyond single precision",
       replaced(good, "<_>0 0 8 6 -1</_>\n        <_>0 3 8 3 2</_>",
                "<_>0 0 1 1 -1</_>\n        <_>0 0 20 20 3e38</_>"),
       "stage 0, classifier 0: weight_0 is -inf in single precision"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string in = dir + "/in.xml", out = dir + "/out.h";
    // Removes the previous row's input, so a row marked "-" really runs without a file. An empty
    // text is different: it writes an empty file.
    remove(in.c_str());
    if (row.text != "-") cascade_files::write_text(in, row.text);
    const testsupport::ProgramResult r = testsupport::run_program("classifier_export", {}, 60, {in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("classifier_export: error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    struct stat st;
    // The output path is the same for all rows and is not removed between them, so a header left
    // by one row fails the later rows too. The first failing row is the one to look at.
    EXPECT_NE(stat(out.c_str(), &st), 0) << "a header was written";
  }
}

TEST(ClassifierExportTool, RejectsShippedCascadesOfAnotherShape) {
  const std::string dir = testsupport::make_temp_dir("facecam-export-shape");
  const struct {
    const char *file;
    const char *message;
  } rows[] = {
      {"haarcascades/haarcascade_frontalface_default.xml", "the window is 24 x 24"},
      {"haarcascades/haarcascade_frontalface_alt2.xml", "a tree of 2 nodes"},
      {"haarcascades/haarcascade_lefteye_2splits.xml", "a tree of"},
      {"lbpcascades/lbpcascade_frontalface.xml", "not a Haar cascade"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.file);
    // Goes up from the cascade folder, because these rows name their own subfolder.
    const std::string in = std::string(CASCADE_DIR) + "/../" + row.file;
    const testsupport::ProgramResult r =
        testsupport::run_program("classifier_export", {}, 60, {in, dir + "/out.h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
  }
}

TEST(ClassifierExportTool, NamesItsArgumentsWhenCalledWrongly) {
  const struct {
    std::vector<std::string> args;
    int status;
  } rows[] = {{{}, 2}, {{kFrontalFace}, 2}, {{kFrontalFace, "a.h", "b.h"}, 2}, {{"--help"}, 0}};
  for (const auto &row : rows) {
    const testsupport::ProgramResult r = testsupport::run_program("classifier_export", {}, 60, row.args);
    EXPECT_EQ(r.status, row.status) << row.args.size() << " arguments";
    // Both streams are searched together, so the test does not fix whether the usage text goes to
    // standard output or standard error.
    EXPECT_NE((r.out + r.err).find("usage: classifier_export CASCADE OUTPUT"), std::string::npos);
  }
}

TEST(ClassifierExportTool, NeverWritesOverItsOwnInput) {
  const std::string dir = testsupport::make_temp_dir("facecam-export-self");
  const std::string cascade = dir + "/cascade.xml", text = small_cascade();
  // The subfolder has two uses: a detour in the second spelling of the cascade's path, and an
  // otherwise empty place where the last step can list what the tool leaves behind.
  mkdir((dir + "/sub").c_str(), 0755);
  const struct {
    const char *name;
    std::string output;
  } rows[] = {
      {"the same path", cascade},
      {"another spelling", dir + "/sub/../././cascade.xml"},
      {"a symbolic link", dir + "/symlink.h"},
      {"a hard link", dir + "/hardlink.h"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh cascade and fresh links. The old links have to go first,
    // because symlink and link fail when the name already exists.
    cascade_files::write_text(cascade, text);
    remove((dir + "/symlink.h").c_str());
    remove((dir + "/hardlink.h").c_str());
    ASSERT_EQ(symlink(cascade.c_str(), (dir + "/symlink.h").c_str()), 0);
    // A hard link is a second name for the same file, so comparing paths, even resolved ones,
    // cannot reveal that it is the input.
    ASSERT_EQ(link(cascade.c_str(), (dir + "/hardlink.h").c_str()), 0);
    const testsupport::ProgramResult r =
        testsupport::run_program("classifier_export", {}, 60, {cascade, row.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "classifier_export: error: " + row.output +
                         ": the output is the cascade file itself, which is not overwritten\n");
    EXPECT_EQ(cascade_files::read_text(cascade), text);
  }
  // Beside it, the header is written, and nothing else is left in the directory.
  const testsupport::ProgramResult r =
      testsupport::run_program("classifier_export", {}, 60, {cascade, dir + "/sub/out.h"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  DIR *d = opendir((dir + "/sub").c_str());
  ASSERT_NE(d, nullptr);
  // Skips only "." and "..". Other names that begin with a dot are kept, so a hidden temporary
  // file left by the tool would show up in the list.
  for (dirent *e; (e = readdir(d));)
    if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")))
      names.push_back(e->d_name);
  closedir(d);
  EXPECT_EQ(names, std::vector<std::string>{"out.h"});
}

TEST(ClassifierExportTool, ReportsAHeaderItCannotWrite) {
  const testsupport::ProgramResult r = testsupport::run_program(
      "classifier_export", {}, 60, {kFrontalFace, "/nonexistent-dir/stage_classifier_rom.h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the header"), std::string::npos) << r.err;
}

TEST(ClassifierExport, HoldsStagesAndNodesUpToTheRecordsLimits) {
  const struct {
    int stages, nodes;
    // Each limit is tried on both sides while the other figure stays small: 50 stages fit and 51
    // do not, 215 nodes in a stage fit and 216 do not.
    bool fits;
  } rows[] = {{50, 2, true}, {51, 2, false}, {1, 215, true}, {1, 216, false}};
  for (const auto &row : rows) {
    SCOPED_TRACE(std::to_string(row.stages) + " stages of " + std::to_string(row.nodes));
    // The conversion stands outside the expectations, so that the throw is demanded of
    // fill_classifier_params alone.
    const haar::HidHaarClassifierCascade hid =
        haar::create_hid_haar_classifier_cascade(cascade_files::stump_cascade(row.stages, row.nodes));
    static find_candidates_params_t params;
    if (row.fits) {
      EXPECT_NO_THROW(haar::fill_classifier_params(hid, &params));
      EXPECT_EQ(params.stagenum, (unsigned)row.stages);
      EXPECT_EQ(params.stages[row.stages - 1].nodcnt, row.nodes);
    } else {
      EXPECT_THROW(haar::fill_classifier_params(hid, &params), haar::CascadeError);
    }
  }
}

// Seeded random damage to small cascades of both layouts: every outcome is a cascade or
// a CascadeError, never a crash, a hang or another exception.
TEST(CascadeLoader, SurvivesRandomlyDamagedFiles) {
  const std::string dir = testsupport::make_temp_dir("facecam-fuzz");
  const haar::HaarClassifierCascade base = cascade_files::stump_cascade(2, 2);
  const std::string seeds[2] = {cascade_files::new_format(base), cascade_files::old_format(base)};
  const char alphabet[] = "<>/_ -.0123456789eE\n\"=abcdefghijklmnopqrstuvwxyz";
  // The fixed seed repeats the same damage on each run of a build, so the iteration number in a
  // failure message is enough to find the case again.
  std::mt19937 rng(20240605);
  int rejected = 0;
  for (int iteration = 0; iteration < 400; iteration++) {
    std::string text = seeds[iteration % 2];
    const int edits = 1 + (int)(rng() % 4);
    for (int e = 0; e < edits; e++) {
      const size_t at = rng() % text.size();
      // One of four kinds of damage: overwrite a character, delete up to 12, copy up to 20 from
      // elsewhere in the text, or cut the text off at this point. The "- 1" in the first case
      // leaves out the closing NUL of the alphabet.
      switch (rng() % 4) {
        case 0:
          text[at] = alphabet[rng() % (sizeof alphabet - 1)];
          break;
        case 1:
          text.erase(at, 1 + rng() % 12);
          break;
        case 2:
          text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 20));
          break;
        default:
          text.resize(at);
          break;
      }
      // Deleting or cutting at position 0 can empty the text, and the next edit would then take a
      // remainder by a size of zero.
      if (text.empty()) text = "<";
    }
    const std::string path = dir + "/damaged.xml";
    cascade_files::write_text(path, text);
    try {
      const haar::HaarClassifierCascade c = haar::load_haar_classifier_cascade(path);
      static find_candidates_params_t params;
      // A damaged file may still load, so the result is also converted and filled in, where a
      // CascadeError is an equally good outcome.
      haar::fill_classifier_params(haar::create_hid_haar_classifier_cascade(c), &params);
    } catch (const haar::CascadeError &) {
      rejected++;
    } catch (const std::exception &e) {
      ADD_FAILURE() << "iteration " << iteration << ": " << e.what() << "\n" << text;
    }
  }
  // Guards the test itself: if fewer than about a quarter of the 400 files were rejected, the
  // damage would hardly be reaching the parser's checks.
  EXPECT_GT(rejected, 100);
}

}  // namespace
