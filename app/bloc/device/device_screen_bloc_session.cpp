// The device session: start, individual calibration, results and the processors'
// notifications.

#include <QDebug>

#include <cmath>
#include <exception>
#include <numeric>

#include "app/api/service/base_api_service.h"
#include "app/bloc/device/device_screen_bloc_log.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/constants/sounds.h"
#include "app/generated/l10n.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/local_notification.h"
#include "app/utils/scheduler.h"
#include "app/utils/version_comparator.h"

namespace {

using namespace std::chrono_literals;
using namespace device_screen_bloc_detail;

// Current time as UTC text, used for the start and end times of session records.
QString nowText() { return app::formatDateTimeZ(app::toUtcDateTime(app::wallClockNow())); }

}  // namespace

// Binds the callbacks of SessionStart to this bloc's methods. The lambdas hold a bare this, so
// sessionStart_ must not call them once the bloc is gone. Designated initializers have to follow
// the declaration order of the struct. Several callbacks pass rows of doubles by position, so a
// mix-up there compiles without complaint; compare them with the parameter lists of the methods
// when changing either side.
SessionStart::Handlers KestrelDeviceScreenBloc::sessionHandlers() {
  return {
      .sessionStarted = [this] { onSessionStarted(); },
      .sessionError = [this](SessionError error) { onSessionError(error); },
      .sessionStopped = [this] { onSessionStopped(); },
      .closeRecord = [this](const api::DbSession& closing) { closeSessionRecord(closing); },
      .calibrated = [this](KestrelHandle h, const std::array<double, 8>& values, FailReason reason,
                           bool failed) { onNfbCalibrated(h, values, reason, failed); },
      .emotions = [this](KestrelHandle h, double f, double c, double t, double a,
                         double s) { onNfbEmotions(h, f, c, t, a, s); },
      .metrics1m = [this](KestrelHandle h, double v) { onNfbMetricsChanged1m(h, v); },
      .metrics5m = [this](KestrelHandle h, double v) { onNfbMetricsChanged5m(h, v); },
      .metrics15m = [this](KestrelHandle h, double v) { onNfbMetricsChanged15m(h, v); },
      .metrics30m = [this](KestrelHandle h, double v) { onNfbMetricsChanged30m(h, v); },
      .metrics60m = [this](KestrelHandle h, double v) { onNfbMetricsChanged60m(h, v); },
      .individualIndexes =
          [this](KestrelHandle h, double a, double b, double c, double d, double e, int relax, int stress, double f,
                 double g, double i, double j,
                 int code) { onIndividualIndexChanged(h, a, b, c, d, e, relax, stress, f, g, i, j, code); },
      .artifacts = [this](KestrelHandle h, const std::vector<int>& flags, std::int64_t count,
                          std::int64_t time) { onArtifactsProductivity(h, flags, count, time); },
      .trainings = [this](KestrelHandle h, double a, double b) { onTrainingProductivity(h, a, b); },
      .baselineCalibrated = [this](KestrelHandle h) { onBaselineCalibrated(h); },
      .baselines = [this](KestrelHandle h, double a, double b, double c, double d, double e,
                          double f) { getBaselinesPomodoro(h, a, b, c, d, e, f); },
      .productivity = [this](KestrelHandle h, double a, double b, double c, double d, double e,
                             int code) { onGetProductivityValues(h, a, b, c, d, e, code); },
      .cardio = [this](double hr, double stress, double kaplan,
                       bool artifacted) { onCardioStateChange(hr, stress, kaplan, artifacted); },
      .classifierInitialized = [this] { _onNfbInitialized(); },
      .classifierTrained = [this] { _onNfbModelTrained(); },
      .userState = [this](const std::vector<FeedbackData>& list) { _nfbUserStateHandler(list); },
      .watchTick = [this] { calibrationWatchTick(); },
  };
}

// Puts the device into signal mode and then starts the session on it. The session's progress
// arrives later through the handlers above, so done tells only that the attempt is over.
void KestrelDeviceScreenBloc::startSessionAndNFB(AsyncDone done) {
  // A switch to resistances still pending from the connection would take the signal
  // away from the session's calibration.
  resistanceSwitch_.cancel();
  switchMode(DeviceMode::signal);
  const auto& device = connection_.device();
  // Without a device there is nothing to start, and done is still completed so that the caller
  // does not wait for ever.
  if (!device) return complete(done);
  try {
    // DataNfbState is emitted only if the start did not throw. A throw goes to the console, and
    // done then completes without an error.
    sessionStart_.start(*client_, *device);
    emitNew(make<DataNfbState>());
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 The session did not start: %1").arg(errorText(error)));
  }
  complete(done);
}

// Runs once the session is up: resets the calibration for it, creates the processors and starts
// the watch that calls calibrationWatchTick.
void KestrelDeviceScreenBloc::onSessionStarted(AsyncDone done) {
  try {
    if (const auto& session = sessionStart_.session())
      console(QStringLiteral("✅✅✅ Session created with UUID %1").arg(session->uuid()));
    // Comes before the processors exist, so that the results they report meet a calibration
    // already told of the new session.
    calibration_.sessionStarted();
    sessionStart_.createProcessors(*client_);
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 The session's processors: %1").arg(errorText(error)));
  }
  // Outside the try, so the watch also runs when creating the processors failed; the tick copes
  // with a missing calibrator.
  sessionStart_.startWatch();
  complete(done);
}

// Polled by the watch until the individual calibration is complete. A missing calibrator, an
// unfinished one and one that throws all end the tick early, and the next tick asks again.
void KestrelDeviceScreenBloc::calibrationWatchTick() {
  try {
    const auto& calibrator = sessionStart_.calibrator();
    if (!calibrator || !calibrator->isCalibrated()) {
      app::debugTrace(QStringLiteral("NOT CALIBRATED YET !!"));
      return;
    }
  } catch (const std::exception& error) {
    app::debugTrace(errorText(error));
    return;
  }
  app::debugTrace(QStringLiteral("✅✅✅ Calibration finished!!"));
  // The calibrator can report that it is finished while the two values are still zero here. In
  // that case the watch goes on and the tick only emits DataNfbState.
  if (calibration_.iaf() != 0 && calibration_.iapf() != 0) {
    // Stopped before anything else, so that later ticks do not repeat the notification and the
    // start of the feedback.
    sessionStart_.stopWatch();
    showBciLocalNotification(notificationText(&S::notification_calibrationFinished));
    try {
      // A throw here is only logged: monitoring still starts and CalibrationFinished is still
      // emitted.
      sessionStart_.startFeedback();
    } catch (const std::exception& error) {
      console(QStringLiteral("🔌 The feedback classifier: %1").arg(errorText(error)));
    }
    // After a failed calibration monitoring is not started, but listeners still get
    // CalibrationFinished below.
    if (!calibration_.isCalibrationFailed()) {
      // The series are replaced and the flag is set before the state is emitted, so listeners that
      // react to it find both up to date.
      startMonitoringMeasure();
      isMonitoringStarted = true;
      emitNew(make<DataNfbState>());
    }
    emitNew(make<CalibrationFinished>());
  }
  // Emitted on each tick that gets this far. After a finished calibration it follows
  // CalibrationFinished, so DataNfbState is the last state emitted by the tick.
  emitNew(make<DataNfbState>());
}

// Gives the charts fresh series. Interpolation steps still pending go on writing to the old ones.
// When called from the watch tick, the watch is already stopped and is merely stopped once more.
void KestrelDeviceScreenBloc::startMonitoringMeasure() {
  replaceSeries();
  sessionStart_.stopWatch();
}

bool KestrelDeviceScreenBloc::onCheckCalibrator() const { return sessionStart_.isCalibratorReady(); }

bool KestrelDeviceScreenBloc::startQuickCalibration() { return sessionStart_.startQuickCalibration(); }

// Completes done after success and failure alike, and at once without a backend client. The
// callers therefore can't tell from done whether the record was stored; a failure only shows in
// the debug trace.
void KestrelDeviceScreenBloc::postSession(const api::DbSession& record, AsyncDone done) {
  if (!apiService) return complete(done);
  apiService->postSession(record, [done](api::ApiResult<api::DefaultResponse> answer) {
    if (!answer) app::debugTrace(QStringLiteral("postSession failed: %1").arg(answer.error().toString()));
    complete(done);
  });
}

// Takes the result of the individual calibration. By position, v[0] is iaf, v[1] iapf and v[5] the
// normalized power; the other values are only traced. Success stores the values, posts a record,
// sets the device modes and goes on to the metrics calibration. Failure posts a record marked as
// unsuccessful and then stops the measurement.
void KestrelDeviceScreenBloc::onNfbCalibrated(KestrelHandle, const std::array<double, 8>& v, FailReason reason,
                                              bool failed, AsyncDone done) {
  app::debugTrace(QStringLiteral("onNfbCalibrated iaf %1 iapf %2 power %3 suppression %4 bandwidth %5 "
                                 "normalized %6 lower %7 upper %8 %9%10")
                      .arg(v[0])
                      .arg(v[1])
                      .arg(v[2])
                      .arg(v[3])
                      .arg(v[4])
                      .arg(v[5])
                      .arg(v[6])
                      .arg(v[7])
                      .arg(enumText(reason), failed ? QStringLiteral(" failed") : QString()));
  // Both signs have to be good: a result marked failed with the reason None takes the failure
  // path.
  if (reason == FailReason::None && !failed) {
    // Stored first, because the record below reads iaf and iapf back from calibration_.
    calibration_.succeeded(v[0], v[1], v[5]);
    if (const auto& session = sessionStart_.session()) {
      try {
        api::DbSession record;
        record.externalSessionId = session->uuid();
        record.iaf = calibration_.iaf();
        record.iapf = calibration_.iapf();
        record.startTime = nowText();
        record.timezoneOffset = app::formattedTimeZoneOffset();
        record.isCalibrationSuccessful = true;
        // The empty callback means the answer is not waited for, so a slow backend does not delay
        // the mode switches below.
        postSession(record, {});
        // The session keeps a copy of the posted record. It is skipped if building or posting the
        // record throws, while the calibration itself goes on.
        session->dbSession = record;
      } catch (const std::exception& error) {
        app::debugTrace(QStringLiteral("The session record: %1").arg(errorText(error)));
      }
    }
    switchMode(DeviceMode::startPPG);
    // Stands in for the firmware version when there is no device, when the device gives no version
    // or when asking throws, so the comparison below has a value in each case.
    QString firmware = QStringLiteral("4.1.2");
    try {
      if (const auto& device = connection_.device()) firmware = device->getFirmwareVersion().value_or(firmware);
    } catch (const std::exception&) {
    }
    // Kept in a member because stopBaselineMeasure later picks the device mode by it.
    supportsSignalAndResist = app::VersionComparator::isVersionGreaterOrEqual(firmware);
    if (supportsSignalAndResist) switchMode(DeviceMode::signalAndResist);
    replaceCardioClassifier();
    sessionStart_.startMetricsCalibration();
    return complete(done);
  }
  // A failure, also a record without values that the binding marks as failed.
  auto finish = [this, alive = aliveToken(), reason, done](AsyncResult) {
    if (!alive.alive()) return complete(done);
    // Runs after the record's answer, or at once if there is no session to record. The failure and
    // the cleared monitoring flag are set before stopBaselineMeasure, since that method emits a
    // state of its own.
    calibration_.failed(reason);
    isMonitoringStarted = false;
    stopBaselineMeasure();
    showBciLocalNotification(notificationText(&S::notification_calibrationFailed));
    isBaselineCalibrated = false;
    emitNew(make<CalibrationFinished>());
    complete(done);
  };
  const auto& session = sessionStart_.session();
  // Without a session there is no uuid to record, so the failure is handled straight away.
  if (!session) return finish({});
  try {
    api::DbSession record;
    record.externalSessionId = session->uuid();
    record.iaf = 0.0;
    record.iapf = 0.0;
    record.startTime = nowText();
    // The start and the end are both set to the present, so the record of a failed calibration is
    // already closed when it is posted and needs no later update.
    record.endTime = nowText();
    record.timezoneOffset = app::formattedTimeZoneOffset();
    record.isCalibrationSuccessful = false;
    // postSession completes its callback on success and on failure, so the measurement is stopped
    // even if the backend refuses the record.
    postSession(record, finish);
  } catch (const std::exception& error) {
    app::debugTrace(QStringLiteral("The session record: %1").arg(errorText(error)));
    // Reached when building or posting the record throws; without it the measurement would go on
    // after a failed calibration and done would stay open.
    finish({});
  }
}

// Exceptions end here, so the steps that follow in onNfbCalibrated and onBaselineCalibrated still
// run without a cardio classifier.
void KestrelDeviceScreenBloc::replaceCardioClassifier() {
  try {
    sessionStart_.replaceCardioClassifier();
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 The cardio classifier: %1").arg(errorText(error)));
  }
}

// Ends the measurement, clears the charts and emits the new state. With a session, only the stop
// is requested here; the device goes back to resistance mode in onSessionStopped. Without one no
// such callback is to be expected, so the mode is switched directly.
void KestrelDeviceScreenBloc::stopBaselineMeasure() {
  endMeasurement();
  if (!sessionStart_.session()) {
    switchMode(supportsSignalAndResist ? DeviceMode::signalAndResist : DeviceMode::resistance);
  } else if (sessionStart_.stopSession()) {
    // The minute upload ends only when the stop was accepted. The next emotion sample starts it
    // again through _setDBTimer.
    dbTimer.cancel();
  }
  if (chartScreenBloc) chartScreenBloc->clearCharts();
  emitNew(make<DataNfbState>());
}

// Sends the closing data of a session's record. Without a backend client, or when the update
// fails, neither the statistics nor the listeners are told.
void KestrelDeviceScreenBloc::closeSessionRecord(const api::DbSession& closing) {
  if (!apiService) return console(QStringLiteral("🔌 No backend client: the session's record stays open"));
  // The answer may come after the bloc is gone, so the token is checked before a member is
  // touched. The failure branch before that check uses none.
  apiService->updateSession(closing, [this, alive = aliveToken()](const auto& answer) {
    if (!answer) return app::debugTrace(QStringLiteral("updateSession failed: %1").arg(answer.error().message));
    if (!alive.alive()) return;
    // The session now counts in the backend's figures.
    if (statisticsCubit) statisticsCubit->reloadFigures();
    notifySessionRecordClosed();
  });
}

// Clears what belonged to the finished session, then chooses the next state by whether a device is
// still held: with one it returns to measuring resistances, without one the loading state is
// shown.
void KestrelDeviceScreenBloc::onSessionStopped(AsyncDone done) {
  // Logged before sessionStopped(), so that the line names the session that has just ended.
  if (sessionStart_.session()) console(QStringLiteral("🔌 Session %1 stopped").arg(sessionStart_.uuid()));
  sessionStart_.sessionStopped();
  resetProductivityCycle();
  calibration_.clearNormalizedPower();
  if (!connection_.device()) {
    emitNew(make<LoadingDeviceScreenState>());
  } else {
    switchMode(DeviceMode::resistance);
    _initDeviceResistanceCallback();
  }
  complete(done);
}

// Only reports the error: the session, its timers and the calibration are left as they are.
void KestrelDeviceScreenBloc::onSessionError(SessionError error) {
  emitNew(make<ErrorDeviceConnectionState>());
  console(QStringLiteral("🔌Session error %1 session %2").arg(enumText(error), sessionStart_.uuid()));
}

// First link of the classifier's chain: once initialized it is trained, and once trained
// _onNfbModelTrained adds the feedback functions.
void KestrelDeviceScreenBloc::_onNfbInitialized() {
  logged([&] { sessionStart_.trainClassifier(); });
}

void KestrelDeviceScreenBloc::_onNfbModelTrained() {
  logged([&] { sessionStart_.addFeedbackFunctions(); });
}

// Takes a feedback sample only if calibration_ finds all three bands in it. A dropped sample
// reaches neither the uploads nor the readings, so the last complete one stays visible.
void KestrelDeviceScreenBloc::_nfbUserStateHandler(const std::vector<FeedbackData>& list) {
  const std::optional<FeedbackBands> bands = calibration_.addFeedback(list);
  if (!bands) {
    console(QStringLiteral("🔌 A feedback sample without all three bands was dropped"));
    return;
  }
  uploads_.addFeedback(*bands);
  readings_.feedbackData = list;
  notifyReadings({Reading::feedback});
}

// Returns true when new baselines were calculated from the collected feedback. Both callers ignore
// the result, since they read the baselines from calibration_ afterwards.
bool KestrelDeviceScreenBloc::_getFeedbackDataBaselines() {
  // Read before the baselines are taken, so that the trace shows how many samples the calculation
  // started with.
  const std::size_t samples = calibration_.feedbackSamples();
  // Without samples since the last calculation the baselines stay as they were.
  if (!calibration_.takeFeedbackBaselines()) return false;
  // The three optionals are read without a check, relying on a true result above to mean that all
  // of them are set.
  app::debugTrace(QStringLiteral("NFB BASELINES CALCULATED alpha %1 (%2) beta %3 (%4) theta %5 (%6)")
                      .arg(*calibration_.alphaBaseline())
                      .arg(samples)
                      .arg(*calibration_.betaBaseline())
                      .arg(samples)
                      .arg(*calibration_.thetaBaseline())
                      .arg(samples));
  return true;
}

// Emits a device state with the baselines both as one value and as separate fields. A band without
// a baseline goes out as 0, so listeners can't tell it from a real 0.
void KestrelDeviceScreenBloc::emitBaselines(double gravity) {
  const BaselinesReceived baselines{.alphaGravity = gravity,
                                    .alpha = calibration_.alphaBaseline().value_or(0),
                                    .beta = calibration_.betaBaseline().value_or(0),
                                    .theta = calibration_.thetaBaseline().value_or(0)};
  auto state = makeDeviceState(baselines);
  state->alphaBaseline = baselines.alpha;
  state->betaBaseline = baselines.beta;
  state->thetaBaseline = baselines.theta;
  state->gravityBaseline = baselines.alphaGravity;
  emitNew(state);
}

// The callback gives gravity before fatigue, while setBaselines takes fatigue first; both are
// doubles, so the order has to be kept by hand.
void KestrelDeviceScreenBloc::getBaselinesPomodoro(KestrelHandle, double gravity, double, double fatigue, double,
                                                   double relax, double concentration) {
  _getFeedbackDataBaselines();
  calibration_.setBaselines(fatigue, gravity, concentration);
  isBaselineCalibrated = true;
  // While a course runs, the relax baseline stays as it is and no baselines are emitted, so the
  // course keeps the reference it started with. The other baselines have already been replaced
  // above.
  if (!isCourseRunning) {
    calibration_.setRelaxBaseline(relax);
    // Fills the course's relax baseline only while it is still 0, whereas onIndividualIndexChanged
    // overwrites it each time.
    if (courseScreenBloc && courseScreenBloc->trainingRelaxBaseline == 0)
      courseScreenBloc->setTrainingRelaxBaseline(relax);
    emitBaselines(gravity);
  }
  _initTrayUpdateTimer();
}

// Takes over a fresh set of individual baselines. The iaf, iapf and alpha values are only traced
// here. The feedback baselines are worked out first, because emitBaselines reads them; the two
// points go to the backend as a named state.
void KestrelDeviceScreenBloc::onIndividualIndexChanged(KestrelHandle, double iafValue, double iapfValue,
                                                       double alphaPower, double alphaBegin, double alphaEnd,
                                                       int relaxPoint, int stressPoint, double relax, double fatigue,
                                                       double gravity, double concentration, int) {
  app::debugTrace(QStringLiteral("Individual indexes iaf %1 iapf %2 alpha power %3 band %4-%5")
                      .arg(iafValue)
                      .arg(iapfValue)
                      .arg(alphaPower)
                      .arg(alphaBegin)
                      .arg(alphaEnd));
  _getFeedbackDataBaselines();
  calibration_.setBaselines(fatigue, gravity, concentration);
  _sendState2DB(relaxPoint, stressPoint);
  calibration_.setRelaxBaseline(relax);
  if (courseScreenBloc) courseScreenBloc->setTrainingRelaxBaseline(relax);
  emitBaselines(gravity);
  emitNew(make<DataNfbState>());
}

void KestrelDeviceScreenBloc::onArtifactsProductivity(KestrelHandle, const std::vector<int>& flags, std::int64_t,
                                                      std::int64_t) {
  // The signal counts as low when exactly two flags equal 1: {1, 1} is low, {1, 0} is not.
  const auto artifacts = std::ranges::count(flags, 1);
  const bool low = artifacts == 2;
  if (courseScreenBloc) courseScreenBloc->eegLowValue(low);
  // The course screen gets the flag on every call, but the chart screen and the state listeners
  // hear of it only when calibration_ returns a value.
  if (const std::optional<bool> changed = calibration_.addArtifacts(low)) {
    if (chartScreenBloc) chartScreenBloc->eegLowHandler(*changed);
    emitNew(make<DataNfbState>());
  }
}

// Samples are dropped while the EEG is marked low, so the last values from before stay in the
// readings.
void KestrelDeviceScreenBloc::onTrainingProductivity(KestrelHandle, double value, double relaxValue) {
  if (calibration_.eegLow()) return;
  readings_.trainingValue = value;
  readings_.trainingRelaxValue = relaxValue;
  notifyReadings({Reading::training});
  if (courseScreenBloc) courseScreenBloc->setRelaxValue(relaxValue);
}

// Artifacted samples are left out everywhere, so the displayed rate stays at the last good one.
// The uploads get the rate as it came, the readings the rounded value from live_.
void KestrelDeviceScreenBloc::onCardioStateChange(double rate, double, double, bool artifacted) {
  if (artifacted) {
    app::debugTrace(QStringLiteral("Cardio is artifacted!"));
    return;
  }
  const int rounded = live_.addHeartRate(rate);
  uploads_.addHeartRate(rate);
  readings_.heartRate = rounded;
  notifyReadings({Reading::heartRate});
}

// Loads the tick sound. The duration the player reports is ignored, so done completes whether or
// not one was found.
void KestrelDeviceScreenBloc::initPlayerMediaSources(AsyncDone done) {
  audioPlayer->setSource(Images::audioTick, [done](std::optional<AudioPlayer::Milliseconds>) { complete(done); });
}
