#pragma once

#include <chrono>

namespace lumaro::test {

class ManualScheduler;

// Delivers the main thread's queued work until none is left: queued calls (zero-delay
// single shots among them), deferred deletions and due timers, however long a chain of
// them each one posts. Real time plays no part, so a loaded machine ends in the same
// state as an idle one. Stops after `maxPasses` passes that each delivered something
// (a repeating zero-delay timer never runs dry); true when it ran dry.
bool drainEvents(int maxPasses = 1000);

// Lets routes, transitions and the timers they start settle on the manual clock: `rounds`
// times, runs the queued events, moves `scheduler` on by `step` and delivers the queued
// calls and deferred deletions that the step posted.
void settle(ManualScheduler& scheduler, std::chrono::milliseconds step = std::chrono::seconds(1), int rounds = 3);

}  // namespace lumaro::test
