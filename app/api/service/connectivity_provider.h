#pragma once

// The change notifier behind ApiService's network listeners: it calls every listener on
// each connectivity change; the listeners read the state from their ApiService.

#include <functional>
#include <map>
#include <memory>

#include "app/api/service/connectivity_monitor.h"
#include "app/core/listener_list.h"

namespace api {

class ConnectivityProvider {
 public:
  explicit ConnectivityProvider(std::shared_ptr<ConnectivityMonitor> monitor);
  ConnectivityProvider(const ConnectivityProvider&) = delete;
  ConnectivityProvider& operator=(const ConnectivityProvider&) = delete;

  int addListener(std::function<void()> listener);
  void removeListener(int id);

 private:
  void checkInternetConnectivity();

  std::shared_ptr<ConnectivityMonitor> monitor_;
  ListenerList<> listeners_;
  std::map<int, Subscription> registrations_;
  int nextId_ = 1;
  Subscription subscription_;
};

}  // namespace api
