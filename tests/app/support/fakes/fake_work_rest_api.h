/*
 * Lets a test script the backend's work-rest answers and its network state. Each of the three
 * requests is recorded first and then answered through its callback before the call returns, so a
 * refused request still appears in the record. The offline flag does not influence those answers:
 * a test that wants failures while offline must also leave the answer fields empty or clear
 * acceptCycles.
 */
#pragma once

// The work-rest operations of the REST facade, answered at once from fields a test sets
// (none: the call fails as an unreachable backend); every request is recorded. The
// network flag and its listeners follow setOffline.

#include <map>
#include <optional>
#include <vector>

#include "app/support/fakes/failing_api_service.h"

namespace lumaro::test {

class FakeWorkRestApi final : public FailingApiService {
 public:
  bool isOffline() const override { return offline; }
  int addNetworkListener(NetworkListener listener) override {
    listeners[nextId] = std::move(listener);
    // The id returned is the key just used, starting at 1; the increment prepares the next one.
    return nextId++;
  }
  void stopNetworkListener(int listenerId) override { listeners.erase(listenerId); }
  void setOffline(bool value) {
    offline = value;
    // Iterating over a copy lets a listener add or remove listeners while it runs. One removed
    // during the round is still called in that round.
    auto copy = listeners;
    for (auto& [id, listener] : copy) listener();
  }

  void getWorkRestCyclesStats(const api::WorkRestCycleStatsRequest& request,
                              api::ApiCallback<api::WorkRestCycleStatsResponse> done) override {
    statsRequests.push_back(request);
    if (!stats) return done(unavailable());
    done(api::WorkRestCycleStatsResponse{*stats});
  }
  void getWorkRestCyclesOffline(const api::WorkRestCycleStatsOfflineRequest& request,
                                api::ApiCallback<api::WorkRestCycleOfflineAvailabilityResponse> done) override {
    offlineRequests.push_back(request);
    if (!offlineAvailability) return done(unavailable());
    done(api::WorkRestCycleOfflineAvailabilityResponse{*offlineAvailability});
  }
  void addWorkRestCycle(const api::WorkRestCycleAddRequest& request,
                        api::ApiCallback<api::DefaultResponse> done) override {
    cycles.push_back(request);
    if (!acceptCycles) return done(unavailable());
    done(api::DefaultResponse{});
  }

  std::optional<api::WorkRestCycleStatsData> stats;
  std::optional<api::WorkRestCycleOfflineAvailabilityData> offlineAvailability;
  bool acceptCycles = true;
  std::vector<api::WorkRestCycleStatsRequest> statsRequests;
  std::vector<api::WorkRestCycleStatsOfflineRequest> offlineRequests;
  std::vector<api::WorkRestCycleAddRequest> cycles;
  bool offline = false;
  std::map<int, NetworkListener> listeners;
  int nextId = 1;
};

}  // namespace lumaro::test
