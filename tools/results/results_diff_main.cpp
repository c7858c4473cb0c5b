// results_diff: whether two results files hold the same findings, frame by frame; the
// first difference when they do not.
//
//   results_diff A B
//
// Either file may be .jsonl or .csv. Exit status: 0 equal, 1 different, 2 bad or missing
// file.
#include <cstdio>
#include <string>

#include "results_file.h"

namespace {

const char kUsage[] =
    "usage: results_diff A B\n"
    "Compares two results files (BOARD_RESULTS, .jsonl or .csv) frame by frame and prints\n"
    "the first difference. Exit status: 0 when they hold the same findings, 1 when they\n"
    "differ, 2 when a file is missing or is not a results file.\n";

std::string where(const results::Frame &f) {
  return "display frame " + std::to_string(f.display_frame) + " (camera frame " +
         (f.camera_frame ? std::to_string(*f.camera_frame) : std::string("none")) + ")";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "results_diff: error: two files expected\n%s", kUsage);
    return 2;
  }
  std::vector<results::Frame> a, b;
  try {
    a = results::read_results(argv[1]);
    b = results::read_results(argv[2]);
  } catch (const results::FileError &e) {
    fprintf(stderr, "results_diff: error: %s\n", e.what());
    return 2;
  }
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    const std::string d = results::frame_difference(a[i], b[i]);
    if (d.empty()) continue;
    printf("frame %zu, %s (line %ld of A, %ld of B): %s\n", i + 1, where(a[i]).c_str(), a[i].line, b[i].line,
           d.c_str());
    return 1;
  }
  if (a.size() != b.size()) {
    const bool a_shorter = a.size() < b.size();
    const results::Frame &next = a_shorter ? b[a.size()] : a[b.size()];
    printf("frame %zu: %s ends after %zu frames; %s goes on with %s\n", std::min(a.size(), b.size()) + 1,
           a_shorter ? "A" : "B", std::min(a.size(), b.size()), a_shorter ? "B" : "A", where(next).c_str());
    return 1;
  }
  printf("same findings in all %zu frames\n", a.size());
  return 0;
}
