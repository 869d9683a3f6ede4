#include "support/in_process_server.h"

#include <chrono>

#include "Source/Session/server.h"
#include "support/event_queue_sync.h"

namespace lumaro::test {

::testing::AssertionResult SettleServer(kestrel::session::Server& server) {
  if (const auto& queue = server.GetServerQueue()) {
    if (auto flushed = Flush(*queue); !flushed) {
      return flushed;
    }
  }
  server.GetBus().GetPendingQueue()->WaitForPending(std::chrono::milliseconds(2));
  return ::testing::AssertionSuccess();
}

}  // namespace lumaro::test
