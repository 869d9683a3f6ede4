#pragma once

#include <cstdint>

namespace kestrel::event {

// The operating system's id of a thread; never 0 for a running thread. Event
// queues and the event bus key their tables by it.
using ThreadId = std::uint32_t;

// The id of the calling thread.
ThreadId CurrentThreadId();

}  // namespace kestrel::event
