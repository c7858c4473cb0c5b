// What the board benchmark's files share: the clip, a frame store, the allocation
// counts, the cores it was given, and the one runner of whole processes that every row
// timing a program uses.
#ifndef BENCH_BOARD_BOARD_BENCH_H
#define BENCH_BOARD_BOARD_BENCH_H

#include <sched.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace boardbench {

using Env = std::vector<std::pair<std::string, std::string>>;

inline const std::string kClip = std::string(SAMPLE_DATA_DIR) + "/vtest.avi";
constexpr int kClipFrames = 795;
// The ring keeps the write channel six stores ahead of the read channel.
constexpr int kDisplayed = kClipFrames + 6;

// Allocations of the whole process, on any thread, where the build counts them.
extern std::atomic<long> g_allocations, g_allocated_bytes;
extern const bool kCountsAllocations;

// The cores the benchmark was started on: the recording rows run on all of them (and so
// do the processes and threads they start), the per-frame rows on one.
extern cpu_set_t g_given_cores;
struct OnGivenCores {
  cpu_set_t saved;
  OnGivenCores() {
    sched_getaffinity(0, sizeof saved, &saved);
    sched_setaffinity(0, sizeof g_given_cores, &g_given_cores);
  }
  ~OnGivenCores() { sched_setaffinity(0, sizeof saved, &saved); }
};

std::string temp_dir();
void remove_dir(const std::string &dir);

// Whole runs timed by the benchmark itself, `runs` of them, reported in `unit`.
template <int runs, benchmark::TimeUnit unit>
void timed_runs(benchmark::internal::Benchmark *b) {
  b->UseManualTime()->Iterations(runs)->Unit(unit);
}

// One run of emptycam on the calling core (from FIXTURE_DIR): when it reached "Parking
// started", its bring-up, its frame loop and its page faults.
struct EmptyRun {
  bool ok = false;
  double started = 0, bring_up = 0, loop = 0;
  long minor_faults = 0;
};
// `terminal`: the console is a terminal, so that each line arrives when it is printed.
EmptyRun run_emptycam(const Env &env, bool terminal = false);
bool emptycam_built();

struct ProgramRun {
  bool ok = false;
  // From the fork to the exit, start-up and bring-up included, as FFmpeg's tool is timed
  // beside it. Not from "Parking started": into a pipe the console comes in blocks, and
  // that line arrives with the first one, dozens of frames into the loop.
  double seconds = 0;
  double cpu_seconds = 0;  // of the whole process, every thread, user and system
  std::string out, err;
  long minor_faults = 0;
  bool exited = false;  // with status 0
};
double cpu_seconds(const rusage &usage);
// Frames the display showed, from the power-off line's "<n> displayed".
long displayed_frames(const std::string &err);
// Runs `program` (in PROGRAM_DIR unless a path) with `env` on the benchmark's own cores
// and times the whole process.
ProgramRun run_program(const std::string &program, const Env &env);

}  // namespace boardbench

#endif
