/*
 * Builds worker queues on the fixture's bus and data folder and keeps a shared pointer to each one
 * in workers_, so that the destructor can stop them all, whether or not the test still holds them.
 */
#include "support/queue_test_base.h"

#include <fstream>
#include <sstream>

#include "support/event_queue_sync.h"

namespace lumaro::test {

// The body runs before the members are destroyed, so the bus, folder and clock still exist while
// the workers stop.
QueueTestBase::~QueueTestBase() {
  for (const auto& queue : workers_) {
    queue->Stop();
  }
}

std::shared_ptr<kestrel::event::Queue> QueueTestBase::MakeWorker(kestrel::event::Queue::Job start,
                                                                 kestrel::event::Queue::Job periodic,
                                                                 std::chrono::nanoseconds period,
                                                                 kestrel::event::Queue::Job stop,
                                                                 const std::string& name) {
  auto queue = std::make_shared<kestrel::event::Queue>(bus_, name, dir_.path(), std::move(start), std::move(periodic),
                                                       period, std::move(stop));
  workers_.push_back(queue);
  return queue;
}

std::shared_ptr<kestrel::event::Queue> QueueTestBase::StartWorker(const std::string& name) {
  auto queue = MakeWorker({}, {}, std::chrono::seconds(1), {}, name);
  queue->Start();
  // A failed expectation does not end the function; the queue is returned either way.
  EXPECT_TRUE(Flush(*queue));
  return queue;
}

// Gives an empty string when the log file does not exist.
std::string QueueTestBase::ReadLog(const std::string& loggerName) const {
  std::ifstream in(dir_.path() / "Logs" / (loggerName + ".log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace lumaro::test
