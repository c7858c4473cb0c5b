// Frame stores for tests that drive the chain through its stubs.
#ifndef TESTS_MOVECAM_SHARED_STORE_H
#define TESTS_MOVECAM_SHARED_STORE_H

#include <algorithm>
#include <cstdint>

#include "frame_size.h"
#include "motion_reference.h"
#include "sds_lib.h"

namespace motiontest {

// A frame store in memory that transfers may reach, as the shell's are.
struct SharedStore {
  explicit SharedStore(const Store &content) : words(static_cast<uint16_t *>(sds_alloc(FRAME_STORE_BYTES))) {
    std::copy(content.begin(), content.end(), words);
  }
  ~SharedStore() { sds_free(words); }
  Store contents() const { return Store(words, words + kRows * kStoreCols); }
  uint16_t *words;
};

// Joins every call site of one run of the chain.
inline void join_chain() {
  for (int id = 0; id < 8; id++) sds_wait(id);
}

}  // namespace motiontest

#endif
