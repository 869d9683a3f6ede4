#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <thread>

namespace TsDevice::Utility {

// Starts `work` once on a new thread that is detached at once; the returned
// future becomes ready when `work` returns (an exception it throws is stored
// there). Throws the standard system error when no thread can be made.
//
// Stop convention of an owner: clear its running flag, wake the worker, wait on
// the future with its time-out. The worker may outlive that wait, so `work`
// captures shared ownership of everything it touches, never the owner itself.
std::future<void> startDetachedWorker(std::function<void()> work);

// As above; `thread` receives the worker's id before the call returns, so an
// owner whose teardown may run on the worker itself (its last reference dropped
// there) can tell and must not wait for the worker from it.
std::future<void> startDetachedWorker(std::function<void()> work, std::thread::id& thread);

// How many detached workers have not yet returned and released what they
// captured. Tests wait for none before they tear down what the workers log through.
std::size_t runningDetachedWorkers();

}  // namespace TsDevice::Utility
