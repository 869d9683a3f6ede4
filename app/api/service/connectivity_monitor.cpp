/*
 * Keeps one connected flag and tells subscribers when it flips. The system monitor feeds it from
 * one of two sources chosen at construction, Qt's reachability signal or a repeated probe, and
 * both go through report(), which drops repeats. The flag starts as true and the first real state
 * is reported inside the constructor, before anyone can subscribe, so a new subscriber reads
 * isConnected() for the starting state.
 */
#include "app/api/service/connectivity_monitor.h"

#include <QNetworkInformation>

#include "app/utils/connectivity.h"
#include "app/utils/scheduler.h"

namespace api {

Subscription ConnectivityMonitor::subscribe(std::function<void(bool)> listener) {
  return listeners_.add(std::move(listener));
}

void ConnectivityMonitor::report(bool connected) {
  if (connected == connected_) return;
  // Stored before the listeners run, so one that reads isConnected() sees the new value.
  connected_ = connected;
  listeners_.notify("ConnectivityMonitor", connected);
}

namespace {

// Disconnected is the state that gives false; Unknown counts as connected, so a back end that
// cannot tell does not put the app offline.
bool reachable(QNetworkInformation::Reachability reachability) {
  return reachability == QNetworkInformation::Reachability::Online ||
         reachability == QNetworkInformation::Reachability::Site ||
         reachability == QNetworkInformation::Reachability::Local ||
         reachability == QNetworkInformation::Reachability::Unknown;
}

// An instance that already exists is reused; otherwise a back end with the Reachability feature
// has to load.
bool loadNetworkInformation() {
  return QNetworkInformation::instance() != nullptr ||
         QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
}

}  // namespace

SystemConnectivityMonitor::SystemConnectivityMonitor(const app::Connectivity& connectivity, Source source,
                                                     std::chrono::milliseconds pollInterval)
    : ConnectivityMonitor(true) {
  if (source == Source::networkInformationFirst && loadNetworkInformation()) {
    auto* info = QNetworkInformation::instance();
    report(reachable(info->reachability()));
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability value) { report(reachable(value)); });
    return;
  }
  report(app::isInternetConnectionAvailable(connectivity));
  // The lambda keeps a reference to `connectivity`, which must outlive the polling.
  poll_ = appScheduler().callEvery(pollInterval,
                                   [this, &connectivity] { report(app::isInternetConnectionAvailable(connectivity)); });
}

}  // namespace api
