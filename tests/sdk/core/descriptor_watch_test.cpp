/*
 * Checks that a DescriptorWatch calls back for each new write to an eventfd, and for a write made
 * before the watch existed. The callback raises a counter under a mutex and signals a condition
 * variable, while the test thread waits for the count it expects. The test then reads the
 * descriptor back to zero, so that the next write is a fresh edge.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Source/Core/descriptor_watch.h"

namespace kestrel::event {
namespace {

// An event counter stands for a messaging socket's descriptor: a write is the
// socket's news, a read the owner taking it in.
class DescriptorWatchTest : public ::testing::Test {
 protected:
  // Being non-blocking, a read of a zero counter fails at once, so TakeIn fails its assertion
  // instead of hanging.
  DescriptorWatchTest() : descriptor_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~DescriptorWatchTest() override { ::close(descriptor_); }

  void Tell() {
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(descriptor_, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
  }
  void TakeIn() {
    std::uint64_t count = 0;
    ASSERT_EQ(::read(descriptor_, &count, sizeof(count)), static_cast<ssize_t>(sizeof(count)));
  }
  void Readable() {
    {
      std::lock_guard lock(mutex_);
      ++calls_;
    }
    changed_.notify_all();
  }
  bool WaitForCalls(int calls) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ >= calls; });
  }

  const int descriptor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
};

TEST_F(DescriptorWatchTest, EveryNewEdgeIsToldWithoutTheOwnerRearmingTheWatch) {
  DescriptorWatch watch("TestWatch", descriptor_, [this] { Readable(); });
  for (int edge = 1; edge <= 3; ++edge) {
    Tell();
    ASSERT_TRUE(WaitForCalls(edge)) << "edge " << edge << " was not told";
    TakeIn();
  }
  watch.Stop();
  std::lock_guard lock(mutex_);
  // WaitForCalls is content with more calls than it asked for; only this exact comparison shows a
  // surplus one.
  EXPECT_EQ(calls_, 3);
}

TEST_F(DescriptorWatchTest, NewsThatCameBeforeTheWatchIsToldOnce) {
  Tell();
  DescriptorWatch watch("TestWatch", descriptor_, [this] { Readable(); });
  ASSERT_TRUE(WaitForCalls(1));
  TakeIn();
  Tell();
  ASSERT_TRUE(WaitForCalls(2));
}

}  // namespace
}  // namespace kestrel::event
