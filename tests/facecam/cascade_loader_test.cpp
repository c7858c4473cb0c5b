// The cascade reader and the stage tree on what a user may feed them: inputs that once
// crashed the reader or hung the evaluation, links that do not form a tree, files that
// are not files, and a file too large to be a cascade. Each ends in one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_run.h"
#include "cascade_files.h"
#include "haar.h"
#include "sumpixels.h"

namespace {

// The trailing slash matters: the rows append a file name straight onto this string.
const std::string kCrashDir = std::string(SOURCE_DIR) + "/tests/facecam/data/loader_crashes/";

// The refusal of `bytes` by the reader, or "" when it loads.
std::string refusal(const std::string &bytes) {
  // Just CascadeError counts as a refusal. Another exception type leaves this function and fails
  // the calling test, so a stray std::bad_alloc cannot pass for a clean message.
  try {
    // The cascade itself is dropped, since the callers want the verdict alone. "in.xml" is no file
    // here: it is the name the reader puts before its messages, which is why the expected texts in
    // the crash table begin with it.
    haar::parse_haar_classifier_cascade(bytes, "in.xml");
  } catch (const haar::CascadeError &e) {
    return e.what();
  }
  return "";
}

// Stage 0 passes on to stage 1, which fails and climbs back to stage 0, whose next is
// stage 1 again: before the tree was checked, evaluation went round for ever.
haar::HaarClassifierCascade looping_tree() {
  // The first argument is the number of stages, here two. The links set below replace whatever the
  // helper gave those two fields; stage 0 keeps its parent of -1, as the expected message shows.
  haar::HaarClassifierCascade c = cascade_files::stump_cascade(2, 1);
  // Stage 1 becomes both the next of stage 0 and, with the line after this, its child. Siblings
  // must share a parent, and here stage 0 has parent -1 while stage 1 has parent 0, so the tree
  // check has a fault to name at stage 0.
  c.stage_classifier[0].next = 1;
  c.stage_classifier[1].parent = 0;
  return c;
}

// Each row is tried twice: in this process through refusal(), and as a file given to the
// classifier_export program. Both must give the same message, so the tool cannot lose or reword
// what the reader said. A crash in the first half ends the test program itself, while one in the
// second shows up as a wrong status.
TEST(CascadeLoader, InputsThatOnceCrashedOrHungAreRefusedWithOneLine) {
  // One directory serves the whole table. Its path becomes part of what the tool prints, so the
  // expected text for the tool is built from it below.
  const std::string dir = testsupport::make_temp_dir("facecam-loader-crashes");
  const struct {
    const char *name;
    // A std::string carries its own length, so the NUL bytes that many of these inputs hold stay
    // in the data. A plain C string would end at the first of them, and the reader would see a
    // shorter input.
    std::string bytes;
    // The start of the expected message, not the whole of it. A row may leave off the tail, as the
    // first one does by stopping before a byte position.
    const char *message;
  } rows[] = {
      {"8 bytes", "<?xml r=", "in.xml: malformed: Error parsing document declaration/processing instruction"},
      {"looping tree", cascade_files::old_format(looping_tree()),
       "in.xml: stage 0: the next stage 1 is not a sibling (its parent is 0, not -1)"},
      // Found by fuzzing the vision library's storage reader, which this one replaced.
      {"crash-021e557a91baa8878ec066a58b432ca009c61a0a",
       cascade_files::read_text(kCrashDir + "crash-021e557a91baa8878ec066a58b432ca009c61a0a"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-04d9c589f611e960f26fc6ce9933ae8fc16f3310",
       cascade_files::read_text(kCrashDir + "crash-04d9c589f611e960f26fc6ce9933ae8fc16f3310"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-05f12c335729ff909db65a5430644ddd58c9e764",
       cascade_files::read_text(kCrashDir + "crash-05f12c335729ff909db65a5430644ddd58c9e764"),
       "in.xml: malformed: Error parsing element attribute at byte 59"},
      {"crash-0a506f9f249979b3390df63cc0c4877cd0a2516b",
       cascade_files::read_text(kCrashDir + "crash-0a506f9f249979b3390df63cc0c4877cd0a2516b"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-0b60f4935e8fc6d96320e7ea091d4134dff12680",
       cascade_files::read_text(kCrashDir + "crash-0b60f4935e8fc6d96320e7ea091d4134dff12680"),
       "in.xml: malformed: a NUL byte at byte 57"},
      {"crash-1210bde4aa75bb42857b263b289b215445dc963f",
       cascade_files::read_text(kCrashDir + "crash-1210bde4aa75bb42857b263b289b215445dc963f"),
       "in.xml: malformed: Error parsing document declaration/processing instruction at byte 14"},
      {"crash-1786d8eb3b2d00f862944c84414e9731f2729e71",
       cascade_files::read_text(kCrashDir + "crash-1786d8eb3b2d00f862944c84414e9731f2729e71"),
       "in.xml: malformed: a NUL byte at byte 219"},
      {"crash-1b08eef1a9efcfb7ea9e9374ece193adf68e6c21",
       cascade_files::read_text(kCrashDir + "crash-1b08eef1a9efcfb7ea9e9374ece193adf68e6c21"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-1fbe9e045b72982594c66a6753918ef0a5fc854c",
       cascade_files::read_text(kCrashDir + "crash-1fbe9e045b72982594c66a6753918ef0a5fc854c"),
       "in.xml: malformed: a NUL byte at byte 62"},
      {"crash-24c22484129d36aceeafad56885ea636f975172e",
       cascade_files::read_text(kCrashDir + "crash-24c22484129d36aceeafad56885ea636f975172e"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-26ddfca03fcac80151a8b0a6b0c7cba4f940ebad",
       cascade_files::read_text(kCrashDir + "crash-26ddfca03fcac80151a8b0a6b0c7cba4f940ebad"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-2a42382abfc805c0e8e285a3aa0c3b06b68db4a1",
       cascade_files::read_text(kCrashDir + "crash-2a42382abfc805c0e8e285a3aa0c3b06b68db4a1"),
       "in.xml: malformed: a NUL byte at byte 9"},
      {"crash-2af0dd4e6350bc1788f3630c534e0665340e0ec7",
       cascade_files::read_text(kCrashDir + "crash-2af0dd4e6350bc1788f3630c534e0665340e0ec7"),
       "in.xml: malformed: a NUL byte at byte 13"},
      {"crash-30df1dd51b0450b0c391fa8e369fcb37a9bc4559",
       cascade_files::read_text(kCrashDir + "crash-30df1dd51b0450b0c391fa8e369fcb37a9bc4559"),
       "in.xml: malformed: Error parsing document declaration/processing instruction at byte 13"},
      {"crash-31060263adfe4586cad0f5f9ef7198c21340cabe",
       cascade_files::read_text(kCrashDir + "crash-31060263adfe4586cad0f5f9ef7198c21340cabe"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-33886ff61c86439de4b58d43253ce8064e214e02",
       cascade_files::read_text(kCrashDir + "crash-33886ff61c86439de4b58d43253ce8064e214e02"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-37b085a449ecd57c659edd36c68685e928a784cb",
       cascade_files::read_text(kCrashDir + "crash-37b085a449ecd57c659edd36c68685e928a784cb"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-3acadfca86cbf9a4b88ea37c4a26df5f1ca67fa0",
       cascade_files::read_text(kCrashDir + "crash-3acadfca86cbf9a4b88ea37c4a26df5f1ca67fa0"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-3c99a5fe4cb53a611fe0085778b3d4266c3176e2",
       cascade_files::read_text(kCrashDir + "crash-3c99a5fe4cb53a611fe0085778b3d4266c3176e2"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-41ee7a5da5e153ab1c1c0f6a1782bb0f13d02509",
       cascade_files::read_text(kCrashDir + "crash-41ee7a5da5e153ab1c1c0f6a1782bb0f13d02509"),
       "in.xml: malformed: a NUL byte at byte 56"},
      {"crash-44c48837d5c736e16692d12a423b1096c23ae030",
       cascade_files::read_text(kCrashDir + "crash-44c48837d5c736e16692d12a423b1096c23ae030"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-4a534df7d7999ee195cb348f52778d4464087ae7",
       cascade_files::read_text(kCrashDir + "crash-4a534df7d7999ee195cb348f52778d4464087ae7"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-5bb1b02cc5d124280a375046789b7eeca9c8d428",
       cascade_files::read_text(kCrashDir + "crash-5bb1b02cc5d124280a375046789b7eeca9c8d428"),
       "in.xml: malformed: a NUL byte at byte 56"},
      {"crash-64ae52df5824f81d500fbe4a59a179790747e2d1",
       cascade_files::read_text(kCrashDir + "crash-64ae52df5824f81d500fbe4a59a179790747e2d1"),
       "in.xml: malformed: a NUL byte at byte 10"},
      {"crash-6b9e5dfa15afa07301af3b053a53bc2fa1f08db3",
       cascade_files::read_text(kCrashDir + "crash-6b9e5dfa15afa07301af3b053a53bc2fa1f08db3"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-72de326d36101ba521393818871c36e643794054",
       cascade_files::read_text(kCrashDir + "crash-72de326d36101ba521393818871c36e643794054"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-73c241a97a897a89e15a1d938f30b0c2b304fa06",
       cascade_files::read_text(kCrashDir + "crash-73c241a97a897a89e15a1d938f30b0c2b304fa06"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-7a38ad79d83cfb5758ea372ced397da872e0ef44",
       cascade_files::read_text(kCrashDir + "crash-7a38ad79d83cfb5758ea372ced397da872e0ef44"),
       "in.xml: malformed: a NUL byte at byte 56"},
      {"crash-7dc7d22470b340da67bdd1d79e182f695f8c8776",
       cascade_files::read_text(kCrashDir + "crash-7dc7d22470b340da67bdd1d79e182f695f8c8776"),
       "in.xml: malformed: a NUL byte at byte 64"},
      {"crash-885bcf5e2f8a53a2f6a109483dd95e861f121776",
       cascade_files::read_text(kCrashDir + "crash-885bcf5e2f8a53a2f6a109483dd95e861f121776"),
       "in.xml: malformed: a NUL byte at byte 48"},
      {"crash-89213bb9a2eeb1b42271b6179f0095f3406ca491",
       cascade_files::read_text(kCrashDir + "crash-89213bb9a2eeb1b42271b6179f0095f3406ca491"),
       "in.xml: malformed: a NUL byte at byte 56"},
      {"crash-8d73aa1ba45a5a89694bf1bf14e1d627eb57275a",
       cascade_files::read_text(kCrashDir + "crash-8d73aa1ba45a5a89694bf1bf14e1d627eb57275a"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-8e930ee68c27ff017edddd65aa7f24ab75e7584e",
       cascade_files::read_text(kCrashDir + "crash-8e930ee68c27ff017edddd65aa7f24ab75e7584e"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-991af54f0eb4429ee1b54deb84255c12f30e1af2",
       cascade_files::read_text(kCrashDir + "crash-991af54f0eb4429ee1b54deb84255c12f30e1af2"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-9a11209fc7d0d9ed1686d84d7a0d0ff5371f0121",
       cascade_files::read_text(kCrashDir + "crash-9a11209fc7d0d9ed1686d84d7a0d0ff5371f0121"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-9c065d6c09ec6594f488bebf7cde46a3076d7681",
       cascade_files::read_text(kCrashDir + "crash-9c065d6c09ec6594f488bebf7cde46a3076d7681"),
       "in.xml: malformed: a NUL byte at byte 56"},
      {"crash-9fc0c2901fff04db91b5d456222c158a70f9c5a2",
       cascade_files::read_text(kCrashDir + "crash-9fc0c2901fff04db91b5d456222c158a70f9c5a2"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-ad69edceffbdc5da6d847e636e7493628c73ccad",
       cascade_files::read_text(kCrashDir + "crash-ad69edceffbdc5da6d847e636e7493628c73ccad"),
       "in.xml: malformed: a NUL byte at byte 9"},
      {"crash-ad8f315ffad3e4045590a52917e8b5c73d612c9e",
       cascade_files::read_text(kCrashDir + "crash-ad8f315ffad3e4045590a52917e8b5c73d612c9e"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-b17d2ebf00a55d0e174938396119d5b26a8fde2e",
       cascade_files::read_text(kCrashDir + "crash-b17d2ebf00a55d0e174938396119d5b26a8fde2e"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-b188bfdcfaa7bb9a26552ab2b90d9c32986ceade",
       cascade_files::read_text(kCrashDir + "crash-b188bfdcfaa7bb9a26552ab2b90d9c32986ceade"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"crash-b4ebddc40728176e84408848f2f776b1453b645a",
       cascade_files::read_text(kCrashDir + "crash-b4ebddc40728176e84408848f2f776b1453b645a"),
       "in.xml: malformed: a NUL byte at byte 56"},
      {"crash-cd90e5ad3e57e4f5a58b809bb75384012edb39c4",
       cascade_files::read_text(kCrashDir + "crash-cd90e5ad3e57e4f5a58b809bb75384012edb39c4"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-ed7300ee84f235a7149be99186ba9bb9c1399159",
       cascade_files::read_text(kCrashDir + "crash-ed7300ee84f235a7149be99186ba9bb9c1399159"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-f563674d99b6f3076d251fb364d39abe63474519",
       cascade_files::read_text(kCrashDir + "crash-f563674d99b6f3076d251fb364d39abe63474519"),
       "in.xml: malformed: a NUL byte at byte 14"},
      {"crash-f78a554db1174ea3beef3cd725d64fb1541b7636",
       cascade_files::read_text(kCrashDir + "crash-f78a554db1174ea3beef3cd725d64fb1541b7636"),
       "in.xml: malformed: a NUL byte at byte 15"},
      {"crash-f7b8bd71936b797ac7aee60ca6ae0afa00decc22",
       cascade_files::read_text(kCrashDir + "crash-f7b8bd71936b797ac7aee60ca6ae0afa00decc22"),
       "in.xml: malformed: a NUL byte at byte 233"},
      {"crash-fdacda027751c1a654e38043e357a58d394ad136",
       cascade_files::read_text(kCrashDir + "crash-fdacda027751c1a654e38043e357a58d394ad136"),
       "in.xml: malformed: a NUL byte at byte 56"},
      {"crash-fe776295cf47f305bb4f3c6c62ac030016d9806a",
       cascade_files::read_text(kCrashDir + "crash-fe776295cf47f305bb4f3c6c62ac030016d9806a"),
       "in.xml: malformed: a NUL byte at byte 61"},
      {"timeout-1671b10e6ce00f300b0b766c4f665a09ae5f797c",
       cascade_files::read_text(kCrashDir + "timeout-1671b10e6ce00f300b0b766c4f665a09ae5f797c"),
       "in.xml: stage 1: the next stage 2 is not a sibling (its parent is 1, not 0)"},
      {"timeout-b934c229c9cd72a4ec6aabe910cec86a79b4e284",
       cascade_files::read_text(kCrashDir + "timeout-b934c229c9cd72a4ec6aabe910cec86a79b4e284"),
       "in.xml: malformed: a NUL byte at byte 632"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string why = refusal(row.bytes);
    // Searching backwards from position 0 can match at index 0 alone, so this asks whether the
    // message starts with the expected text. An input that loads gives "", in which a non-empty
    // message is not found, and the row fails.
    EXPECT_EQ(why.rfind(row.message, 0), 0u) << why;
    // A message may quote pieces of the input, so a line break in it is checked for separately
    // from its beginning.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;

    // And the tool: one line, status 1, no header.
    const std::string in = dir + "/in.xml", out = dir + "/out.h";
    // The same in.xml is overwritten for each row, while out.h is not removed in between. A header
    // written for one row would therefore also fail the rows after it; the first failing row is
    // the one to look at.
    cascade_files::write_text(in, row.bytes);
    const testsupport::ProgramResult r = testsupport::run_program("classifier_export", {}, 60, {in, out});
    EXPECT_EQ(r.status, 1);
    // The row's message already starts with "in.xml", so putting the directory and a slash before
    // it gives the full path that the tool was handed: "<dir>/in.xml: malformed: ..." after the
    // program's own prefix.
    EXPECT_EQ(r.err.rfind("classifier_export: error: " + dir + "/" + row.message, 0), 0u) << r.err;
    // Exactly one newline means the line is ended and nothing follows it, such as a usage text or
    // a second error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // access() returns 0 when the path exists, so a non-zero result is the wanted one: a refused
    // cascade must not leave a header behind for a build to pick up.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "a header was written";
  }
}

// Stage links as parents and nexts, from stage 0 on.
struct Links {
  // Both lists are indexed by stage and must have the same length; -1 stands for no link. With
  // parent {-1, 0, 0} and next {-1, 2, -1}, stages 1 and 2 are both children of stage 0, and stage
  // 1 hands over to stage 2 as its next sibling.
  std::vector<int> parent, next;
};

// Builds a cascade with as many stages as there are parents and overwrites both links of each. The
// loop is bounded by the parent list, so a shorter next list would be read past its end.
haar::HaarClassifierCascade linked(const Links &l) {
  haar::HaarClassifierCascade c = cascade_files::stump_cascade((int)l.parent.size(), 2);
  for (size_t i = 0; i < l.parent.size(); i++) {
    c.stage_classifier[i].parent = l.parent[i];
    c.stage_classifier[i].next = l.next[i];
  }
  return c;
}

// Each set of links is checked in three ways: by the tree check alone, by building the evaluation
// form from memory, and by loading from a file. Faulty links must be refused on all these paths.
// Good ones are then evaluated on a small picture, to show that the walk over the stages comes to
// an end.
TEST(StageTree, LinksThatAreNotATreeAreRefusedBeforeEvaluation) {
  const struct {
    const char *name;
    Links links;
    // The start of the fault text. The rows show the rules one by one: a parent comes earlier than
    // its child, a next stage comes later and has the same parent, and no stage is the next of two
    // others.
    const char *fault;  // "" for a tree
  } rows[] = {
      {"chain", {{-1, 0, 1}, {-1, -1, -1}}, ""},
      {"two children of stage 0", {{-1, 0, 0}, {-1, 2, -1}}, ""},
      {"siblings at the root", {{-1, -1, 1}, {1, -1, -1}}, ""},
      {"next to a child",
       {{-1, 0, 1, 1, 0}, {4, 3, -1, -1, -1}},
       "stage 0: the next stage 4 is not a sibling"},
      {"deeper tree, siblings at each level", {{-1, 0, 1, 1, 0, -1}, {5, 4, 3, -1, -1, -1}}, ""},
      {"next back through the parent", {{-1, 0}, {1, -1}}, "stage 0: the next stage 1 is not a sibling"},
      {"next to an earlier sibling",
       {{-1, 0, 0}, {-1, -1, 1}},
       "stage 2: the next stage 1 is not a later one"},
      {"a stage the next of two",
       {{-1, 0, 0, 0}, {-1, 3, 3, -1}},
       "stage 2: the next stage 3 is already the next of stage 1"},
      {"parent not earlier", {{-1, 1}, {-1, -1}}, "stage 1: the parent stage 1 is not an earlier one"},
  };
  const std::string dir = testsupport::make_temp_dir("facecam-stage-tree");
  // A textured picture of 26 x 26, so that stages pass on some windows and fail on others.
  cv::Mat sum(27, 27, CV_32SC1, cv::Scalar(0));
  // Fills an integral image, whose first row and column stay zero; that is why 26 pixels need 27
  // entries and both loops start at 1. Each entry is the one above plus the one to the left, less
  // the corner counted twice, plus the pixel. At y = 1, x = 1 the pixel is (53 + 17) % 256 = 70,
  // so the entry is 70; at x = 2 the pixel is 123 and the entry 70 + 123 = 193.
  for (int y = 1; y < sum.rows; y++)
    for (int x = 1; x < sum.cols; x++)
      sum.at<int>(y, x) = sum.at<int>(y - 1, x) + sum.at<int>(y, x - 1) - sum.at<int>(y - 1, x - 1) +
                          (x * 53 + y * y * 17) % 256;
  // The squares are derived from the same sums, so the two images describe one picture. Neither
  // depends on the links, so they are made once and shared by all rows.
  const cv::Mat sqsum = haar::squared_integral_from_sum(sum);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const haar::HaarClassifierCascade c = linked(row.links);
    EXPECT_EQ(haar::stage_tree_fault(c.stage_classifier).rfind(row.fault, 0), 0u)
        << haar::stage_tree_fault(c.stage_classifier);
    const std::string path = dir + "/tree.xml";
    // Faulty trees are written out as well, before the branch below: the file then holds the bad
    // links, and the loader has to find them on its own.
    cascade_files::write_text(path, cascade_files::old_format(c));
    // The first character tells the two kinds of row apart: it is the terminating zero for a tree.
    // A faulty row ends inside this branch and is not evaluated, because a walk over such links
    // may have no end.
    if (*row.fault) {
      EXPECT_EQ(haar::stage_tree_fault(c.stage_classifier).empty(), false);
      // A cascade can be put together in memory without passing through the file reader, so this
      // step must refuse bad links too, not just the loader on the next line.
      EXPECT_THROW(haar::create_hid_haar_classifier_cascade(c), haar::CascadeError);
      EXPECT_THROW(haar::load_haar_classifier_cascade(path), haar::CascadeError);
      continue;
    }
    // Every window's walk ends, in a pass (1) or a failure (0 for a tree).
    CvHaarClassifierCascade cascade(haar::load_haar_classifier_cascade(path));
    // These headers point at the pixels of sum and sqsum without copying them. Both matrices must
    // stay alive and unchanged while the cascade is run.
    CvMat c_sum = cvMat(sum), c_sqsum = cvMat(sqsum);
    // Must come before the first run, which reads the images set here. No tilted sum is given, and
    // a scale of 1.0 keeps the window at its own size of 20 x 20.
    cvSetImagesForHaarClassifierCascade(&cascade, &c_sum, &c_sqsum, nullptr, 1.0);
    // True as soon as one stage has a next, which decides what a failure may return. A plain chain
    // may answer with zero or a negative number, whereas a tree must answer 0. The row "chain" has
    // -1 throughout and takes the looser rule; "two children of stage 0" has a 2 and takes the
    // strict one.
    const bool tree = row.links.next != std::vector<int>(row.links.next.size(), -1);
    // The sum has 27 rows, so y + 20 must stay below 26 and y runs from 0 to 5. With the same
    // range for x that gives 36 windows, all of them inside the picture.
    for (int y = 0; y + 20 < sum.rows - 1; y++)
      for (int x = 0; x + 20 < sum.cols - 1; x++) {
        const int result = cvRunHaarClassifierCascade(&cascade, cvPoint(x, y));
        EXPECT_TRUE(result == 1 || (tree ? result == 0 : result <= 0)) << x << ", " << y << ": " << result;
      }
  }
}

TEST(CascadeLoader, RefusesWhatIsNotACascadeFileBeforeReadingIt) {
  const std::string dir = testsupport::make_temp_dir("facecam-loader-files");
  // Neither name exists yet. The third path in the table is the directory itself, which needs no
  // preparation.
  const std::string fifo = dir + "/pipe.xml", huge = dir + "/huge.xml";
  // Opening a pipe to read normally blocks until someone opens it to write, and nobody does here.
  // A loader that opened the path without looking at its type first would hang the test instead of
  // failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: one byte more than a cascade file may have, none of it on disk.
  FILE *f = fopen(huge.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Lengthening an empty file this way leaves a hole that reads as zeros. The size is 134217728 +
  // 1 = 134217729 bytes, the smallest that is over the limit, and the two numbers in the expected
  // message are these.
  ASSERT_EQ(ftruncate(fileno(f), haar::kMaxCascadeFileBytes + 1), 0);
  fclose(f);
  const struct {
    std::string path;
    // The text after the path. The path differs from run to run, so it is added when the message
    // is compared.
    const char *message;
  } rows[] = {
      {dir, "cannot open the cascade file: not a regular file"},
      {fifo, "cannot open the cascade file: not a regular file"},
      {huge, "too large for a cascade file (134217729 bytes, at most 134217728)"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    try {
      haar::load_haar_classifier_cascade(row.path);
      // Reached when the loader returns normally. It records the failure and lets the loop go on
      // to the remaining paths.
      ADD_FAILURE() << "loaded";
    } catch (const haar::CascadeError &e) {
      // The whole message is compared here, not just its start, so any extra words or a line break
      // would fail the row.
      EXPECT_EQ(std::string(e.what()), row.path + ": " + row.message);
    }
  }
}

// The storage layout's values as the reader takes them: words, lists and records, and
// numbers only where they are whole.
TEST(CascadeLoader, ReadsTheStorageLayoutsValuesStrictly) {
  // A small valid cascade from which most rows are made by one replacement. The row "as written"
  // shows that it loads unchanged, so a refusal in those other rows comes from their edit.
  const std::string good = cascade_files::new_format(cascade_files::stump_cascade(1, 1));
  // Replaces the first occurrence of a piece in a copy of the valid text, leaving the original
  // intact for the next row.
  const auto with = [&](const std::string &from, const std::string &to) {
    std::string t = good;
    const size_t at = t.find(from);
    // Without this stop, a change in how the fixture is written would leave the text unedited, and
    // a row that expects a clean load would pass without testing its case.
    if (at == std::string::npos) throw std::runtime_error("fixture lacks " + from);
    return t.replace(at, from.size(), to);
  };
  // Some values are picked to catch a lenient conversion. 4294967316 is 2^32 + 20, so cutting it
  // to 32 bits would give the correct width of 20 and hide the error. "20.0" and "0x10" would be
  // taken in part or in full by common number parsers. 1e999 is beyond the range of a double and
  // would turn into infinity.
  const struct {
    const char *name;
    std::string text;
    // Looked for anywhere in the refusal, because the reader puts the input's name, and possibly
    // the place in the cascade, before it.
    const char *message;  // "" when it loads
  } rows[] = {
      {"as written", good, ""},
      {"a comment splitting a list", with("<_>0 0 8 6 -1</_>", "<_>0 0 <!-- x --> 8 6 -1</_>"), ""},
      {"CDATA text", with("<width>20</width>", "<width><![CDATA[20]]></width>"), ""},
      {"an integer beyond int", with("<width>20</width>", "<width>4294967316</width>"),
       "width: expected an integer"},
      {"an integer written as a real", with("<width>20</width>", "<width>20.0</width>"),
       "width: expected an integer"},
      {"hexadecimal", with("<stageThreshold>0</stageThreshold>", "<stageThreshold>0x10</stageThreshold>"),
       "stageThreshold: expected a number"},
      {"infinity", with("<stageThreshold>0</stageThreshold>", "<stageThreshold>1e999</stageThreshold>"),
       "stageThreshold: expected a finite number"},
      {"text beside elements", with("<width>20</width>", "<width>20<_>1</_></width>"),
       "width: expected an integer"},
      {"a record and list at once", with("<stages>", "<stages><x>1</x>"), "stages: expected a list"},
      {"a character reference", with("<width>20</width>", "<width>2&#0;0</width>"),
       "width: expected an integer"},
      {"a NUL byte",
       with("<width>20</width>", std::string("<width>2\0"
                                             "0</width>",
                                             12)),
       "malformed: a NUL byte at byte "},
      {"not the storage root", "<?xml version=\"1.0\"?>\n<other><c><size>20 20</size></c></other>",
       "not a cascade file (no <opencv_storage>)"},
      {"nested without end", std::string(100000, '<'), "malformed"},
      {"deep nesting",
       [] {
         // The elements are opened 100000 deep and not closed, so the parser must notice the
         // missing ends. A reader that called itself once per level could run out of stack before
         // it got there.
         std::string s = "<opencv_storage><c>";
         for (int i = 0; i < 100000; i++) s += "<_>";
         return s;
       }(),
       "malformed"},
      {"deep nesting, closed",
       [] {
         // With the closing tags this is well-formed XML, so it gets past the parser and must be
         // turned down for its content instead. The depth now also has to be survived by whatever
         // walks or frees the parsed elements.
         std::string s = "<opencv_storage><c>";
         for (int i = 0; i < 100000; i++) s += "<_>";
         for (int i = 0; i < 100000; i++) s += "</_>";
         return s + "</c></opencv_storage>";
       }(),
       "not a cascade file"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string why = refusal(row.text);
    // An empty expectation means the text must load. It needs its own branch, since a search for
    // an empty string succeeds in any message.
    if (!*row.message) {
      EXPECT_EQ(why, "");
      continue;
    }
    // When the text loads by mistake, why is empty, the search finds nothing, and the row fails.
    EXPECT_NE(why.find(row.message), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

}  // namespace
