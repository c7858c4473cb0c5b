// Holding a chain's fused guard: each row calls the chain's sites one way (as
// img_process links them, relinked, on aliased outside buffers, joined in the middle,
// out of order) and is run twice from the same buffer contents, through the stubs and
// through the bodies one by one. The two must leave the same bytes in every outside
// buffer, and in every stage buffer too unless the fused schedule ran. Whether it ran
// shows in a stage buffer it does not form.
#ifndef TESTS_SUPPORT_CHAIN_ROWS_H
#define TESTS_SUPPORT_CHAIN_ROWS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "sds_lib.h"

namespace testsupport {

// A buffer the chain may touch, with what it holds before each run.
struct ChainBuffer {
  void *start;
  std::size_t bytes;
  bool stage;  // a stage buffer: the fused schedule may leave it alone
  std::vector<unsigned char> content;
};

template <class Sites>
struct ChainRow {
  ChainRow(std::string what_, const typename Sites::calls &calls_, bool fused_,
           std::vector<std::size_t> order_ = {}, int wait_after_ = -1, std::function<void()> program_ = {})
      : what(std::move(what_)),
        calls(calls_),
        fused(fused_),
        order(std::move(order_)),
        wait_after(wait_after_),
        program(std::move(program_)) {}
  std::string what;
  typename Sites::calls calls;
  bool fused;                      // whether the schedule is to run
  std::vector<std::size_t> order;  // the sites in the order called; empty: call order
  int wait_after;                  // after this site, its first site's id is joined
  std::function<void()> program;   // calls the chain instead, as the program does
};

// Deterministic bytes for a buffer that has no picture of its own.
inline std::vector<unsigned char> seeded_bytes(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(bytes);
  for (unsigned char &b : v) b = static_cast<unsigned char>(rng() >> 24);
  return v;
}

// Rows that each give one site's stage-buffer argument another buffer, `spare`.
template <class Sites, std::size_t I = 0>
void relinked_rows(const typename Sites::calls &linked, const std::vector<ChainBuffer> &buffers, void *spare,
                   std::vector<ChainRow<Sites>> &rows) {
  if constexpr (I < std::tuple_size_v<typename Sites::calls>) {
    auto &site = std::get<I>(linked);
    std::apply(
        [&](auto &...args) {
          std::size_t j = 0;
          auto one = [&](auto &arg) {
            using T = std::remove_cv_t<std::remove_reference_t<decltype(arg)>>;
            if constexpr (std::is_pointer_v<T>) {
              for (const ChainBuffer &b : buffers)
                if (b.stage && static_cast<const void *>(arg) == b.start) {
                  ChainRow<Sites> row{
                      "site " + std::to_string(I) + " argument " + std::to_string(j) + " from another buffer",
                      linked, false};
                  std::get<I>(row.calls) = site;
                  std::apply(
                      [&](auto &...out) {
                        std::size_t k = 0;
                        auto set = [&](auto &o) {
                          using U = std::remove_reference_t<decltype(o)>;
                          if constexpr (std::is_same_v<U, T>)
                            if (k == j) o = static_cast<T>(spare);
                          k++;
                        };
                        (set(out), ...);
                      },
                      std::get<I>(row.calls));
                  rows.push_back(row);
                }
            }
            j++;
          };
          (one(args), ...);
        },
        site);
    relinked_rows<Sites, I + 1>(linked, buffers, spare, rows);
  }
}

// Runs the row through the stubs (`Sites`, joining every id in `ids`, the id of each
// site) and through the bodies (`Bodies`), each from the buffers' contents, and checks
// the outcome and which path ran (`witness`: a stage buffer the schedule leaves alone).
template <class Sites, class Bodies>
void check_chain_row(const ChainRow<Sites> &row, std::vector<ChainBuffer> &buffers,
                     const std::vector<int> &ids, const void *witness) {
  SCOPED_TRACE(row.what);
  auto load = [&] {
    for (ChainBuffer &b : buffers) std::memcpy(b.start, b.content.data(), b.bytes);
  };
  auto save = [&] {
    std::vector<std::vector<unsigned char>> s;
    for (ChainBuffer &b : buffers) {
      const auto *p = static_cast<const unsigned char *>(b.start);
      s.emplace_back(p, p + b.bytes);
    }
    return s;
  };
  std::vector<std::size_t> order = row.order;
  if (order.empty())
    for (std::size_t i = 0; i < Sites::count; i++) order.push_back(i);

  load();
  std::set<int> joined;
  if (row.program) {
    row.program();
  } else {
    for (std::size_t site : order) {
      Sites::call_one(site, row.calls);
      if (static_cast<int>(site) == row.wait_after) {
        sds_wait(ids[order.front()]);
        joined.insert(ids[order.front()]);
      }
    }
  }
  for (int id : ids)
    if (!joined.count(id)) sds_wait(id);
  const auto stubs = save();

  load();
  for (std::size_t site : order) Bodies::call_one(site, row.calls);
  const auto bodies = save();

  for (std::size_t i = 0; i < buffers.size(); i++) {
    if (row.fused && buffers[i].stage) continue;
    EXPECT_TRUE(stubs[i] == bodies[i])
        << "buffer " << i << " differs from the bodies'" << (buffers[i].stage ? " (a stage buffer)" : "");
  }
  // A row whose bodies write the witness shows which path ran; one that moves the
  // witness's writer elsewhere is held by the bytes alone.
  for (std::size_t i = 0; i < buffers.size(); i++) {
    if (buffers[i].start != witness || bodies[i] == buffers[i].content) continue;
    EXPECT_EQ(stubs[i] == buffers[i].content, row.fused)
        << (row.fused ? "the fused schedule did not run" : "the fused schedule ran");
  }
}

}  // namespace testsupport

#endif
