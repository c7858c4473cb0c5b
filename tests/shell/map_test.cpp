/*
 * Checks map and maps against an in-memory file, so that the mapped bytes can be compared with
 * known contents. map takes any address and maps the page around it; maps takes a page-aligned
 * start and a length. Both return 0 on success and 1 on failure, and report through the mem_map_t
 * and one printed line.
 */
#include "map.h"

#include <errno.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A small file standing in for the memory device: three pages, a marker byte at 0x1234.
class MemoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = memfd_create("physical", 0);
    ASSERT_GE(fd_, 0);
    // The file must cover every page a test touches, since access to a mapped page beyond its end
    // raises SIGBUS.
    ASSERT_EQ(ftruncate(fd_, 3 * MAP_SIZE), 0);
    const unsigned char marker = 0xA5;
    ASSERT_EQ(pwrite(fd_, &marker, 1, 0x1234), 1);
  }
  void TearDown() override { close(fd_); }

  // Builds the expected line at run time because the system picks a different address on each run.
  static std::string mapped_line(const void *base) {
    char line[64];
    snprintf(line, sizeof line, "Memory mapped at address %p.\n", base);
    return line;
  }

  int fd_ = -1;
};

TEST_F(MemoryFile, MapOfAnUnalignedAddressMapsItsPageAndPointsInside) {
  mem_map_t m{};
  testing::internal::CaptureStdout();
  ASSERT_EQ(map(fd_, 0x1234, &m), 0u);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.base) & MAP_MASK, 0u);
  // 0x1234 splits into page start 0x1000 and offset 0x234.
  EXPECT_EQ(static_cast<unsigned char *>(m.dev_base), static_cast<unsigned char *>(m.base) + 0x234);
  EXPECT_EQ(*static_cast<unsigned char *>(m.dev_base), 0xA5);
  // The page start is printed, not the requested address.
  EXPECT_EQ(out, mapped_line(m.base));
  munmap(m.base, MAP_SIZE);
}

TEST_F(MemoryFile, MapsOfAnAlignedBlockPointsAtItsStart) {
  mem_map_t m{};
  testing::internal::CaptureStdout();
  ASSERT_EQ(maps(fd_, MAP_SIZE, &m, 2 * MAP_SIZE), 0u);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(m.dev_base, m.base);
  // The mapping starts at file offset 0x1000, so the marker at 0x1234 appears at 0x234.
  EXPECT_EQ(static_cast<unsigned char *>(m.base)[0x234], 0xA5);
  EXPECT_EQ(out, mapped_line(m.base));
  munmap(m.base, 2 * MAP_SIZE);
}

TEST_F(MemoryFile, MapsRefusesAnUnalignedBlockWithoutMapping) {
  int dummy = 0;
  // Both fields start at a known address, so any write to them would show.
  mem_map_t m{&dummy, &dummy};
  errno = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(maps(fd_, 0x1001, &m, MAP_SIZE), 1u);
  // Had the mapping been tried, the system would have refused the offset, set errno and
  // the failure message and value would show.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Start of memory block must be aligned to 4096 bytes\r\n");
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(m.base, &dummy);
  EXPECT_EQ(m.dev_base, &dummy);
}

TEST(Map, FailedMappingReportsAndKeepsTheFailureValue) {
  struct Case {
    const char *name;
    bool block;
  } cases[] = {{"map", false}, {"maps", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mem_map_t m{};
    testing::internal::CaptureStdout();
    // Descriptor -1 makes the system refuse the mapping. Address 0 is aligned, so maps gets past
    // its alignment check first.
    const unsigned r = c.block ? maps(-1, 0, &m, MAP_SIZE) : map(-1, 0x43000000, &m);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't map the memory to user space.\n");
    // base is left as MAP_FAILED, not null, so a caller must test the return value instead of the
    // pointer.
    EXPECT_EQ(m.base, MAP_FAILED);
    EXPECT_EQ(m.dev_base, nullptr);
  }
}

}  // namespace
