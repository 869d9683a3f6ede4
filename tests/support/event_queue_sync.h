#pragma once

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "Include/Core/event_bus.h"

// Ways for tests to wait for event queues and the event bus without sleeping:
// each posts a marker behind the work already handed over and waits until it ran.
namespace lumaro::test {

inline constexpr std::chrono::seconds kQueueWaitLimit{10};

// Waits until every job due by now on the worker queue has run.
::testing::AssertionResult Flush(kestrel::event::Queue& queue);

// Waits until the worker queue registered for `threadId` has run everything the
// bus handed it before now (events published earlier from this thread included).
::testing::AssertionResult FlushThroughBus(kestrel::event::Bus& bus, kestrel::event::ThreadId threadId);

// On the pending queue's own thread: runs it until `done` holds.
::testing::AssertionResult RunPendingUntil(kestrel::event::Queue& pending, const std::function<bool()>& done);

// On the pending queue's own thread: runs it until everything the bus handed it
// before now (events published earlier from this thread included) has run.
::testing::AssertionResult DrainThroughBus(kestrel::event::Bus& bus, kestrel::event::Queue& pending);

}  // namespace lumaro::test
