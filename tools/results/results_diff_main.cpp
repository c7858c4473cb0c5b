// results_diff: whether two results files hold the same findings, camera frame by camera
// frame; a summary when they do not.
//
//   results_diff A B
//
// Either file may be .jsonl or .csv. Exit status: 0 equal, 1 different, 2 bad or missing
// file.
#include <cstdio>
#include <map>
#include <string>

#include "results_file.h"

namespace {

// Loads two results files, indexes each by camera frame number and walks both indexes in step,
// smallest number first. A number found in both goes to frame_difference; a number in one alone
// counts as a difference too. Only the first difference is kept in words, and whether that text is
// empty decides the exit status. Reading must finish for both files before anything is indexed, as
// the indexes point into the loaded frames.
const char kUsage[] =
    "usage: results_diff A B\n"
    "Compares two results files (BOARD_RESULTS, .jsonl or .csv) camera frame by camera frame\n"
    "and prints how many frames were compared, how many differ and the first difference.\n"
    "Exit status: 0 when they hold the same findings, 1 when they differ, 2 when a file is\n"
    "missing or is not a results file.\n";

using Frames = std::vector<results::Frame>;

// Each camera frame's first record.
std::map<long long, const results::Frame *> by_camera_frame(const Frames &frames) {
  // emplace leaves an existing key alone, so a later record with the same number is ignored. The
  // map holds pointers into the caller's vector, which must outlive it and not grow meanwhile.
  std::map<long long, const results::Frame *> m;
  for (const auto &f : frames) m.emplace(f.camera_frame, &f);
  return m;
}

std::string count_text(long n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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
  // Declared outside the try block because the maps below point into these vectors until the end
  // of main.
  Frames a, b;
  try {
    a = results::read_results(argv[1]);
    b = results::read_results(argv[2]);
  } catch (const results::FileError &e) {
    fprintf(stderr, "results_diff: error: %s\n", e.what());
    return 2;
  }
  // Two programs' findings have nothing to compare frame by frame.
  if (!a.empty() && !b.empty() && a.front().program != b.front().program) {
    printf("A holds %s's results, B %s's\n", a.front().program.c_str(), b.front().program.c_str());
    return 1;
  }
  const auto in_a = by_camera_frame(a), in_b = by_camera_frame(b);
  long compared = 0, differ = 0, only_a = 0, only_b = 0;
  std::string first;
  // A merge of two sorted maps: with frames 1, 2, 4 in A and 2, 3, 4 in B, 1 is only in A, 3 only
  // in B, and 2 and 4 are compared.
  for (auto ia = in_a.begin(), ib = in_b.begin(); ia != in_a.end() || ib != in_b.end();) {
    // At most one of the two flags is true; when neither is, both iterators are valid and stand on
    // the same number.
    const bool take_a = ib == in_b.end() || (ia != in_a.end() && ia->first < ib->first);
    const bool take_b = ia == in_a.end() || (ib != in_b.end() && ib->first < ia->first);
    if (take_a || take_b) {
      const results::Frame &f = take_a ? *ia->second : *ib->second;
      (take_a ? only_a : only_b)++;
      if (first.empty())
        first = "camera frame " + std::to_string(f.camera_frame) + " only in " + (take_a ? "A" : "B") +
                " (display frame " + std::to_string(f.display_frame) + ", line " + std::to_string(f.line) +
                ")";
      ++(take_a ? ia : ib);
      continue;
    }
    compared++;
    const std::string d = results::frame_difference(*ia->second, *ib->second);
    if (!d.empty()) {
      differ++;
      if (first.empty())
        first = "camera frame " + std::to_string(ia->first) + ", display frame " +
                std::to_string(ia->second->display_frame) + " (line " + std::to_string(ia->second->line) +
                " of A, " + std::to_string(ib->second->line) + " of B): " + d;
    }
    ++ia;
    ++ib;
  }
  // Each unmatched or differing frame fills this text if it is still empty, so empty here means
  // that no difference was found.
  if (first.empty()) {
    printf("same findings in all %ld frames\n", compared);
    return 0;
  }
  // Frames found in one file alone are not part of the compared count; they get their own clauses
  // below.
  std::string summary = count_text(compared, "frame", "frames") + " compared, " + std::to_string(differ) +
                        (differ == 1 ? " differs" : " differ");
  if (only_a) summary += ", " + std::to_string(only_a) + " only in A";
  if (only_b) summary += ", " + std::to_string(only_b) + " only in B";
  printf("%s\nfirst difference: %s\n", summary.c_str(), first.c_str());
  return 1;
}
