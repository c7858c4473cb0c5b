// What every benchmark of the project prints after Google Benchmark's own table: each
// piece of ours beside its peer from the vision library, measured in the same run, as
// milliseconds per frame and as the ratio ours / peer.
#ifndef BENCH_SUPPORT_PEER_TABLE_H
#define BENCH_SUPPORT_PEER_TABLE_H

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace bench {

// One row: benchmark names of the body, of its fast host twin (empty when the program
// runs the body) and of the peer.
struct PeerRow {
  std::string label;
  std::string body;
  std::string fast;
  std::string peer;
};

// Everything on the calling core, the accelerator thread included (threads inherit the
// affinity), and the vision library without worker threads of its own.
inline void run_on_one_core() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  cv::setNumThreads(0);
}

class PeerTableReporter : public benchmark::ConsoleReporter {
 public:
  using Summary = std::function<void(const PeerTableReporter &)>;

  explicit PeerTableReporter(std::vector<PeerRow> rows, Summary summary = {})
      : rows_(std::move(rows)), summary_(std::move(summary)) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (!r.error_occurred) {
        ms_[r.benchmark_name()] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e3;
        for (const auto &c : r.counters) counters_[r.benchmark_name() + "#" + c.first] = c.second.value;
      }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%-26s %10s %10s %10s %10s %10s\n", "ms per frame", "body", "fast", "peer", "ours/peer",
           "body/peer");
    for (const PeerRow &row : rows_) {
      if (!has(row.body) || !has(row.peer)) continue;
      const bool fast = !row.fast.empty() && has(row.fast);
      const double body = ms(row.body), peer = ms(row.peer), ours = fast ? ms(row.fast) : body;
      char fast_text[16] = "-";
      if (fast) snprintf(fast_text, sizeof fast_text, "%.3f", ours);
      printf("%-26s %10.3f %10s %10.3f %10.2f %10.2f\n", row.label.c_str(), body, fast_text, peer,
             ours / peer, body / peer);
    }
    if (summary_) summary_(*this);
  }

  bool has(const std::string &name) const { return ms_.count(name) > 0; }
  // Milliseconds per iteration of a benchmark that ran, else 0.
  double ms(const std::string &name) const {
    const auto it = ms_.find(name);
    return it == ms_.end() ? 0.0 : it->second;
  }
  // A user counter of a benchmark that ran, else 0.
  double counter(const std::string &name, const std::string &key) const {
    const auto it = counters_.find(name + "#" + key);
    return it == counters_.end() ? 0.0 : it->second;
  }

 private:
  std::vector<PeerRow> rows_;
  Summary summary_;
  std::map<std::string, double> ms_;
  std::map<std::string, double> counters_;
};

// Runs the benchmarks named on the command line (all by default) through the table.
inline int run_benchmarks(int argc, char **argv, PeerTableReporter &reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench

#endif
