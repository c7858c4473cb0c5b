// Turns a trained Haar cascade into the candidate finder's classifier-table header.
//
//   classifier_export CASCADE.xml stage_classifier_rom.h
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "classifier_export.h"
#include "frame_size.h"
#include "haar.h"

namespace {

// Loads a cascade, checks its window size, converts it into the shared table pmem and writes that
// table out as a header. pmem links the steps: it must be filled before the writer and the closing
// summary read it. The status is 0 on success, 1 when a step fails and 2 for a wrong number of
// arguments.
const char kUsage[] =
    "usage: classifier_export CASCADE OUTPUT\n"
    "Reads a trained Haar cascade (either cascade file layout) and writes the candidate\n"
    "finder's classifier tables as the header OUTPUT. The cascade must scan a 20 x 20\n"
    "window with a chain of stages of single-node classifiers over upright features of\n"
    "two or three rectangles, at most 50 stages of at most 215 classifiers each.\n";

// Returns the status instead of exiting, so each caller must return its result.
int fail(const std::string &message) {
  fprintf(stderr, "classifier_export: error: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    fputs(kUsage, stderr);
    return 2;
  }
  const std::string cascade_path = argv[1], header_path = argv[2];
  // Checked before anything is written, since writing the header would destroy the input.
  if (haar::same_file(cascade_path, header_path))
    return fail(header_path + ": the output is the cascade file itself, which is not overwritten");
  try {
    const haar::HaarClassifierCascade cascade = haar::load_haar_classifier_cascade(cascade_path);
    const cv::Size win = cascade.orig_window_size;
    // The 20 x 20 in the message is literal text and does not follow WINDOW_SIZE.
    if (win.width != WINDOW_SIZE || win.height != WINDOW_SIZE)
      return fail(cascade_path + ": the window is " + std::to_string(win.width) + " x " +
                  std::to_string(win.height) + ", the candidate finder scans 20 x 20");
    // A CascadeError from loading, converting or filling ends the run here, before the header is
    // written.
    haar::fill_classifier_params(haar::create_hid_haar_classifier_cascade(cascade), &pmem);
  } catch (const haar::CascadeError &e) {
    return fail(e.what());
  }

  if (!haar::write_classifier_header(pmem, header_path.c_str()))
    return fail(header_path + ": cannot write the header: " + strerror(errno));
  int nodes = 0;
  for (unsigned i = 0; i < pmem.stagenum; i++) nodes += pmem.stages[i].nodcnt;
  printf("%s: %u stages, %d nodes\n", header_path.c_str(), pmem.stagenum, nodes);
  return 0;
}
