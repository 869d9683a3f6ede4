#include "support/in_process_server.h"

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "Source/Session/server.h"
#include "Source/Session/server_session.h"
#include "support/event_queue_sync.h"

namespace lumaro::test {
namespace {

using QueueList = std::vector<std::shared_ptr<kestrel::event::Queue>>;

// Runs the jobs due on the server's queue and, on that queue (which owns the
// sessions), lists the running sessions' queues.
::testing::AssertionResult FlushServerQueue(kestrel::session::Server& server, QueueList& sessions) {
  const auto& queue = server.GetServerQueue();
  if (!queue) return ::testing::AssertionSuccess();
  auto listed = std::make_shared<QueueList>();
  auto marker = std::make_shared<std::promise<void>>();
  auto ran = marker->get_future();
  queue->Post([&server, listed, marker] {
    for (const auto& [id, session] : server.GetSessions()) {
      if (session && session->GetQueue()) listed->push_back(session->GetQueue());
    }
    marker->set_value();
  });
  if (ran.wait_for(kQueueWaitLimit) != std::future_status::ready) {
    return ::testing::AssertionFailure() << "SettleServer: the server's queue did not run the marker in time";
  }
  sessions = *listed;
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult SettleServer(kestrel::session::Server& server) {
  QueueList sessions;
  if (auto flushed = FlushServerQueue(server, sessions); !flushed) {
    return flushed;
  }
  // A session's queue runs on its own thread: the clock must not run ahead of
  // what it has due (its ticks send the heartbeats the client judges the link
  // by). A queue that stops meanwhile drops the marker, which counts as run.
  for (const auto& queue : sessions) {
    auto marker = std::make_shared<std::promise<void>>();
    auto ran = marker->get_future();
    queue->Post([marker] { marker->set_value(); });
    marker.reset();
    if (ran.wait_for(kQueueWaitLimit) != std::future_status::ready) {
      return ::testing::AssertionFailure() << "SettleServer: a session's queue did not run the marker in time";
    }
  }
  server.GetBus().GetPendingQueue()->WaitForPending(std::chrono::milliseconds(2));
  return ::testing::AssertionSuccess();
}

}  // namespace lumaro::test
