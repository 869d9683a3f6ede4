/*
 * Asks the kernel for the calling thread's id once, then caches it.
 */
#include "Include/Core/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace kestrel::event {

ThreadId CurrentThreadId() {
  thread_local const ThreadId id = static_cast<ThreadId>(::syscall(SYS_gettid));
  return id;
}

}  // namespace kestrel::event
