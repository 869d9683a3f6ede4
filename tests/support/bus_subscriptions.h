#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace lumaro::test {

// Ends a recorder's subscriptions to the device layer's buses. The buses keep
// only weak references, but a notification already under way holds a strong
// one and can still call into the recorder: this drops the recorder's own
// references and returns once no worker is inside any of its functions.
template <class... F>
void dropSubscriptions(std::shared_ptr<F>&... functions) {
  std::vector<std::weak_ptr<void>> inFlight{functions...};
  (functions.reset(), ...);
  for (const auto& function : inFlight) {
    while (!function.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace lumaro::test
