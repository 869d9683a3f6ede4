#pragma once

// In-memory offline-store repositories and a connectivity monitor that tests switch.

#include <memory>
#include <stdexcept>
#include <vector>

#include "app/api/service/connectivity_monitor.h"
#include "app/objectbox/local_repositories.h"
#include "app/stand_ins/memory_repositories.h"

namespace lumaro::test {

using ::InMemoryNfbRepository;
using ::InMemoryOtherRequestRepository;
using ::InMemoryRows;
using ::InMemorySessionRepository;
using ::InMemoryStateRepository;

class FakeConnectivityMonitor final : public api::ConnectivityMonitor {
 public:
  explicit FakeConnectivityMonitor(bool connected = true) : ConnectivityMonitor(connected) {}
  void set(bool connected) { report(connected); }
};

}  // namespace lumaro::test
