/*
 * Checks that a block is zero-filled and writable up to its last byte, that an empty or impossible
 * request is handled, and that supplying pages early changes no content.
 */
#include "common/platform/zeroed_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace pellmora::platform {
namespace {

bool allZero(const unsigned char* first, std::size_t bytes) {
  return std::all_of(first, first + bytes,
                     [](unsigned char b) { return b == 0; });
}

TEST(ZeroedMemory, IsZeroFilledAndWritableToItsEnd) {
  const std::size_t bytes = (3 << 20) + 5;  // not a whole number of pages
  ZeroedMemory memory(bytes);
  ASSERT_EQ(memory.size(), bytes);
  EXPECT_TRUE(allZero(memory.data(), bytes));
  memory.data()[0] = 1;
  memory.data()[bytes - 1] = 2;
  EXPECT_EQ(memory.data()[0] + memory.data()[bytes - 1], 3);
}

TEST(ZeroedMemory, NoBytesStillGivesAUsableBlock) {
  ZeroedMemory memory(0);
  ASSERT_NE(memory.data(), nullptr);
  EXPECT_EQ(memory.size(), 1u);
  memory.data()[0] = 7;
  EXPECT_EQ(memory.data()[0], 7);
}

// Half of the address range is more than a process can map, so the system must refuse.
TEST(ZeroedMemory, RefusalIsBadAlloc) {
  EXPECT_THROW(ZeroedMemory(SIZE_MAX / 2), std::bad_alloc);
}

TEST(ZeroedMemory, SupplyingPagesKeepsEveryByte) {
  const std::size_t bytes = 1 << 20;
  ZeroedMemory memory(bytes);
  // The values run from 1 to 251, never 0, so a page wrongly zeroed would show.
  for (std::size_t i = 1000; i < 3000; ++i) memory.data()[i] = i % 251 + 1;
  // From inside a page, across written and untouched pages.
  supplyPages(memory.data() + 999, bytes / 2);
  for (std::size_t i = 1000; i < 3000; ++i) {
    ASSERT_EQ(memory.data()[i], i % 251 + 1) << i;
  }
  // Bytes 0 to 999 and those from 3000 on were never written; they lie both inside and beyond the
  // supplied range.
  EXPECT_TRUE(allZero(memory.data(), 1000));
  EXPECT_TRUE(allZero(memory.data() + 3000, bytes - 3000));
}

}  // namespace
}  // namespace pellmora::platform
