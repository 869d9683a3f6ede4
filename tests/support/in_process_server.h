#pragma once

#include <gtest/gtest.h>

namespace kestrel::session {
class Server;
}

namespace lumaro::test {

// One step of a server running in this process on a manual clock: runs the
// jobs due on its queue and on its running sessions' queues, then waits (at
// most 2 ms) for work its bus hands to the calling thread's pending queue.
::testing::AssertionResult SettleServer(kestrel::session::Server& server);

}  // namespace lumaro::test
