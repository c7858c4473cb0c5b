// The reference tool as a developer runs it: its report and the driver's console, the
// header it writes, the program's own count on the same picture, the checks that end the
// process, and bad input.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "cascade_files.h"
#include "face_pictures.h"

// Decoding the test pictures takes the image library's GDAL locks in an order that
// ThreadSanitizer flags inside that library; the programs under test run in their own
// processes and are checked in full.
extern "C" const char *__tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

// The comma expression runs setNumThreads(0) during static initialisation, before a test decodes
// or resizes a picture, so OpenCV works sequentially in this process. The value itself is not
// read. Programs started by run_program are separate processes and keep their own setting.
const bool kLibrarySequential = (cv::setNumThreads(0), true);

namespace {

using testsupport::ProgramResult;
using testsupport::run_program;

// The header that the build made, used below as the reference for the one the tool writes.
const std::string kGeneratedHeader = FACECAM_CLASSIFIER_ROM;

// Messi's face at facecam's scale, as a 1280 x 1024 picture and as a smaller one the
// camera scales up.
struct Pictures {
  // Members are initialised in the order of declaration, so dir has to stay ahead of the two paths
  // that are built from it. The constructor body then writes the files.
  std::string dir = testsupport::make_temp_dir("facecam-reference");
  std::string frame = dir + "/messi_frame.png", small = dir + "/messi_small.jpg";
  Pictures() {
    const cv::Mat picture = face_pictures::messi();
    cv::imwrite(frame, picture);
    cv::Mat half;
    cv::resize(picture, half, cv::Size(640, 512), 0, 0, cv::INTER_AREA);
    // JPEG changes pixel values, which does no harm here: this file is only used to compare two
    // programs that both read it.
    cv::imwrite(small, half);
  }
};

// Made on the first call and kept until the process ends, so the tests share one directory. Names
// in it such as h.h are overwritten from test to test, and a test must not rely on what another
// left there.
const Pictures &pictures() {
  static const Pictures *p = new Pictures;
  return *p;
}

// Returns the count when the finder and the software model agree, -1 when the line is missing and
// -2 when the two numbers differ. A caller that asks for more than 0 therefore checks all three
// things at once.
int finder_count(const std::string &out) {
  std::smatch m;
  const std::regex line(
      "candidate finder: ([0-9]+) candidates; the same as the software model's first ([0-9]+) ");
  if (!std::regex_search(out, m, line)) return -1;
  return std::stoi(m[1]) == std::stoi(m[2]) ? std::stoi(m[1]) : -2;
}

TEST(ReferenceTool, FirstScaleOfAFramePictureAndItsHeader) {
  const std::string header = pictures().dir + "/stage_classifier_rom.h";
  const ProgramResult r =
      run_program("facecam_reference", {}, 120, {pictures().frame, "--header", header, "--verbose"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // rfind with position 0 matches only at the start, so nothing may be printed ahead of the
  // driver's console. The figures hang together: 1280 / 14.42 rounds to 89 and 1024 / 14.42 to 71,
  // and a window of 20 has 89 - 20 + 1 = 70 positions across and 71 - 20 + 1 = 52 down.
  EXPECT_EQ(r.out.rfind("Scale factor: 14.420994\r\nScaled image size: 89 x 71\r\nEquRect: 18 x 18 \r\n"
                        "sz1: 70 x 52 \r\nDetect single scale: stripCount=1, stripSize=52, ystep=1\r\n"
                        "stage_classifier_nodes 3\r\n",
                        0),
            0u)
      << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("stage_classifier_nodes 213\r\nsizeof node: 7748\r\nsizeof params: 387424\r\n"
                       "candidates found: "),
            std::string::npos);
  // The header that the driver writes on the way must equal the one generated by the build, byte
  // for byte.
  EXPECT_EQ(cascade_files::read_text(header), cascade_files::read_text(kGeneratedHeader));
  EXPECT_EQ(r.out.find("mean2"), std::string::npos);
  EXPECT_NE(r.out.find("scale 1, factor 14.420994, picture 89 x 71: software model "), std::string::npos);
  EXPECT_NE(r.out.find("  at corners x 0..68, y 0..50: "), std::string::npos);
  // On failure only the last 2000 characters are shown. The size is compared first because the
  // subtraction is unsigned and would wrap round on shorter output.
  EXPECT_GT(finder_count(r.out), 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  std::smatch m;
  // Captures the number of grouped detections and the top-left corner of the first one. That
  // corner must lie left of 640 and above 512 if the rectangle is to surround a face in the middle
  // of a 1280 x 1024 frame.
  ASSERT_TRUE(
      std::regex_search(r.out, m, std::regex("\ngrouped detections: ([0-9]+)\n  x ([0-9]+), y ([0-9]+), ")));
  EXPECT_GE(std::stoi(m[1]), 1);
  // The face is at the frame's centre.
  EXPECT_LT(std::stoi(m[2]), 640);
  EXPECT_LT(std::stoi(m[3]), 512);
}

// The count facecam prints for its first camera frame (the count before it belongs to
// a cleared store).
int facecam_count(const std::string &picture) {
  const ProgramResult r = run_program("facecam", {{"BOARD_CAMERA", picture}, {"BOARD_FRAMES", "2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<int> counts;
  // A match uses up the line ends on both sides of the count. The next count is still found,
  // because a timing line with a line end of its own stands between two counts.
  const std::regex line("\r\n([0-9]+) candidates found\r\n");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
    counts.push_back(std::stoi((*it)[1]));
  // The second count is the one wanted; -1 says that fewer than two were printed.
  return counts.size() >= 2 ? counts[1] : -1;
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    // A last line without a line feed counts too: find gives npos there, min brings it down to the
    // size, and the step past it ends the loop. Lines keep a carriage return if they have one.
    const size_t eol = std::min(text.find('\n', at), text.size());
    if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, eol - at));
    at = eol + 1;
  }
  return lines;
}

TEST(ReferenceTool, ByDefaultATableRowPerScaleAndTheDriversConsoleGoesToTheLog) {
  const std::string log = pictures().dir + "/driver.log";
  const std::vector<std::string> common = {pictures().frame, "--header", pictures().dir + "/h.h"};
  // Both runs get the same picture and header path and differ only in --log and --verbose, so
  // differences between their outputs come from the way of reporting.
  std::vector<std::string> compact_args = common, verbose_args = common;
  compact_args.insert(compact_args.end(), {"--log", log});
  verbose_args.push_back("--verbose");
  const ProgramResult compact = run_program("facecam_reference", {}, 120, compact_args);
  const ProgramResult verbose = run_program("facecam_reference", {}, 120, verbose_args);
  ASSERT_EQ(compact.status, 0) << compact.err;
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(compact.err, "");

  // The log holds the driver's console exactly as --verbose shows it first.
  const std::string driver = cascade_files::read_text(log);
  // The driver's closing line. Finding it in the log shows that the console was captured to its
  // end and not just begun.
  const std::string end = "\r\nFound total ";
  ASSERT_NE(driver.find(end), std::string::npos);
  // The whole log must be the beginning of the verbose output, with nothing added or left out.
  EXPECT_EQ(verbose.out.rfind(driver, 0), 0u);
  EXPECT_EQ(compact.out.find("Scale factor: "), std::string::npos);

  // One row per scale the driver ran, its windows those of the detailed report.
  EXPECT_EQ(
      compact.out.rfind("scale     factor  picture   model  library   both  model only  library only", 0), 0u)
      << compact.out;
  const std::vector<std::string> details = lines_starting(verbose.out, "scale ");
  // Counts scales in two independent places: "Scale factor: " lines from the driver, and
  // lower-case "scale " lines from the detailed report.
  ASSERT_EQ(lines_starting(driver, "Scale factor: ").size(), details.size());
  std::smatch m;
  // The seven groups are, in order: windows of the model, windows of the library, in both, only
  // the model's, only the library's, and then the differences by mean and by normalisation.
  ASSERT_TRUE(std::regex_search(
      verbose.out, m,
      std::regex(
          "scale 1, factor 14.420994, picture 89 x 71: software model ([0-9]+) windows \\(0 beyond the "
          "library's corners\\), library evaluation ([0-9]+) windows\n  at corners x 0..68, y 0..50: "
          "([0-9]+) in both, ([0-9]+) only the model's, ([0-9]+) only the library's; ([0-9]+) mean and "
          "([0-9]+) normalisation")));
  std::smatch t;
  ASSERT_TRUE(
      std::regex_search(compact.out, t,
                        std::regex("\n    1  14.420994  89 x 71 +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) "
                                   "+([0-9]+) +([0-9]+)\n")))
      << compact.out;
  // The first five columns of the table repeat the first five groups. The sixth merges the last
  // two, so it is compared with their sum.
  for (int i = 1; i <= 5; i++) EXPECT_EQ(t[i], m[i]) << "column " << i;
  EXPECT_EQ(std::stoi(t[6]), std::stoi(m[6]) + std::stoi(m[7]));
  // The pattern stops before the end of the row, which leaves the line feed for the next match to
  // begin with. The column headings do not match, having no figures.
  const std::regex table_row("\n +[0-9]+ +[0-9]+\\.[0-9]+  [0-9]+ x [0-9]+ ");
  EXPECT_EQ(
      static_cast<size_t>(std::distance(
          std::sregex_iterator(compact.out.begin(), compact.out.end(), table_row), std::sregex_iterator())),
      details.size())
      << compact.out;

  // The same detections and the same candidate finder line, in a page rather than thousands.
  const auto tail_from = [](const std::string &text, const std::string &from) {
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.substr(at);
  };
  const std::string grouped = tail_from(verbose.out, "\ngrouped detections: ");
  ASSERT_NE(grouped, "");
  // Only the part up to the first detailed scale line is looked for, because the compact report
  // does not contain what follows it.
  EXPECT_NE(compact.out.find(grouped.substr(0, grouped.find("\nscale 1, "))), std::string::npos);
  EXPECT_EQ(lines_starting(compact.out, "candidate finder: "),
            lines_starting(verbose.out, "candidate finder: "));
  EXPECT_LT(std::count(compact.out.begin(), compact.out.end(), '\n'), 40);
  EXPECT_GT(std::count(verbose.out.begin(), verbose.out.end(), '\n'), 1000);
}

TEST(ReferenceTool, SeesThePictureAsFacecamSeesItOnTheBoard) {
  for (const std::string &picture : {pictures().frame, pictures().small}) {
    SCOPED_TRACE(picture);
    const ProgramResult r =
        run_program("facecam_reference", {}, 120, {picture, "--header", pictures().dir + "/h.h"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The count must be above 0 before the two programs are compared. Both helpers return -1 when
    // they find nothing, and two such failures would otherwise look like agreement.
    const int count = finder_count(r.out);
    EXPECT_GT(count, 0);
    EXPECT_EQ(facecam_count(picture), count);
  }
}

TEST(ReferenceTool, AStageOf215ClassifiersPassesAnd216EndsTheProcess) {
  // Both sides of the limit on classifiers in a stage. Stage 0 has 215 in either row, so the
  // driver prints "stage_classifier_nodes 215" at least once. With 216 in stage 1 the error stands
  // where the second such line would be.
  const struct {
    int nodes, status;
    const char *last_line;
    const char *error;  // the one line without --verbose
  } rows[] = {
      {215, 0, "stage_classifier_nodes 215\r\nsizeof node: 7748\r\n", ""},
      {216, 1, "stage_classifier_nodes 215\r\nerror: stage_classifier_maxnodes\r\n",
       "facecam_reference: error: the detection driver stopped at scale 1: stage_classifier_maxnodes\n"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(std::to_string(row.nodes) + " classifiers");
    haar::HaarClassifierCascade c = cascade_files::stump_cascade(2, 215);
    // Replaces the second stage by one of the wanted size, taken from a cascade of a single stage.
    // Its parent is then set to 0, so that it follows stage 0 in the new cascade.
    c.stage_classifier[1] = cascade_files::stump_cascade(1, row.nodes).stage_classifier[0];
    c.stage_classifier[1].parent = 0;
    const std::string cascade = pictures().dir + "/cascade_" + std::to_string(row.nodes) + ".xml";
    cascade_files::write_text(cascade, cascade_files::old_format(c));
    const std::vector<std::string> args = {pictures().frame,        "--cascade",      cascade, "--header",
                                           pictures().dir + "/h.h", "--scale-factor", "4"};
    std::vector<std::string> verbose_args = args;
    verbose_args.push_back("--verbose");
    const ProgramResult r = run_program("facecam_reference", {}, 120, verbose_args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.out.find(row.last_line), std::string::npos) << r.out;
    // Compares two truths: the count line must be present when the run succeeds and absent when it
    // fails.
    EXPECT_EQ(r.out.find("candidates found: ") != std::string::npos, row.status == 0);
    const std::string end = "\r\nerror: stage_classifier_maxnodes\r\n";
    if (row.status) {
      ASSERT_GT(r.out.size(), end.size());
      // The error must be the very last thing on the console, which shows that the process stopped
      // there and did not go on to another scale.
      EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    }
    const ProgramResult compact = run_program("facecam_reference", {}, 120, args);
    EXPECT_EQ(compact.status, row.status);
    EXPECT_EQ(compact.err, row.error);
    EXPECT_EQ(compact.out.find("stage_classifier_nodes"), std::string::npos);
    // The table is expected only from a run that succeeds. After the failure the compact form has
    // just the one line on standard error.
    EXPECT_EQ(compact.out.rfind("scale     factor", 0) == 0, row.status == 0) << compact.out;
  }
}

TEST(ReferenceTool, OtherCascadesAndPathsAreReportedAndTheScaleGoesOn) {
  // Unlike a stage that is too large, these faults leave the exit status at 0. The scale is
  // reported with its error and the library's evaluation goes on. Only the unwritable header still
  // leaves a software model to compare with; the other two cascades have none.
  const struct {
    const char *name;
    std::string cascade, header;
    const char *line;  // printed, and the scale goes on to the library's evaluation
    bool model;
    const char *note;  // the first scale's row ends so without --verbose
  } rows[] = {
      {"unwritable header", std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml",
       "/nonexistent-dir/stage_classifier_rom.h",
       "error: header file not created\r\ncandidates found: ", true, "  error: header file not created\n"},
      {"24 x 24 window", std::string(CASCADE_DIR) + "/haarcascade_frontalface_default.xml",
       pictures().dir + "/h.h", "sizeof params: 387424\r\nerror: window size\r\n", false,
       "  error: window size\n"},
      {"trees of classifiers", std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt2.xml",
       pictures().dir + "/h.h", "error: stump\r\n", false, "  error: stump, stage 0, classifier 0: "},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> args = {pictures().frame, "--cascade", row.cascade, "--header",
                                           row.header};
    std::vector<std::string> verbose_args = args;
    verbose_args.push_back("--verbose");
    const ProgramResult r = run_program("facecam_reference", {}, 120, verbose_args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("Found total "), std::string::npos);
    // Reads as "the phrase is absent exactly when a model is expected", so a wrong phrase and a
    // missing one both fail.
    EXPECT_EQ(r.out.find("no software model") == std::string::npos, row.model);

    const ProgramResult compact = run_program("facecam_reference", {}, 120, args);
    EXPECT_EQ(compact.status, 0) << compact.err;
    const size_t first = compact.out.find("\n    1  14.420994  89 x 71  ");
    ASSERT_NE(first, std::string::npos) << compact.out;
    // Starts after the leading line feed and includes the closing one: with the line feeds at 10
    // and 50 it takes the 40 characters from 11 to 50. Notes that end in "\n" can therefore demand
    // that the row stops right after them.
    const std::string first_row = compact.out.substr(first + 1, compact.out.find('\n', first + 1) - first);
    EXPECT_NE(first_row.find(row.note), std::string::npos) << first_row;
    // A lone dash stands in the columns that have no model figures, so it must appear exactly in
    // the rows without a model.
    EXPECT_EQ(first_row.find(" - ") == std::string::npos, row.model) << first_row;
  }
}

// The board's header path in a directory the user cannot write: said once, before the
// table, with the option that chooses another. /mnt is made read-only for the child
// alone, in a mount namespace of its own.
TEST(ReferenceTool, AnUnwritableDefaultHeaderPathIsNamedOnceBeforeTheTable) {
  // Calling pictures() here, before the fork, creates the shared directory in the parent. If the
  // child made the first call, it would build a directory of its own that the parent could not
  // find.
  const std::string err = pictures().dir + "/notice.err", out = pictures().dir + "/notice.out";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Has the kernel kill the child when its parent dies, so an aborted test run leaves no stray
    // process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The order matters. The new namespace comes first, then the whole tree is made private so
    // that mounts do not spread back to the system, and only then does the read-only tmpfs cover
    // /mnt. These calls need privileges, and status 100 tells the parent that one of them was
    // refused.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/mnt", "tmpfs", MS_RDONLY, "size=1m") != 0)
      _exit(100);
    const ProgramResult r =
        run_program("facecam_reference", {}, 120, {pictures().frame, "--scale-factor", "4"});
    // The child has only a copy of the parent's memory, so the output goes back through files and
    // expectations are checked in the parent.
    cascade_files::write_text(err, r.err);
    cascade_files::write_text(out, r.out);
    // Passes the tool's own status on. _exit leaves out the exit handlers and buffered output
    // inherited from the test program, which the parent still has to run itself.
    _exit(r.status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Missing privileges skip the test, while a wrong status from the tool still fails it below.
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot mount a file system here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The whole of standard error is compared, so a second notice, for instance one per scale, would
  // fail. The reason in brackets is the system's text for a read-only file system.
  EXPECT_EQ(
      cascade_files::read_text(err),
      "facecam_reference: note: the header /mnt/stage_classifier_rom.h cannot be written (Read-only file "
      "system); --header FILE chooses another\n");
  const std::string table = cascade_files::read_text(out);
  EXPECT_EQ(table.rfind("scale     factor", 0), 0u) << table;
  // The notice does not end the run: the table still appears, and its rows carry the error.
  EXPECT_NE(table.find("  error: header file not created\n"), std::string::npos) << table;

  // A directory that takes the header: no note.
  const ProgramResult r =
      run_program("facecam_reference", {}, 120,
                  {pictures().frame, "--scale-factor", "4", "--header", pictures().dir + "/h.h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(ReferenceTool, BadInputGetsAClearErrorAndANonZeroStatus) {
  const std::string dir = pictures().dir, frame = pictures().frame;
  // The signature is that of a PNG and the rest is junk, so the failure comes from decoding and
  // not from an unknown kind of file.
  cascade_files::write_text(dir + "/corrupt.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
  // A PNG header of 32000x32000 pixels and nothing after it: its decoder would allocate
  // 3 GB before finding no data.
  cascade_files::write_text(
      dir + "/huge.png",
      std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x7d\0\0\0\x7d\0\x08\x02\0\0\0", 29));
  // The first 5000 bytes of a valid cascade, so the XML begins correctly and breaks off before its
  // elements are closed.
  cascade_files::write_text(
      dir + "/truncated.xml",
      cascade_files::read_text(std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml")
          .substr(0, 5000));
  // Stage 0 passes on to stage 1, whose failure climbs back to stage 0 and its next.
  haar::HaarClassifierCascade looping = cascade_files::stump_cascade(2, 1);
  looping.stage_classifier[0].next = 1;
  // Stages linked by next must have the same parent. Here stage 1 is a child of stage 0 and also
  // its next, which is what the expected message objects to.
  looping.stage_classifier[1].parent = 0;
  cascade_files::write_text(dir + "/looping.xml", cascade_files::old_format(looping));
  const std::string own =
      cascade_files::read_text(std::string(CASCADE_DIR) + "/haarcascade_frontalface_alt.xml");
  cascade_files::write_text(dir + "/own.xml", own);
  // The directory outlives a single pass of the test, so a repeated pass in one process would find
  // the old link, and link fails on an existing name.
  remove((dir + "/own_link.h").c_str());
  ASSERT_EQ(link((dir + "/own.xml").c_str(), (dir + "/own_link.h").c_str()), 0);
  // A first rectangle whose weight, balancing the second over 400 times its area, is -inf
  // in single precision: no scale's tables can hold it.
  const std::string first_feature = "3 7 14 4 -1.</_>\n        <_>\n          3 9 14 2 2.</_>";
  std::string inf_weight = own;
  // Makes sure the text to be replaced is there: replace with a position of npos would throw
  // instead of giving a readable failure.
  ASSERT_NE(inf_weight.find(first_feature), std::string::npos);
  inf_weight.replace(inf_weight.find(first_feature), first_feature.size(),
                     "0 0 1 1 -1.</_>\n        <_>\n          0 0 20 20 3e38</_>");
  cascade_files::write_text(dir + "/inf_weight.xml", inf_weight);
  // Kept to show at the end that the picture survived the row that names it as the header.
  const std::string frame_bytes = cascade_files::read_text(frame);
  // Status 2 is for a command line that cannot be used, status 1 for files that cannot be read,
  // written or accepted. Among the scale factors, "1.1x" has trailing text after a valid number,
  // and "nan" compares false with any limit, so a plain "less than 1.01" would let it through.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } rows[] = {
      {{}, 2, "no IMAGE given"},
      {{frame, frame}, 2, "more than one IMAGE"},
      {{"--bogus", frame}, 2, "unknown option --bogus"},
      {{frame, "--cascade"}, 2, "--cascade needs a value"},
      {{frame, "--header", ""}, 2, "--header needs a path"},
      {{frame, "--log"}, 2, "--log needs a value"},
      {{frame, "--log", ""}, 2, "--log needs a path"},
      {{frame, "--log", dir + "/no-such-dir/driver.log"}, 1, "cannot write the driver's console"},
      {{frame, "--scale-factor", "1.0"}, 2, "at least 1.01"},
      {{frame, "--scale-factor", "1.1x"}, 2, "at least 1.01"},
      {{frame, "--scale-factor", "nan"}, 2, "at least 1.01"},
      {{frame, "--scale-factor", "inf"}, 2, "at least 1.01"},
      {{dir + "/missing.png"}, 1, "cannot open the picture: No such file"},
      {{dir}, 1, "not a regular file"},
      {{dir + "/corrupt.png"}, 1, "cannot decode the image"},
      {{dir + "/huge.png"}, 1, "a picture of 32000x32000 pixels is larger than the camera takes"},
      {{frame, "--cascade", dir + "/missing.xml"}, 1, "cannot open the cascade file"},
      {{frame, "--cascade", dir + "/truncated.xml"}, 1, "malformed"},
      {{frame, "--cascade", std::string(CASCADE_DIR) + "/../lbpcascades/lbpcascade_frontalface.xml"},
       1,
       "not a Haar cascade"},
      {{frame, "--cascade", dir + "/looping.xml"}, 1, "stage 0: the next stage 1 is not a sibling"},
      {{frame, "--cascade", dir + "/inf_weight.xml"}, 1, "is -inf in single precision"},
      {{frame, "--cascade", dir + "/own.xml", "--header", dir + "/own.xml"},
       1,
       "the header would overwrite the input " + dir + "/own.xml"},
      {{frame, "--cascade", dir + "/own.xml", "--header", dir + "/own_link.h"},
       1,
       "would overwrite the input"},
      {{frame, "--cascade", dir + "/own.xml", "--header", frame}, 1, "would overwrite the input " + frame},
  };
  for (const auto &row : rows) {
    std::string name;
    for (const std::string &a : row.args) name += " " + a;
    SCOPED_TRACE(name);
    const ProgramResult r = run_program("facecam_reference", {}, 60, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err.rfind("facecam_reference: error: ", 0), 0u) << r.err;
    // Faults in files must be told in a single line. Command-line errors are only required to
    // begin with the error prefix and may go on.
    if (row.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    // Nothing may reach standard output, neither a table heading nor the driver's console, so the
    // input has to be checked before the report begins.
    EXPECT_EQ(r.out, "");
  }
  // The rows above aimed the header at own.xml directly and through its hard link. Both are one
  // file, so this single comparison covers the two.
  EXPECT_EQ(cascade_files::read_text(dir + "/own.xml"), own);
  EXPECT_EQ(cascade_files::read_text(frame), frame_bytes);
  // Asking for help is not an error: status 0, with the usage line first on standard output.
  const ProgramResult help = run_program("facecam_reference", {}, 60, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(
      help.out.rfind(
          "usage: facecam_reference IMAGE [--cascade FILE] [--header OUT] [--scale-factor F] [--verbose] "
          "[--log FILE]\n",
          0),
      0u);
}

}  // namespace
