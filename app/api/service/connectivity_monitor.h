#pragma once

// Whether the machine has a network connection, and its changes. Reports are delivered
// on the UI thread; a report equal to the previous one is dropped.

#include <QObject>

#include <functional>
#include <map>
#include <memory>

#include "app/core/listener_list.h"
#include "app/utils/connectivity.h"

namespace api {

class ConnectivityMonitor {
 public:
  virtual ~ConnectivityMonitor() = default;
  bool isConnected() const { return connected_; }
  // Calls `listener` with each changed "connected" flag reported after this call.
  [[nodiscard]] Subscription subscribe(std::function<void(bool)> listener);

 protected:
  explicit ConnectivityMonitor(bool connected) : connected_(connected) {}
  // Records a report; listeners hear of it only when it changes the flag.
  void report(bool connected);

 private:
  bool connected_;
  ListenerList<bool> listeners_;
};

// The product's monitor: Qt's network information when a back end of it loads (its
// reachability), else `connectivity` polled every `pollInterval` on the app scheduler.
class SystemConnectivityMonitor final : public QObject, public ConnectivityMonitor {
 public:
  enum class Source { networkInformationFirst, pollingOnly };
  explicit SystemConnectivityMonitor(const app::Connectivity& connectivity = app::defaultConnectivity(),
                                     Source source = Source::networkInformationFirst,
                                     std::chrono::milliseconds pollInterval = std::chrono::seconds(5));

 private:
  Subscription poll_;
};

}  // namespace api
