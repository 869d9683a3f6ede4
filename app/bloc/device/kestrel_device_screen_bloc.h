#pragma once

// The device session over the device library: it owns the library client and every
// wrapper made from it, pumps the library when it has something (and on a slow timer
// for the heartbeats), searches, locks and connects a
// headset, runs its session with the individual calibration and turns the library's
// notifications into the values and states of DeviceScreenBloc. The values and the rules
// that move them are in collaborators it owns (DeviceReports, CalibrationResults,
// LiveSeries, SessionUploads, ChartWindows); the holder feeds them, then emits and sends.
// They hold no timer and no callback, so they cannot outlive what they serve.
// DeviceConnection holds the locator, the locked device and the search's and the lock's
// timers, SessionStart the session, its processors and the calibration watch; the holder
// owns both by value and gives them handlers that capture only the holder, so nothing
// they call back outlives the holder.
//
// UI thread only. Every library notification arrives inside the pump's `update`, so no
// two handlers run at once; timers come from appScheduler(), times of day from
// app::wallClockNow(). Closing the holder cancels every timer it started.

#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/charts/chart_screen_bloc.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/calibration_results.h"
#include "app/bloc/device/client.h"
#include "app/bloc/device/device.h"
#include "app/bloc/device/device_connection.h"
#include "app/bloc/device/device_reports.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/device/emotions_cardio.h"
#include "app/bloc/device/live_series.h"
#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/device/nfb_metrics.h"
#include "app/bloc/device/session.h"
#include "app/bloc/device/session_start.h"
#include "app/bloc/device/session_uploads.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/models/tracking/type_tracking.h"
#include "app/utils/audio_player.h"

class BaseApiService;
namespace api {
class TokenService;
}
// The tray icon of the session (made by the tray operations).
class SystemTray;

// What the product and the tests choose when they make the holder.
struct DeviceScreenBlocSettings {
  // The device type the locator searches for: OrvaneAny in the product, SinWave on the
  // road test's sine-wave device.
  BciDeviceType deviceType = BciDeviceType::OrvaneAny;
  // Makes the session's audio player (at construction and after a device loss).
  std::function<std::shared_ptr<AudioPlayer>()> makeAudioPlayer;
  // The backend client and the token store. Without the client nothing is uploaded;
  // without the store the library's token is not refreshed.
  std::shared_ptr<BaseApiService> apiService;
  std::shared_ptr<api::TokenService> tokenService;
  // Whether the disk of the device library's recordings is full; by default, less than
  // 64 MiB free in the library's data folder. Asked when the library stops a recording.
  std::function<bool()> recordingDiskFull;
};

class KestrelDeviceScreenBloc : public DeviceScreenBloc {
 public:
  // Sets every field to its initial value and makes the library client. A library that
  // cannot be opened is logged; the holder then keeps a client without a handle, so the
  // application still starts and every device operation only logs.
  KestrelDeviceScreenBloc(std::shared_ptr<ChartScreenBloc> chartScreenBloc,
                          std::shared_ptr<CourseScreenBloc> courseScreenBloc,
                          std::shared_ptr<StatisticsCubit> statisticsCubit, DeviceScreenBlocSettings settings = {});
  ~KestrelDeviceScreenBloc() override;

  // The contract.
  int batteryLevel() const override { return reports_.batteryLevel(); }
  const std::vector<Resistance>& resistances() const override { return reports_.resistances(); }
  std::optional<DeviceModel> deviceModel() const override;
  bool isDeviceConnected() const override;
  bool onCheckConnectDevice() const override;
  bool isMonitoring() const override { return isMonitoringStarted; }
  int currentTab() const override { return currentTab_; }
  void changeTab(int index) override;
  double accumulatedFatigue() const override { return uploads_.acFatigueValue(); }
  std::optional<app::Instant> workStartTime() const override { return acFatigueStart; }
  bool hasDevice() const override { return connection_.device() != nullptr; }
  const Session* session() const override { return sessionStart_.session().get(); }
  double concentrationBaseline() const override { return calibration_.concentrationBaseline(); }
  double relaxBaseline() const override { return calibration_.relaxBaseline(); }
  Client& client() override { return *client_; }
  const std::vector<DeviceInfo>& devices() const override { return reports_.devices(); }
  const std::vector<bool>& electrodeContacts() const override { return reports_.electrodeContacts(); }
  int connectionState() const override { return reports_.connectionState(); }
  QString sdkVersion() const override { return sdkVersion_; }
  QString appVersion() const override { return appVersion_; }
  std::optional<QString> firmwareVersion() const override;
  bool isCalibrationFailed() const override { return calibration_.isCalibrationFailed(); }
  FailReason failReason() const override { return calibration_.failReason(); }
  double iaf() const override { return calibration_.iaf(); }
  double iapf() const override { return calibration_.iapf(); }
  double individualNormalizedPower() const override { return calibration_.individualNormalizedPower(); }
  double fatigueBaseline() const override { return calibration_.fatigueBaseline(); }
  double gravityBaseline() const override { return calibration_.gravityBaseline(); }
  bool eegLow() const override { return calibration_.eegLow(); }
  double focusValue() const override { return live_.focusValue(); }
  double calmnessValue() const override { return live_.calmnessValue(); }
  double tensionValue() const override { return live_.tensionValue(); }
  double angerValue() const override { return live_.angerValue(); }
  double selfControlValue() const override { return live_.selfControlValue(); }
  int heartRate() const override { return live_.heartRate(); }
  const app::LimitedList<double>& concentrationTrackings() const override { return live_.concentrationTrackings(); }
  const app::LimitedList<double>& gravityTrackings() const override { return live_.gravityTrackings(); }
  const app::LimitedList<double>& relaxationTrackings() const override { return live_.relaxationTrackings(); }
  const app::LimitedList<double>& fatigueTrackings() const override { return live_.fatigueTrackings(); }
  double acFatigueComparatorY() const override { return live_.acFatigueComparatorY(); }
  const std::vector<double>& fatigueBeforeScores() const override { return live_.fatigueBeforeScores(); }
  const std::vector<double>& fatigueAfterScores() const override { return live_.fatigueAfterScores(); }
  double acFatigueValue() const override { return uploads_.acFatigueValue(); }
  double concentrationMedian() const override { return uploads_.concentrationMedian(); }
  bool isConcentrationMedianMeasured() const override { return uploads_.isMedianMeasured(); }
  const std::vector<api::AcFatigueSlotData>& fatigueSlots() const override { return uploads_.fatigueSlots(); }
  void setAccessToken(const std::optional<QString>& accessToken) override;
  void initPlayerMediaSources(AsyncDone done) override;
  void getTodayFatigueStatisticsSlots(AsyncDone done) override;
  void setTrackingSettings(TrackingsBufferCapacity bufferCapacity, double comparatorY) override;
  void deleteDevices(AsyncDone done) override;
  void stopMonitoring() override;
  void clearEmotions() override;
  void clearTrackingsBuffers() override;

  // The locator, the locked device and the awaited one (the road tests wait for the
  // locator).
  const DeviceConnection& connection() const { return connection_; }
  // The session, its calibrator, metrics and classifiers and the calibration watch.
  const SessionStart& sessionStart() const { return sessionStart_; }
  // The session's player (the road tests stand in for it).
  std::shared_ptr<AudioPlayer> audioPlayer;

  // Connection: the client's handlers, the search, the lock and the device's reports.
  // A refresh never raises; every failure leaves the tokens as they were.
  void onClientTokenHandler(AsyncDone done = {});
  void onClientConnected();
  // At a sign-out: the library gets an empty access token, so that its uploads wait
  // (queued) until the next user's sign-in hands it theirs.
  void withdrawAccessToken();
  // A device error (the library stopped the session's recording) tells the user once per
  // session, in the current language, why the recording stopped; the session and its
  // live values go on. Other errors are only logged.
  void onClientConnectError(ClientError error);
  void onClientDisconnected(DisconnectReason reason);
  // Any failure (no locator, an unknown device id, a refused search) ends in
  // DeviceNotConnectedState.
  void onClickedRequestDevices(bool search, const std::optional<QString>& deviceId = std::nullopt,
                               AsyncDone done = {}) override;
  void onDevicesListReceived(const std::vector<DeviceInfo>& list);
  // A failed lock destroys the locator and any device made, then ends in
  // DeviceNotConnectedState.
  void funlockDevice(const DeviceInfo& info, AsyncDone done = {});
  // A report of state 1 sets the connected device up; any other takes the device down
  // (onDeviceLost) without waiting on the network.
  void deviceConnectionCallback(int state, AsyncDone done = {});
  void switchMode(DeviceMode mode);
  void resetDevice(AsyncDone done = {}) override;
  void resetAfterDisconnect();
  // What ends a measurement, after a disconnect or a stopped baseline: fresh chart series,
  // no signal watch or iAPF, monitoring, baseline and course flags down, the calibration
  // watch stopped.
  void endMeasurement();
  void disconnectDevice(AsyncDone done = {}) override;
  std::optional<DeviceInfo> connectedDeviceInfo() const override;

  // Session, calibration and results.
  void startSessionAndNFB(AsyncDone done = {}) override;
  void onSessionStarted(AsyncDone done = {});
  void startMonitoringMeasure();
  void stopBaselineMeasure() override;
  void onSessionStopped(AsyncDone done = {});
  // Sends the update that closes the session's backend record, without waiting for the
  // answer; the answer's arrival is told to the record's listeners. Without a backend
  // client it is only logged.
  void closeSessionRecord(const api::DbSession& closing);
  void onSessionError(SessionError error);
  bool onCheckCalibrator() const override;
  bool startQuickCalibration() override;
  std::shared_ptr<AudioPlayer> sessionAudioPlayer() const override { return audioPlayer; }
  void resetAccumulatedFatigue() override;
  // A result whose `failed` mark is set takes the failure path even with reason None.
  void onNfbCalibrated(KestrelHandle handle, const std::array<double, 8>& values, FailReason reason,
                       bool failed = false, AsyncDone done = {});
  void getBaselinesPomodoro(KestrelHandle handle, double gravityBaseline, double productivityBaseline,
                            double fatigueBaseline, double reverseFatigueBaseline, double relaxBaseline,
                            double concentrationBaseline);
  void onIndividualIndexChanged(KestrelHandle handle, double iaf, double iapf, double alphaPowerNormalized,
                                double alphaBegin, double alphaEnd, int relaxPoint, int stressPoint,
                                double relaxBaseline, double fatigueBaseline, double gravityBaseline,
                                double concentrationBaseline, int code);
  void onArtifactsProductivity(KestrelHandle handle, const std::vector<int>& flags, std::int64_t count,
                               std::int64_t time);
  void onTrainingProductivity(KestrelHandle handle, double value, double relaxValue);
  void onCardioStateChange(double heartRate, double stressIndex, double kaplanIndex, bool artifacted);

  // Live metrics, chart series and tracking values.
  void onGetProductivityValues(KestrelHandle handle, double fatigueScore, double gravityScore,
                               double concentrationScore, double relaxationScore, double accumulatedFatigue, int code);
  void onSecondProductivityCycle(double fatigueScore, double gravityScore, double concentrationScore);
  // The five windowed slots; each stores its window's newest value.
  void onNfbMetricsChanged1m(KestrelHandle handle, double value);
  void onNfbMetricsChanged5m(KestrelHandle handle, double value);
  void onNfbMetricsChanged15m(KestrelHandle handle, double value);
  void onNfbMetricsChanged30m(KestrelHandle handle, double value);
  void onNfbMetricsChanged60m(KestrelHandle handle, double value);
  void onNfbEmotions(KestrelHandle handle, double focus, double calmness, double tension, double anger,
                     double selfControl);
  void updateLastData(TimeFrame frame, const ChartPoint& point);
  double getTypeTrackingValue(TypeTracking type) const override;
  double avgConcentrationScore() const { return live_.concentrationTrackings().average(); }
  double avgGravityScoreTrackings() const { return live_.gravityTrackings().average(); }
  double avgRelaxationScore() const { return live_.relaxationTrackings().average(); }
  double avgFatigueScore() const { return live_.fatigueTrackings().average(); }

  // Periodic state upload, accumulated fatigue and the system tray. Their bodies live in
  // device_screen_bloc_uploads.cpp.
  void onBaselineCalibrated(KestrelHandle handle);
  void resetFatigueScreen();
  void updateAcFatigueState(AcFatigueState state) override;

 protected:
  // The holder's own bookkeeping: nothing outside it reads or writes these.
  //
  // The versions read when the client starts; the other values behind the contract's
  // getters are in the collaborators below.
  QString sdkVersion_;
  QString appVersion_;
  // The search result, connection state, resistances and battery of the device.
  DeviceReports reports_;
  // The indexes, baselines and low-signal watch of the session's calibrations.
  CalibrationResults calibration_;
  // The emotions, heart rate, tracking buffers and productivity scores of the session.
  LiveSeries live_;
  // The minute's upload lists, the accumulated-fatigue watch and today's slots.
  SessionUploads uploads_;
  // The locator, the awaited and the locked device, the search's wait and the lock watch.
  DeviceConnection connection_;
  // The session, its processors and the calibration watch.
  SessionStart sessionStart_;
  // The backend, the neighbour holders it feeds and the session's system-tray icon (made
  // and used by the tray operations).
  std::shared_ptr<BaseApiService> apiService;
  std::shared_ptr<ChartScreenBloc> chartScreenBloc;
  std::shared_ptr<CourseScreenBloc> courseScreenBloc;
  std::shared_ptr<StatisticsCubit> statisticsCubit;
  std::shared_ptr<SystemTray> systemTray;
  // Whether the device's firmware streams signal and resistances at once.
  bool supportsSignalAndResist = false;
  // When the 1-minute chart last took a point.
  app::Instant lastMinutePointTime = app::wallClockNow();
  // The minute upload's and the fatigue watch's timers.
  Subscription fatigueTimer;
  Subscription dbTimer;

  void startClient(const QString& accessToken, AsyncDone done) override;
  void onClose() override;

  // The steps of the operations above that nothing outside calls.
  void _initDeviceResistanceCallback();
  void _initBatteryCallback();
  void _onDevicesListResistance(std::vector<Resistance> list);
  void _onDeviceBatteryReceived(int percent);
  void _checkBatteryNotificationThreshold();
  void _onNfbInitialized();
  void _onNfbModelTrained();
  void _nfbUserStateHandler(const std::vector<FeedbackData>& list);
  // False when there is no feedback sample since the last calculation; the baselines
  // then stay as they were.
  bool _getFeedbackDataBaselines();
  // Draws the window's newest value (or, for the 1-minute window, moves it on) after an
  // emotions sample; true when the window's series took a point at once.
  bool _updateMonitoringData(TimeFrame frame);
  void _interpolateAndDisplayPoints(TimeFrame frame, const ChartPoint& last, const ChartPoint& next,
                                    const ChartSeries& series, ChartFrameHandler handler);
  static std::map<QString, double> _calculateAverages(const std::vector<EmotionsData>& list);

  // Uploads and tray (device_screen_bloc_uploads.cpp).
  void _setDBTimer();
  void _sendState2DB(int relaxPoint, int stressPoint);
  void _initTray(AsyncDone done);
  void _buildTrayMenu(AsyncDone done);
  void _resetTray(AsyncDone done);
  void _initTrayUpdateTimer();

 private:
  void emitNew(std::shared_ptr<DeviceScreenState> state) { emitState(std::move(state)); }
  template <typename Kind>
  static std::shared_ptr<DeviceScreenState> make() {
    return makeDeviceState<Kind>();
  }
  void emitResistanceState();
  void emitBaselines(double gravity);
  void installClientHandlers();
  DeviceConnection::Handlers connectionHandlers();
  SessionStart::Handlers sessionHandlers();
  void onLockTimedOut(const std::shared_ptr<Device>& made);
  void calibrationWatchTick();
  void postSession(const api::DbSession& record, AsyncDone done);
  void replaceCardioClassifier();
  // The steps of deviceConnectionCallback.
  void onDeviceConnected(AsyncDone done);
  void onDeviceLost(int connection, AsyncDone done);
  void stopLostDevicesSession();
  void finishDeviceLoss(int connection, AsyncDone done);
  void resetProductivityCycle();
  void replaceSeries();
  void onNfbMetricsChanged(TimeFrame frame, double value);
  // Drops finished interpolation steps from the list of timers.
  void keepTimer(Subscription timer);
  void onRecordingStopped();
  void onRecordingFallsBehind();
  // The running session's id (empty when it has none yet).
  QString recordingSession() const;

  DeviceScreenBlocSettings settings_;
  std::shared_ptr<api::TokenService> tokenService_;
  std::shared_ptr<Client> client_;
  int currentTab_ = 0;
  // Pumps the library when its event descriptor becomes readable, once a kPumpFrame
  // while it streams densely, and kHeartbeatPump after the last pump when nothing comes
  // (every 20 ms when the library gives no descriptor).
  void startPump();
  static constexpr std::chrono::milliseconds kHeartbeatPump{250};
  static constexpr std::chrono::milliseconds kPumpFrame{40};

  // The library pump (its notifier and slow timer), the token refresh, the switch to
  // resistance mode and the interpolation steps.
  Subscription pumpTimer_;
  Subscription refreshTimer_;
  Subscription resistanceSwitch_;
  std::vector<Subscription> oneShots_;
  // A sign-out, forced or not, takes the access token from the library.
  Subscription signedOut_;
  // The session whose stopped recording the user was told of (empty: none running).
  std::optional<QString> recordingStopTold_;
  // The session whose falling-behind recording the user was told of.
  std::optional<QString> recordingBehindTold_;
};
