// The periodic state upload, the accumulated-fatigue watch and the system tray of the
// device session.

#include <QDebug>

#include <chrono>
#include <exception>
#include <utility>

#include "app/api/service/base_api_service.h"
#include "app/bloc/device/fatigue_watch.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/bloc/device/minute_uploads.h"
#include "app/utils/bci_date_utils.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/scheduler.h"
#include "app/utils/time_uuid.h"
#include "app/utils/tray.h"

namespace {

using namespace std::chrono_literals;

QString utcText(app::Instant at) { return app::formatDateTimeZ(app::toUtcDateTime(at)); }

// Takes the raw tick count without converting it, so the result is in microseconds only as long as
// app::Instant counts in microseconds.
std::int64_t microsSinceEpoch(app::Instant at) { return at.time_since_epoch().count(); }

// Sends are not waited for: the client's chain keeps a failed one in the offline store,
// and the failure only goes to the debug trace.
api::ApiCallback<api::DefaultResponse> traceFailure(QString what) {
  // The label is moved into the callback, because the answer comes after the calling function has
  // returned.
  return [what = std::move(what)](api::ApiResult<api::DefaultResponse> result) {
    if (!result) app::debugTrace(QStringLiteral("%1 failed: %2").arg(what, result.error().toString()));
  };
}

}  // namespace

// ---- Periodic state upload and accumulated fatigue --------------------------------------

void KestrelDeviceScreenBloc::_setDBTimer() {
  // Called for every emotion sample. The check keeps a running timer from being restarted;
  // otherwise frequent samples would push the first upload back again and again.
  if (dbTimer.active()) return;
  dbTimer = appScheduler().callEvery(60s, [this] {
    // One instant serves the texts, the microsecond times and the uuids, so both requests of a
    // minute carry the same time.
    const app::Instant now = app::wallClockNow();
    const QString detectedAt = utcText(now);
    const std::int64_t microTime = microsSinceEpoch(now);
    // The minute's lists are taken before the slot request: what arrives while it is
    // under way belongs to the next minute.
    const MinuteUpload minute = uploads_.takeMinute(live_.takeMinuteScores());
    if (sessionStart_.session() && apiService) {
      try {
        // A minute that yields no emotion states sends no emotion request; the NFB request below
        // goes out regardless.
        if (auto states = minute_uploads::emotionStates(minute.emotions)) {
          api::SessionStatesRequest request;
          request.externalSessionId = sessionStart_.session()->uuid();
          request.detectedAt = detectedAt;
          request.microTime = microTime;
          request.states = std::move(*states);
          request.externalUuid = app::newTimeUuid(now);
          request.type = QStringLiteral("EMOTION");
          apiService->sessionsStateAdd(request, traceFailure(QStringLiteral("The emotion sample")));
        }
      } catch (const std::exception& error) {
        app::debugTrace(QStringLiteral("The emotion sample: %1").arg(QString::fromUtf8(error.what())));
      }
      // Has a try of its own, so a throw while preparing the emotions does not cost the minute its
      // NFB scores.
      try {
        api::SessionNFBsRequest request;
        request.externalSessionId = sessionStart_.session()->uuid();
        request.scores.push_back(minute_uploads::nfbScore(minute.lists, detectedAt, microTime, app::newTimeUuid(now)));
        apiService->sessionsNFBsAdd(request, traceFailure(QStringLiteral("The NFB sample")));
      } catch (const std::exception& error) {
        app::debugTrace(QStringLiteral("The NFB sample: %1").arg(QString::fromUtf8(error.what())));
      }
    }
    // Refreshes today's slots every minute, even without a session.
    getTodayFatigueStatisticsSlots({});
  });
}

// Sends a single named state at once instead of waiting for the minute. If the two points give no
// name, nothing is sent.
void KestrelDeviceScreenBloc::_sendState2DB(int relaxPoint, int stressPoint) {
  const std::optional<QString> name = minute_uploads::stateName(relaxPoint, stressPoint);
  if (!name || !sessionStart_.session() || !apiService) return;
  try {
    const app::Instant now = app::wallClockNow();
    api::SessionStatesRequest request;
    request.externalSessionId = sessionStart_.session()->uuid();
    request.detectedAt = utcText(now);
    request.microTime = microsSinceEpoch(now);
    request.states = {{*name, 1}};
    request.externalUuid = app::newTimeUuid(now);
    request.type = QStringLiteral("COMMON");
    apiService->sessionsStateAdd(request, traceFailure(QStringLiteral("The state change")));
  } catch (const std::exception& error) {
    app::debugTrace(QStringLiteral("The state change: %1").arg(QString::fromUtf8(error.what())));
  }
}

// Loads the fatigue slots of the current local day into uploads_. Unlike postSession, it hands
// failures to done as errors. When the request fails, the slots held so far stay in place.
void KestrelDeviceScreenBloc::getTodayFatigueStatisticsSlots(AsyncDone done) {
  if (!apiService) return complete(done, std::unexpected(QStringLiteral("No backend client")));
  // Static, so the formatter is built at the first call and shared by the later ones.
  static const app::BciDateUtils kDay(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
  const QDateTime today = app::toLocalDateTime(app::wallClockNow());
  api::AcFatigueSlotRequest request;
  request.from = kDay.dateFrom(today);
  request.to = kDay.dateTo(today);
  apiService->getFatigueStatisticsSlots(
      request, [this, alive = aliveToken(), done](api::ApiResult<api::SortResponse<api::AcFatigueSlotData>> result) {
        // Checked before uploads_ is touched, since the bloc may have ended while the request was
        // under way. The caller still gets its answer, as an error.
        if (!alive.alive()) return complete(done, std::unexpected(QStringLiteral("The device session ended")));
        if (!result) {
          app::debugTrace(QStringLiteral("Today's fatigue slots: %1").arg(result.error().toString()));
          return complete(done, std::unexpected(result.error().toString()));
        }
        try {
          // If filtering or storing the slots throws, done gets the error and no new state is
          // emitted.
          uploads_.setFatigueSlots(minute_uploads::keptSlots(result->list));
        } catch (const std::exception& error) {
          return complete(done, std::unexpected(QString::fromUtf8(error.what())));
        }
        emitNew(make<DataNfbState>());
        complete(done);
      });
}

// Starts the accumulated-fatigue watch once the baseline is ready. The start time and
// uploads_.startWatch() come before the timer, because each tick measures from them.
void KestrelDeviceScreenBloc::onBaselineCalibrated(KestrelHandle) {
  qInfo().noquote() << QStringLiteral("🔌Baseline calibrated");
  // The held classifier goes first: two would double every heart rate.
  replaceCardioClassifier();
  acFatigueStart = app::wallClockNow();
  uploads_.startWatch();
  fatigueTimer = appScheduler().callEvery(1s, [this] {
    const fatigue_watch::Step step =
        uploads_.watchStep(acFatigueStart, restUntil, live_.acFatigueComparatorY(), app::wallClockNow());
    // At the end of a rest the accumulation starts over and the slots are loaded again. The tick
    // then goes on to apply step.state as on any other second.
    if (step.restEnded) {
      resetAccumulatedFatigue();
      updateAcFatigueState(AcFatigueState::littleTired);
      getTodayFatigueStatisticsSlots({});
    }
    updateAcFatigueState(step.state);
    notifyReadings({Reading::fatigueWatch});
  });
  emitNew(make<DataNfbState>());
}

// The timer is cancelled first, so that no further tick asks for a state after the start time has
// been cleared.
void KestrelDeviceScreenBloc::resetFatigueScreen() {
  fatigueTimer.cancel();
  updateAcFatigueState(AcFatigueState::preparing);
  acFatigueStart.reset();
  uploads_.resetWatch();
}

// Does nothing while there are no metrics, and a throw is only traced, so the fatigue watch that
// calls it keeps running.
void KestrelDeviceScreenBloc::resetAccumulatedFatigue() {
  const auto& nfbMetrics = sessionStart_.metrics();
  if (!nfbMetrics) return;
  try {
    nfbMetrics->resetAccumulatedFatigue();
  } catch (const std::exception& error) {
    app::debugTrace(QStringLiteral("Resetting the accumulated fatigue: %1").arg(QString::fromUtf8(error.what())));
  }
}

// Applies the new state 600 ms later. The comparison is with the state in force, not with one
// still pending; the watch ticks every second, so a change normally lands before the next tick
// compares.
void KestrelDeviceScreenBloc::updateAcFatigueState(AcFatigueState state) {
  if (state == uploads_.acFatigueState()) return;
  keepTimer(appScheduler().callAfter(600ms, [this, state] { uploads_.setAcFatigueState(state); }));
}

// ---- System tray ---------------------------------------------------------------------------

namespace {

// The bloc's tray, made at its first use over the application's tray service.
SystemTray& trayOf(KestrelDeviceScreenBloc& bloc, std::shared_ptr<SystemTray>& held) {
  // Later calls return the tray already held. Its callbacks keep a reference to the bloc, so the
  // bloc has to outlive any use of the tray.
  if (!held) {
    held = std::make_shared<SystemTray>(SystemTray::Session{
        .appVersion = [&bloc] { return bloc.appVersion(); },
        .connectionState = [&bloc] { return bloc.connectionState(); },
        .deviceName = [&bloc] { return bloc.deviceModel() ? bloc.deviceModel()->name : QString(); },
        .batteryLevel = [&bloc] { return bloc.batteryLevel(); },
        .cognitiveValue = [&bloc] { return bloc.getTypeTrackingValue(TypeTracking::cognitive); },
        .disconnectDevice =
            [&bloc](std::function<void()> disconnected) {
              // The outcome of the disconnection is dropped: the tray is told that it is over in
              // either case.
              bloc.disconnectDevice([disconnected = std::move(disconnected)](AsyncResult) { disconnected(); });
            },
    });
  }
  return *held;
}

}  // namespace

void KestrelDeviceScreenBloc::_initTray(AsyncDone done) {
  trayOf(*this, systemTray).initTray();
  complete(done);
}

void KestrelDeviceScreenBloc::_buildTrayMenu(AsyncDone done) {
  trayOf(*this, systemTray).buildTrayMenu();
  complete(done);
}

void KestrelDeviceScreenBloc::_resetTray(AsyncDone done) {
  // Goes past trayOf on purpose of the check: a tray that was never made is not created just to be
  // reset.
  if (systemTray) systemTray->resetTray();
  complete(done);
}

// Creates the tray if it does not exist yet, so getBaselinesPomodoro can call it without _initTray
// having run.
void KestrelDeviceScreenBloc::_initTrayUpdateTimer() { trayOf(*this, systemTray).initTrayUpdateTimer(); }
