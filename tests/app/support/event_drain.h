#pragma once

// Delivers the main thread's queued work until none is left: queued calls (zero-delay
// single shots among them), deferred deletions and due timers, however long a chain of
// them each one posts. Real time plays no part, so a loaded machine ends in the same
// state as an idle one. Stops after `maxPasses` passes that each delivered something
// (a repeating zero-delay timer never runs dry); true when it ran dry.

namespace lumaro::test {

bool drainEvents(int maxPasses = 1000);

}  // namespace lumaro::test
