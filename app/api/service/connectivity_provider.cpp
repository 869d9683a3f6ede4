#include "app/api/service/connectivity_provider.h"

namespace api {

ConnectivityProvider::ConnectivityProvider(std::shared_ptr<ConnectivityMonitor> monitor)
    : monitor_(std::move(monitor)) {
  subscription_ = monitor_->subscribe([this](bool) { checkInternetConnectivity(); });
}

int ConnectivityProvider::addListener(std::function<void()> listener) {
  listeners_[nextId_] = std::move(listener);
  return nextId_++;
}

void ConnectivityProvider::removeListener(int id) { listeners_.erase(id); }

void ConnectivityProvider::checkInternetConnectivity() {
  const auto copy = listeners_;
  for (const auto& [id, listener] : copy)
    if (listeners_.contains(id)) listener();
}

}  // namespace api
