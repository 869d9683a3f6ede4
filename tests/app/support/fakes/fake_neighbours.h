#pragma once

// Fakes of the neighbour contracts that the UI kit reads: the device session, the
// experimental switches, the tracking settings and the REST facade. Each one holds
// plain fields that a test sets and emits what the test tells it to.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/api/service/base_api_service.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/experimental/experimental_bloc.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/support/fakes/failing_api_service.h"

namespace lumaro::test {

// The calls that fakes record, in order, shared by the fakes of one test ("profileView",
// "getCourses", ...).
using CallLog = std::vector<std::string>;

// Records calls in the shared log; steps complete at once unless told to fail.
class LoggingFake {
 public:
  explicit LoggingFake(CallLog* log) : log_(log) {}
  std::map<std::string, QString> failing;

 protected:
  void record(const std::string& call) {
    if (log_) log_->push_back(call);
  }
  void step(const std::string& call, const AsyncDone& done) {
    record(call);
    if (auto it = failing.find(call); it != failing.end()) return complete(done, std::unexpected(it->second));
    complete(done);
  }

 private:
  CallLog* log_;
};

// A session as the main screen reads it: its backend record, no library handle.
class FakeSession final : public Session {
 public:
  explicit FakeSession(std::optional<api::DbSession> record) { dbSession = std::move(record); }
};

// A client handle that fails as the library's does once destroyed.
class FakeClient final : public Client, public LoggingFake {
 public:
  explicit FakeClient(CallLog* log) : LoggingFake(log) {}
  void disconnect() override {
    record("disconnect");
    if (!handle) throw std::runtime_error("disconnect Empty handle");
  }
  void destroy() override {
    record("destroy");
    if (!handle) throw std::runtime_error("client destroy Empty handle");
    handle = false;
    if (onDestroy) onDestroy();
  }
  bool hasHandle() const override { return handle; }
  bool handle = true;
  std::function<void()> onDestroy;
};

class FakeDeviceScreenBloc final : public DeviceScreenBloc, public LoggingFake {
 public:
  explicit FakeDeviceScreenBloc(CallLog* log = nullptr)
      : DeviceScreenBloc(makeDeviceState<LoadingDeviceScreenState>()), LoggingFake(log), fakeClient(log) {}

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
  bool hasDevice() const override { return device; }
  const Session* session() const override { return currentSession.get(); }
  double concentrationBaseline() const override { return concentration; }
  double relaxBaseline() const override { return relax; }
  Client& client() override { return fakeClient; }
  void setAccessToken(const std::optional<QString>& token) override {
    record("setAccessToken");
    handedToken = token;
  }
  void initPlayerMediaSources(AsyncDone done) override {
    if (!holdMediaSources) return step("initPlayerMediaSources", done);
    // As a player that never reports its source: the completion is kept and never called.
    record("initPlayerMediaSources");
    heldMediaSources.push_back(std::move(done));
  }
  void getTodayFatigueStatisticsSlots(AsyncDone done) override { step("getTodayFatigueStatisticsSlots", done); }
  void setTrackingSettings(TrackingsBufferCapacity capacity, double comparatorY) override {
    record("setTrackingSettings");
    trackingCapacity = capacity;
    trackingComparator = comparatorY;
  }
  void deleteDevices(AsyncDone done) override { step("deleteDevices", done); }
  void stopMonitoring() override { record("stopMonitoring"); }
  void clearEmotions() override { record("clearEmotions"); }
  void clearTrackingsBuffers() override { record("clearTrackingsBuffers"); }
  // The screens' operations: recorded in order (with the device id of a lock), each step
  // completing at once unless told to fail.
  void onClickedRequestDevices(bool search, const std::optional<QString>& deviceId, AsyncDone done) override {
    requestedDevices.emplace_back(search, deviceId);
    step("onClickedRequestDevices", done);
  }
  void resetDevice(AsyncDone done) override { step("resetDevice", done); }
  void disconnectDevice(AsyncDone done) override { step("disconnectDevice", done); }
  std::optional<DeviceInfo> connectedDeviceInfo() const override { return deviceInfo; }
  std::optional<QString> firmware;
  void startSessionAndNFB(AsyncDone done) override { step("startSessionAndNFB", done); }
  void stopBaselineMeasure() override { record("stopBaselineMeasure"); }
  bool onCheckCalibrator() const override { return calibratorReady; }
  bool startQuickCalibration() override {
    record("startQuickCalibration");
    return hasCalibrator;
  }
  std::shared_ptr<AudioPlayer> sessionAudioPlayer() const override { return player; }
  void resetAccumulatedFatigue() override {
    record("resetAccumulatedFatigue");
    ++fatigueResets;
  }
  void updateAcFatigueState(AcFatigueState state) override {
    record("updateAcFatigueState");
    fatigueStates.push_back(state);
  }
  double getTypeTrackingValue(TypeTracking type) const override {
    const auto it = trackingValues.find(type);
    return it == trackingValues.end() ? 0 : it->second;
  }

  // The holder's own values: read through the contract, set up by the test's setters.
  const std::vector<DeviceInfo>& devices() const override { return values_.devices; }
  const std::vector<bool>& electrodeContacts() const override { return values_.electrodeContacts; }
  int connectionState() const override { return values_.connectionState; }
  QString sdkVersion() const override { return values_.sdkVersion; }
  std::optional<QString> firmwareVersion() const override { return firmware; }
  QString appVersion() const override { return values_.appVersion; }
  bool isCalibrationFailed() const override { return values_.isCalibrationFailed; }
  FailReason failReason() const override { return values_.failReason; }
  double iaf() const override { return values_.iaf; }
  double iapf() const override { return values_.iapf; }
  double individualNormalizedPower() const override { return values_.individualNormalizedPower; }
  double fatigueBaseline() const override { return values_.fatigueBaseline; }
  double gravityBaseline() const override { return values_.gravityBaseline; }
  bool eegLow() const override { return values_.eegLow; }
  double focusValue() const override { return values_.focusValue; }
  double calmnessValue() const override { return values_.calmnessValue; }
  double tensionValue() const override { return values_.tensionValue; }
  double angerValue() const override { return values_.angerValue; }
  double selfControlValue() const override { return values_.selfControlValue; }
  int heartRate() const override { return values_.heartRate; }
  const app::LimitedList<double>& concentrationTrackings() const override { return values_.concentrationTrackings; }
  const app::LimitedList<double>& gravityTrackings() const override { return values_.gravityTrackings; }
  const app::LimitedList<double>& relaxationTrackings() const override { return values_.relaxationTrackings; }
  const app::LimitedList<double>& fatigueTrackings() const override { return values_.fatigueTrackings; }
  double acFatigueComparatorY() const override { return values_.acFatigueComparatorY; }
  const std::vector<double>& fatigueBeforeScores() const override { return values_.fatigueBeforeScores; }
  const std::vector<double>& fatigueAfterScores() const override { return values_.fatigueAfterScores; }
  double acFatigueValue() const override { return values_.acFatigueValue; }
  double concentrationMedian() const override { return values_.concentrationMedian; }
  const std::vector<api::AcFatigueSlotData>& fatigueSlots() const override { return values_.fatigueSlots; }

  void setConnectionState(int state) { values_.connectionState = state; }
  void setAppVersion(QString version) { values_.appVersion = std::move(version); }
  void setSdkVersion(QString version) { values_.sdkVersion = std::move(version); }
  // As when the backend took the update that closed a session's record.
  void closeSessionRecord() { notifySessionRecordClosed(); }
  void setIndexes(double iaf, double iapf) {
    values_.iaf = iaf;
    values_.iapf = iapf;
  }
  void setBaselines(double fatigue, double gravity) {
    values_.fatigueBaseline = fatigue;
    values_.gravityBaseline = gravity;
  }
  void setHeartRate(int rate) { values_.heartRate = rate; }
  void setFatigueBeforeScores(std::vector<double> scores) { values_.fatigueBeforeScores = std::move(scores); }
  void setFatigueAfterScores(std::vector<double> scores) { values_.fatigueAfterScores = std::move(scores); }
  void setConcentrationMedian(double value) { values_.concentrationMedian = value; }
  void setFatigueSlots(std::vector<api::AcFatigueSlotData> list) { values_.fatigueSlots = std::move(list); }
  void setElectrodeContacts(std::vector<bool> contacts) { values_.electrodeContacts = std::move(contacts); }

  // Emits a state of type `State` carrying the current resistances and battery level.
  template <typename State>
  void report(std::optional<std::vector<bool>> contactFlags = std::nullopt) {
    auto state = makeDeviceState<State>();
    state->resistances = resistanceList;
    state->batteryLevel = battery;
    state->contactFlags = std::move(contactFlags);
    emitState(std::move(state));
  }

  void emitForTest(DeviceScreenStatePtr state) { emitState(std::move(state)); }
  // Tells the readings' listeners that `changed` moved; the samples are set beforehand
  // through readingsForTest().
  void notifyReadingsForTest(ReadingSet changed) { notifyReadings(changed); }
  DeviceReadings& readingsForTest() { return readings_; }
  // A chart window, as the holder would fill or replace it.
  ChartWindow& window(TimeFrame frame) { return chartWindows_[frame]; }
  // As the fatigue watch does when it has (or has not) measured a median.
  bool isConcentrationMedianMeasured() const override { return medianMeasured_; }
  void setConcentrationMedianMeasured(bool measured) { medianMeasured_ = measured; }

  int battery = 0;
  std::vector<Resistance> resistanceList;
  std::optional<DeviceModel> model;
  bool connected = false;
  bool monitoring = false;
  int tab = 0;
  double fatigue = 0;
  std::optional<app::Instant> workStart;
  bool device = false;
  std::shared_ptr<Session> currentSession;
  double concentration = 0;
  double relax = 0;
  std::optional<QString> handedToken;
  double trackingComparator = 0;
  std::optional<TrackingsBufferCapacity> trackingCapacity;
  // Client starts that reached the holder (past its guard); when `holdStart` is set the
  // start waits until finishStart() is called.
  int clientStarts = 0;
  // The access token of each of those starts (empty: started before a sign-in).
  std::vector<QString> startTokens;
  bool holdStart = false;
  bool holdMediaSources = false;
  std::vector<AsyncDone> heldMediaSources;
  // What the screens' operations were asked and what they answer.
  std::vector<std::pair<bool, std::optional<QString>>> requestedDevices;
  std::optional<DeviceInfo> deviceInfo;
  bool calibratorReady = false;
  bool hasCalibrator = false;
  std::shared_ptr<AudioPlayer> player;
  int fatigueResets = 0;
  std::vector<AcFatigueState> fatigueStates;
  std::map<TypeTracking, double> trackingValues;
  FakeClient fakeClient;

  void finishStart() {
    if (auto done = std::exchange(pendingStart_, {})) done({});
  }

 protected:
  void startClient(const QString& token, AsyncDone done) override {
    record("initClientHandlersAndConnection");
    ++clientStarts;
    startTokens.push_back(token);
    if (holdStart)
      pendingStart_ = std::move(done);
    else
      complete(done);
  }

 private:
  struct Values {
    std::vector<DeviceInfo> devices;
    std::vector<bool> electrodeContacts;
    int connectionState = 99;
    QString sdkVersion;
    QString appVersion;
    bool isCalibrationFailed = false;
    FailReason failReason = FailReason::TooManyArtifacts;
    double iaf = 0;
    double iapf = 0;
    double individualNormalizedPower = 0;
    double fatigueBaseline = 0;
    double gravityBaseline = 0;
    bool eegLow = false;
    double focusValue = 0;
    double calmnessValue = 0;
    double tensionValue = 0;
    double angerValue = 0;
    double selfControlValue = 0;
    int heartRate = 0;
    app::LimitedList<double> concentrationTrackings{50};
    app::LimitedList<double> gravityTrackings{50};
    app::LimitedList<double> relaxationTrackings{50};
    app::LimitedList<double> fatigueTrackings{50};
    double acFatigueComparatorY = 3.0;
    std::vector<double> fatigueBeforeScores;
    std::vector<double> fatigueAfterScores;
    double acFatigueValue = 0;
    double concentrationMedian = 0;
    std::vector<api::AcFatigueSlotData> fatigueSlots;
  };
  Values values_;
  bool medianMeasured_ = false;
  AsyncDone pendingStart_;
};

class FakeExperimentalBloc final : public ExperimentalBloc {
 public:
  void getExperimentalSetting() override { emitState(stored); }
  void set(ExperimentalState next) { emitState(next); }
  ExperimentalState stored{ExperimentalState::Kind::data};
};

class FakeTrackingSettingsCubit final : public TrackingSettingsCubit, public LoggingFake {
 public:
  explicit FakeTrackingSettingsCubit(CallLog* log = nullptr) : LoggingFake(log) {}
  void set(TrackingSettingsState next) { emitState(next); }
  void getUserTrakingSettings(const QString& email, AsyncDone done) override {
    emails.push_back(email);
    step("getUserTrakingSettings", done);
  }
  std::vector<QString> emails;
};

// The kit uses the network state and the documents, the device session the session
// updates, the productivity holder the work-rest operations; every other operation fails.
class FakeApiService final : public FailingApiService {
 public:
  bool isOffline() const override { return offline; }
  int addNetworkListener(NetworkListener listener) override {
    listeners[nextId] = std::move(listener);
    return nextId++;
  }
  void stopNetworkListener(int listenerId) override { listeners.erase(listenerId); }
  // Answers at once with `documents`; records each request.
  void getDocuments(const DocumentsRequest& request, std::function<void(DocumentsResult)> done) override {
    requests.push_back(request.countryUuid);
    done(documents);
  }

  // Records the session reports; like every other operation, it fails at once.
  void updateSession(const api::DbSession& session, api::ApiCallback<api::DefaultResponse> done) override {
    updatedSessions.push_back(session);
    done(unavailable());
  }

  void setOffline(bool value) {
    offline = value;
    auto copy = listeners;
    for (auto& [id, listener] : copy) listener();
  }

  // The work-rest operations answer at once from the fields below (none: the call fails
  // as an unreachable backend) and record every request.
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
  DocumentsResult documents = DocumentsResponse{};
  std::vector<QString> requests;
  std::vector<api::DbSession> updatedSessions;
};

}  // namespace lumaro::test

#include <QSettings>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/di/get_it.h"

namespace lumaro::test {

// The REST facade that the container hands out in tests: one shared fake, registered
// with getIt the first time it is asked for. Tests reset its fields as they need.
inline std::shared_ptr<FakeApiService> containerApiService() {
  static const auto fake = std::make_shared<FakeApiService>();
  if (!getIt.isRegistered<BaseApiService>()) getIt.registerFactory<BaseApiService>([] { return fake; });
  return fake;
}

// What the real main screen reads of a user who is signed out: a token service over
// `preferences` with its secrets in memory (unless one is registered) and the container's
// REST facade, which is returned.
inline std::shared_ptr<FakeApiService> registerSignedOutServices(std::shared_ptr<QSettings> preferences) {
  if (!getIt.isRegistered<api::TokenService>()) {
    auto storage =
        std::make_shared<api::LocalStorageService>(std::move(preferences), std::make_shared<api::MemorySecretStore>());
    getIt.registerLazySingleton<api::TokenService>([storage] {
      return std::make_shared<api::TokenService>(storage, OfflineRepositories{},
                                                 [] { return getIt.get<BaseApiService>(); });
    });
  }
  return containerApiService();
}

}  // namespace lumaro::test
