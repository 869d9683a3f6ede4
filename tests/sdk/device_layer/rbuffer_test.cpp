/*
 * Checks a ring buffer whose reads name an absolute position, the number of records written before
 * the wanted one. Numbers supplies consecutive values, often equal to their positions, and ReadAt
 * turns a read into a vector that can be compared whole. The tests cover overwriting, block
 * against single writes, wrapping, clearing and a capacity of zero.
 */
#include "devices/sensor/rbuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using TsDevice::Utility::RBuffer;

std::vector<int> Numbers(int from, int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), from);
  return values;
}

// Trims the result to the count that read returned, so one comparison checks both the length and
// the values.
std::vector<int> ReadAt(const RBuffer<int>& buffer, std::size_t position, std::size_t count) {
  std::vector<int> out(count, -1);
  out.resize(buffer.read(out.data(), position, count));
  return out;
}

TEST(RingBuffer, BlockLargerThanCapacityKeepsItsLastRecords) {
  RBuffer<int> buffer(4);
  const auto block = Numbers(0, 10);
  buffer.write(block.data(), block.size());
  EXPECT_EQ(buffer.totalCount(), 10u);
  EXPECT_EQ(buffer.size(), 4u);
  EXPECT_TRUE(ReadAt(buffer, 5, 10).empty()) << "position 5 was overwritten";
  EXPECT_EQ(ReadAt(buffer, 6, 10), Numbers(6, 4));
  EXPECT_EQ(ReadAt(buffer, 8, 10), Numbers(8, 2));
  EXPECT_TRUE(ReadAt(buffer, 10, 1).empty()) << "nothing new at the total";
}

TEST(RingBuffer, BlockWritesEqualSingleWrites) {
  // Blocks of every size from 0 to 9 on a ring of 4, against the same records written one by one.
  for (std::size_t n = 0; n < 10; ++n) {
    RBuffer<int> blocks(4);
    RBuffer<int> singles(4);
    // Three records first leave one free slot before the end, so a block of two or more has to
    // wrap.
    const auto first = Numbers(100, 3);
    blocks.write(first.data(), first.size());
    for (int v : first) singles.write(v);
    const auto block = Numbers(0, static_cast<int>(n));
    blocks.write(block.data(), block.size());
    for (int v : block) singles.write(v);
    SCOPED_TRACE(n);
    EXPECT_EQ(blocks.totalCount(), singles.totalCount());
    EXPECT_EQ(blocks.size(), singles.size());
    // Position of the oldest record still held: for n = 5 the total is 8 and the size 4, giving 4.
    const std::size_t oldest = blocks.totalCount() - blocks.size();
    EXPECT_EQ(ReadAt(blocks, oldest, 8), ReadAt(singles, oldest, 8));
  }
}

TEST(RingBuffer, ReadsWrapAndMoveNoPosition) {
  RBuffer<int> buffer(4);
  for (int v : Numbers(0, 6)) buffer.write(v);  // slots hold 4 5 2 3
  // Starts in slot 2 and wraps to slot 0; the repeat below shows that reading consumed nothing.
  EXPECT_EQ(ReadAt(buffer, 2, 4), Numbers(2, 4));
  EXPECT_EQ(ReadAt(buffer, 2, 4), Numbers(2, 4));
  EXPECT_EQ(ReadAt(buffer, 3, 2), Numbers(3, 2));
}

TEST(RingBuffer, ClearStartsCountingAgain) {
  RBuffer<int> buffer(4);
  for (int v : Numbers(0, 3)) buffer.write(v);
  buffer.clear();
  EXPECT_EQ(buffer.totalCount(), 0u);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_TRUE(ReadAt(buffer, 0, 4).empty());
  buffer.write(7);
  EXPECT_EQ(ReadAt(buffer, 0, 4), std::vector<int>{7});
}

TEST(RingBuffer, ZeroCapacityHoldsNothingAndNeverDividesByZero) {
  RBuffer<int> buffer(0);
  const auto block = Numbers(0, 3);
  buffer.write(block.data(), block.size());
  buffer.write(9);
  // Records that can't be stored still count, 3 from the block and 1 single.
  EXPECT_EQ(buffer.totalCount(), 4u);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_TRUE(ReadAt(buffer, 3, 1).empty());
}

}  // namespace
