#pragma once

// What the application shell and its UI kit use of the device session's state holder.
// The device session implements it; the shell finds it in the root view's scopes.
// UI thread only.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/charts/chart_screen_bloc.h"
#include "app/bloc/device/chart_windows.h"
#include "app/bloc/device/client.h"
#include "app/bloc/device/device_readings.h"
#include "app/bloc/device/device_screen_state.h"
#include "app/bloc/device/emotions_cardio.h"
#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/device/session.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/core/async_done.h"
#include "app/core/listener_list.h"
#include "app/core/state_holder.h"
#include "app/models/network/device_model.h"
#include "app/models/network/session_records.h"
#include "app/models/network/statistics_records.h"
#include "app/models/tracking/type_tracking.h"
#include "app/utils/instant.h"
#include "app/utils/limited_list.h"

class AudioPlayer;
class S;

// Presentation of a device type; only the headband and the headphones have their own
// texts and pictures.
namespace DeviceTypeName {
// "Headband", "Headphone", otherwise "Unknown Device".
QString title(BciDeviceType type, const S& texts);
QString bigImagePath(BciDeviceType type);
// The small picture asset of a device type.
QString miniImagePath(BciDeviceType type);
// The connection instructions as markdown; empty for other types.
QString faqsConnectingInstructionsMarkdown(BciDeviceType type, const S& texts);
}  // namespace DeviceTypeName

namespace FeedbackDataTypeColor {
// The chart label of a feedback band: "alpha", "beta" or "theta".
QString title(FeedbackDataType type, const S& texts);
}  // namespace FeedbackDataTypeColor

// "TimeFrame.m1".
QString enumText(TimeFrame value);

// The reading whose change moves the holder's getTypeTrackingValue(type).
Reading trackingReading(TypeTracking type);

class DeviceScreenBloc : public StateHolder<DeviceScreenStatePtr> {
 public:
  using StateHolder::StateHolder;

  // Battery level of the connected device in percent.
  virtual int batteryLevel() const = 0;
  // The last resistance report, one entry per channel in channel order.
  virtual const std::vector<Resistance>& resistances() const = 0;
  // The chosen device's record; absent before a device is chosen.
  virtual std::optional<DeviceModel> deviceModel() const = 0;
  // Whether a device object exists and reports itself connected.
  virtual bool isDeviceConnected() const = 0;
  // Whether a device object exists, reports itself connected and has a session.
  virtual bool onCheckConnectDevice() const = 0;
  // True while a monitoring measure runs.
  virtual bool isMonitoring() const = 0;
  // The index of the selected main-screen tab.
  virtual int currentTab() const = 0;
  // Stores the tab index and emits the matching state; does not move the tab bar.
  virtual void changeTab(int index) = 0;
  // Accumulated fatigue, 0 to 10.
  virtual double accumulatedFatigue() const = 0;
  // When the current work period started; absent before the baseline is calibrated.
  virtual std::optional<app::Instant> workStartTime() const = 0;

  // Fields other code writes; each comment says who. Everything else the holder keeps to
  // itself and hands out through the const getters below.
  //
  // The access token last handed to the library's client (written by the start screen).
  QString accessToken;
  // The main screen's tab controller, or none (set by the main screen).
  std::shared_ptr<TabController> tabController;

  using ChartSeries = ::ChartSeries;
  using ChartPoint = ::ChartPoint;

  // The device chosen in the search list, -1 for none (written by the search screens).
  int selectedDeviceIndex = -1;
  // Whether the statistics screen has checked the firmware (written by it).
  bool isUpdateChecked = false;

  // The calibration screens clear isMonitoringStarted and isBaselineCalibrated and write
  // showIafWelcome; the course screens write isCourseRunning.
  bool isMonitoringStarted = false;
  bool isBaselineCalibrated = false;
  bool showIafWelcome = false;
  bool isCourseRunning = false;

  // The productivity timer switches the three cycle flags, reads and resets
  // fatigueAccumulation and productivityFinishPending and keeps its 1 s timer in
  // productivityTimer. The holder adds to fatigueAccumulation.
  bool isCollectingFatigueBefore = false;
  bool isCollectingFatigueAfter = false;
  bool isProductivityCycleActive = false;
  double fatigueAccumulation = 0;
  bool productivityFinishPending = false;
  Subscription productivityTimer;

  // The rest result screen writes acFatigueStart and restUntil; the fatigue watch moves
  // them on.
  std::optional<app::Instant> acFatigueStart;
  std::optional<app::Instant> restUntil;

  // Device and connection, written by the holder only.
  //
  // The last search result.
  virtual const std::vector<DeviceInfo>& devices() const = 0;
  // One flag per channel of the resistances: more than 0 and less than 1,000,000 ohms.
  virtual const std::vector<bool>& electrodeContacts() const = 0;
  // The last connection state the device reported (1 connected); 99 before the first.
  virtual int connectionState() const = 0;
  // The library's and the application's versions, read when the client starts.
  virtual QString sdkVersion() const = 0;
  virtual QString appVersion() const = 0;
  // The connected headset's firmware version as it reported it; none before it has, or
  // without a device.
  virtual std::optional<QString> firmwareVersion() const = 0;

  // Session, calibration and baselines, written by the holder only.
  //
  // Whether the last individual calibration failed, and why.
  virtual bool isCalibrationFailed() const = 0;
  virtual FailReason failReason() const = 0;
  // The individual alpha frequency and peak frequency, 0 without a calibration.
  virtual double iaf() const = 0;
  virtual double iapf() const = 0;
  virtual double individualNormalizedPower() const = 0;
  virtual double fatigueBaseline() const = 0;
  virtual double gravityBaseline() const = 0;
  // True while the signal has been artifacted long enough to count as low.
  virtual bool eegLow() const = 0;

  // Live metrics, written by the holder only: the last emotions (0 to 1), the heart rate
  // in beats per minute and the rolling tracking buffers.
  virtual double focusValue() const = 0;
  virtual double calmnessValue() const = 0;
  virtual double tensionValue() const = 0;
  virtual double angerValue() const = 0;
  virtual double selfControlValue() const = 0;
  virtual int heartRate() const = 0;
  virtual const app::LimitedList<double>& concentrationTrackings() const = 0;
  virtual const app::LimitedList<double>& gravityTrackings() const = 0;
  virtual const app::LimitedList<double>& relaxationTrackings() const = 0;
  virtual const app::LimitedList<double>& fatigueTrackings() const = 0;
  // The fatigue level from which a rest is suggested (from the tracking settings).
  virtual double acFatigueComparatorY() const = 0;
  // The fatigue scores collected while the productivity timer asks for them.
  virtual const std::vector<double>& fatigueBeforeScores() const = 0;
  virtual const std::vector<double>& fatigueAfterScores() const = 0;

  // Uploads and accumulated fatigue, written by the holder only.
  virtual double acFatigueValue() const = 0;
  virtual double concentrationMedian() const = 0;
  // Today's accumulated-fatigue slots.
  virtual const std::vector<api::AcFatigueSlotData>& fatigueSlots() const = 0;

  static ChartSeries newSeries() { return newChartSeries(); }

  // A chart window's values (its point, series, emotions and last point); only the
  // holder writes them.
  const ChartWindow& chartWindow(TimeFrame frame) const { return chartWindows_[frame]; }
  // The window's drawn series; shorthand for chartWindow(frame).chartSeries.
  const ChartSeries& chartSeries(TimeFrame frame) const { return chartWindows_[frame].chartSeries; }

  // Whether a device object exists (connected or not).
  virtual bool hasDevice() const = 0;
  // The current session, or none.
  virtual const Session* session() const = 0;
  // The baselines of the last baseline calibration.
  virtual double concentrationBaseline() const = 0;
  virtual double relaxBaseline() const = 0;
  // The library's client, made by the constructor.
  virtual Client& client() = 0;

  // Whether concentrationMedian holds a median the fatigue watch has measured since it
  // last began; false while the watch is not running.
  virtual bool isConcentrationMedianMeasured() const = 0;

  // False until initClientHandlersAndConnection has finished starting the client.
  bool isClientStarted() const { return clientStarted_; }
  // Sets isClientStarted to false, so the next initClientHandlersAndConnection starts the
  // client again (with the token it is then given). A start under way keeps its guard
  // and ends as it would.
  void resetClientStarted() {
    if (!clientStarted_) return;
    clientStarted_ = false;
    clientStarting_ = false;
  }
  // Starts the update pump and the token refresh, connects the client with the token and
  // finally sets isClientStarted. One guard, set before the first wait, makes a request
  // that arrives while a start is under way (or after it) start nothing, so each holder
  // starts one client; a start that failed may be asked for again.
  void initClientHandlersAndConnection(const QString& accessToken, AsyncDone done = {}) {
    if (clientStarting_) return complete(done);
    clientStarting_ = true;
    startClient(accessToken, [this, alive = aliveToken(), done](AsyncResult result) {
      if (alive.alive()) {
        if (result)
          clientStarted_ = true;
        else
          clientStarting_ = false;
      }
      complete(done, std::move(result));
    });
  }
  // Hands a given token to the client's token refresh; immediate.
  virtual void setAccessToken(const std::optional<QString>& accessToken) = 0;
  // Sets the tick sound as the source of the session's audio player.
  virtual void initPlayerMediaSources(AsyncDone done) = 0;
  // Fetches today's accumulated-fatigue slots; a failed request ends with an error.
  virtual void getTodayFatigueStatisticsSlots(AsyncDone done) = 0;
  // Rebuilds the rolling tracking buffers with the capacity; immediate.
  virtual void setTrackingSettings(TrackingsBufferCapacity bufferCapacity, double comparatorY) = 0;
  // Resets the per-device values, ends the session and disconnects the device; never fails.
  virtual void deleteDevices(AsyncDone done) = 0;
  virtual void stopMonitoring() = 0;
  virtual void clearEmotions() = 0;
  virtual void clearTrackingsBuffers() = 0;

  // What the connection, calibration and tracking screens ask of the session.
  //
  // Searches for devices (`search`) or locks the device `deviceId` of the last search;
  // any failure ends in DeviceNotConnectedState. `done` runs when the step has ended.
  virtual void onClickedRequestDevices(bool search, const std::optional<QString>& deviceId = std::nullopt,
                                       AsyncDone done = {}) = 0;
  // Cancels a connection under way and takes the device down; never fails.
  virtual void resetDevice(AsyncDone done = {}) = 0;
  // Clears the selection and the monitoring flags, then deleteDevices; never fails.
  virtual void disconnectDevice(AsyncDone done = {}) = 0;
  // The record of the device object held; none without a device.
  virtual std::optional<DeviceInfo> connectedDeviceInfo() const = 0;
  // Starts the session and the classifiers on the connected device; a failure is logged
  // and leaves the session as it was.
  virtual void startSessionAndNFB(AsyncDone done = {}) = 0;
  // Stops the baseline measure and replaces the chart series.
  virtual void stopBaselineMeasure() = 0;
  // Whether the session's calibrator is ready; false without one or when it throws.
  virtual bool onCheckCalibrator() const = 0;
  // Starts the individual calibration; false without a calibrator. Throws what the
  // library throws.
  virtual bool startQuickCalibration() = 0;
  // The session's audio player (the calibration tick); none before one is made.
  virtual std::shared_ptr<AudioPlayer> sessionAudioPlayer() const = 0;
  // Resets the library's accumulated fatigue; without metrics nothing happens, and a
  // library failure is logged.
  virtual void resetAccumulatedFatigue() = 0;
  // Takes the fatigue state on after a short delay; the same state again does nothing.
  virtual void updateAcFatigueState(AcFatigueState state) = 0;
  // The live value a tracking screen shows for `type`.
  virtual double getTypeTrackingValue(TypeTracking type) const = 0;

  // The last live samples. The live values themselves (emotions, heart rate, the tracking
  // buffers, the accumulated fatigue, the 1-minute chart) stay behind the getters above;
  // Reading says which of them each kind moves.
  const DeviceReadings& readings() const { return readings_; }
  // Listeners told the readings and the set of them that changed, after every live
  // sample. The states carry no live samples: a listener that shows live values
  // follows both (the binding helper's readings form does).
  using ReadingSetType = ReadingSet;
  [[nodiscard]] Subscription onReadings(std::function<void(const DeviceReadings&, const ReadingSet&)> listener) {
    return readingsChanged_.add(std::move(listener));
  }

  // Listeners told when a session's backend record was closed and the backend took it:
  // the totals of the user's sessions have changed.
  [[nodiscard]] Subscription onSessionRecordClosed(std::function<void()> listener) {
    return sessionRecordClosed_.add([listener = std::move(listener)] { listener(); });
  }

 protected:
  // The start itself, run once per holder by initClientHandlersAndConnection.
  virtual void startClient(const QString& accessToken, AsyncDone done) = 0;
  void notifySessionRecordClosed() { sessionRecordClosed_.notify("DeviceScreenBloc session record closed"); }
  // Tells the readings' listeners that `changed` moved; a closed holder tells nobody.
  void notifyReadings(ReadingSet changed) {
    if (isClosed() || changed.empty()) return;
    readingsChanged_.notify("DeviceScreenBloc readings", readings_, changed);
  }

  DeviceReadings readings_;

  ChartWindows chartWindows_;

 private:
  bool clientStarting_ = false;
  bool clientStarted_ = false;
  ListenerList<> sessionRecordClosed_;
  ListenerList<DeviceReadings, ReadingSet> readingsChanged_;
};
