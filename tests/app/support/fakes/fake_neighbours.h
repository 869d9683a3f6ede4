#pragma once

// Fakes of the neighbour contracts that the UI kit reads: the device session, the
// experimental switches, the tracking settings and the REST facade. Each one holds
// plain fields that a test sets and emits what the test tells it to.

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/api/service/base_api_service.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/support/fakes/failing_api_service.h"

namespace lumaro::test {

class FakeDeviceScreenBloc final : public DeviceScreenBloc {
 public:
  FakeDeviceScreenBloc() : DeviceScreenBloc(std::make_shared<LoadingDeviceScreenState>()) {}

  int batteryLevel() const override { return battery; }
  const std::vector<Resistance>& resistances() const override { return resistanceList; }
  std::optional<DeviceModel> deviceModel() const override { return model; }
  bool isDeviceConnected() const override { return connected; }
  bool onCheckConnectDevice() const override { return connected; }
  bool isMonitoring() const override { return monitoring; }
  int currentTab() const override { return tab; }
  void changeTab(int index) override { tab = index; }
  double accumulatedFatigue() const override { return fatigue; }
  std::optional<app::Instant> workStartTime() const override { return workStart; }

  // Emits a state of type `State` carrying the current resistances and battery level.
  template <typename State>
  void report(std::optional<std::vector<bool>> contactFlags = std::nullopt) {
    auto state = std::make_shared<State>();
    state->resistances = resistanceList;
    state->batteryLevel = battery;
    state->contactFlags = std::move(contactFlags);
    emitState(std::move(state));
  }

  int battery = 0;
  std::vector<Resistance> resistanceList;
  std::optional<DeviceModel> model;
  bool connected = false;
  bool monitoring = false;
  int tab = 0;
  double fatigue = 0;
  std::optional<app::Instant> workStart;
};

class FakeExperimentalBloc final : public ExperimentalBloc {
 public:
  void getExperimentalSetting() override { emitState(stored); }
  void set(ExperimentalState next) { emitState(next); }
  ExperimentalState stored{ExperimentalState::Kind::data};
};

class FakeTrackingSettingsCubit final : public TrackingSettingsCubit {
 public:
  void set(TrackingSettingsState next) { emitState(next); }
};

// The kit uses the network state and the documents, the device session the session
// updates; every other operation fails.
class FakeApiService final : public FailingApiService {
 public:
  bool isOffline() const override { return offline; }
  int addNetworkListener(NetworkListener listener) override {
    listeners[nextId] = std::move(listener);
    return nextId++;
  }
  void stopNetworkListener(int listenerId) override { listeners.erase(listenerId); }
  // Answers at once with `documents`; records each request.
  void getDocuments(const DocumentsRequest& request,
                    std::function<void(DocumentsResult)> done) override {
    requests.push_back(request.countryUuid);
    done(documents);
  }

  // Records each update and answers with a failure.
  void updateSession(const api::DbSession& session, api::ApiCallback<api::DefaultResponse> done) override {
    sessionUpdates.push_back(session);
    done(unavailable());
  }

  void setOffline(bool value) {
    offline = value;
    auto copy = listeners;
    for (auto& [id, listener] : copy) listener();
  }

  bool offline = false;
  std::map<int, NetworkListener> listeners;
  int nextId = 1;
  DocumentsResult documents = DocumentsResponse{};
  std::vector<QString> requests;
  std::vector<api::DbSession> sessionUpdates;
};

}  // namespace lumaro::test

#include "app/di/get_it.h"

namespace lumaro::test {

// The REST facade that the container hands out in tests: one shared fake, registered
// with getIt the first time it is asked for. Tests reset its fields as they need.
inline std::shared_ptr<FakeApiService> containerApiService() {
  static const auto fake = [] {
    auto made = std::make_shared<FakeApiService>();
    if (!getIt.isRegistered<BaseApiService>())
      getIt.registerFactory<BaseApiService>([made] { return made; });
    return made;
  }();
  return fake;
}

}  // namespace lumaro::test
