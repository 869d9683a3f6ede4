/*
 * Turns the monitor's flag changes into calls without an argument, and gives callers int ids in
 * place of Subscriptions.
 */
#include "app/api/service/connectivity_provider.h"

namespace api {

ConnectivityProvider::ConnectivityProvider(std::shared_ptr<ConnectivityMonitor> monitor)
    : monitor_(std::move(monitor)) {
  subscription_ = monitor_->subscribe([this](bool) { checkInternetConnectivity(); });
}

int ConnectivityProvider::addListener(std::function<void()> listener) {
  // Ids count up from 1 and are not reused after a removal; removing an unknown id does nothing.
  registrations_.emplace(nextId_, listeners_.add(std::move(listener)));
  return nextId_++;
}

void ConnectivityProvider::removeListener(int id) { registrations_.erase(id); }

void ConnectivityProvider::checkInternetConnectivity() { listeners_.notify("ConnectivityProvider"); }

}  // namespace api
