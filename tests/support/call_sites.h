// Holding a chain's call sites to their ids and transfers: what each stub registered
// with the runtime, whichever body it runs.
#ifndef TESTS_SUPPORT_CALL_SITES_H
#define TESTS_SUPPORT_CALL_SITES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "host_runtime.h"

namespace testsupport {

struct ExpectedTransfer {
  const void *buffer;
  std::size_t bytes;
  accel::transfer_dir dir;
};

struct CallSite {
  const char *stub;
  int id;
  std::vector<ExpectedTransfer> transfers;
};

inline const char *direction(accel::transfer_dir d) {
  return d == accel::transfer_dir::send ? "send" : "receive";
}

// `calls` are the sites' calls in their order.
inline void expect_call_sites(const std::vector<accel::recorded_call> &calls,
                              const std::vector<CallSite> &sites) {
  ASSERT_EQ(calls.size(), sites.size());
  for (std::size_t i = 0; i < sites.size(); i++) {
    SCOPED_TRACE(sites[i].stub);
    EXPECT_EQ(calls[i].id, sites[i].id);
    ASSERT_EQ(calls[i].transfers.size(), sites[i].transfers.size());
    for (std::size_t t = 0; t < sites[i].transfers.size(); t++) {
      SCOPED_TRACE("transfer " + std::to_string(t));
      EXPECT_EQ(calls[i].transfers[t].buffer, sites[i].transfers[t].buffer);
      EXPECT_EQ(calls[i].transfers[t].bytes, sites[i].transfers[t].bytes);
      EXPECT_STREQ(direction(calls[i].transfers[t].dir), direction(sites[i].transfers[t].dir));
    }
  }
}

}  // namespace testsupport

#endif
