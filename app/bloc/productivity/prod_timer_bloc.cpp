/*
 * Counts work and rest phases one second at a time and moves from one to the next. startWorkPhase
 * puts the work state at 0 and calls startTimer, whose ticks apply the adaptive rule first, then
 * either end the phase in onEndSeconds or add a second and let onTimerActive open and close the
 * score windows. A finished work phase starts a rest through startTimer again; a finished rest
 * returns to idle and may hand the cycle to ProductivityBloc. The count lives in this holder's
 * state, the durations and fatigue figures in ProductivityBloc, and the timer slot, accumulation
 * and collecting flags in DeviceScreenBloc.
 */
#include "app/bloc/productivity/prod_timer_bloc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <numeric>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/productivity/productivity_bloc.h"
#include "app/generated/l10n.h"
#include "app/utils/local_notification.h"
#include "app/utils/scheduler.h"
#include "my_logger/my_logger.h"

namespace {

// The adaptive work phase ends once its count passes this minus the accumulation.
constexpr double kAdaptiveWorkLimit = 2400;
// The fatigue-before window of a long work phase opens at this count.
constexpr int kLongWindowStart = 1140;
// Bounds in seconds for restFromFatigue; restAfterEarlyEnd does not apply them.
constexpr int kMinimumRest = 300;
// The long work phase after a cycle counted today.
constexpr int kLongWork = 2700;
constexpr int kMaximumRest = 900;

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// What one call of startTimer keeps for the life of its timer.
struct ProdTimerBloc::Phase {
  int length = 0;
  std::weak_ptr<DeviceScreenBloc> device;
  std::weak_ptr<ProductivityBloc> productivity;
  bool connectedAtStart = false;
};

QString ProdTimerState::toString() const {
  return QStringLiteral("ProdTimerState(seconds: %1, isSecondStartOnDay: %2, isSleep: %3, isStarted: %4)")
      .arg(seconds)
      .arg(flag(isSecondStartOnDay), flag(isSleep), flag(isStarted));
}

QString ProdStartTimerEvent::toString() const {
  return QStringLiteral("ProdTimerEvent.startTimer(workDuration: %1)").arg(workDuration);
}

QString ProdFinishTimerEvent::toString() const {
  return QStringLiteral("ProdTimerEvent.finishTimer(seconds: %1)").arg(seconds);
}

// Both handlers ignore the event's number and touch nothing but the state, so callers start or
// cancel the phase timer themselves.
ProdTimerBloc::ProdTimerBloc() : EventStateHolder(ProdTimerState::idle()) {
  on<ProdStartTimerEvent>([](const ProdStartTimerEvent&, Emitter& publish) { publish(ProdTimerState::work(0)); });
  on<ProdFinishTimerEvent>([](const ProdFinishTimerEvent&, Emitter& publish) { publish(ProdTimerState::idle()); });
}

double ProdTimerBloc::mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

std::optional<int> ProdTimerBloc::restFromFatigue(double m, double fatigueBefore, double fatigueAfter,
                                                  double fatigueCoefficient) {
  // With m 100, before 50, after 40 and coefficient 0.05 this is (100 - 80) / 0.05 = 400 s; a
  // coefficient of 0.01 gives 2000, held to 900.
  const double seconds = (m - m / fatigueBefore * fatigueAfter) / fatigueCoefficient;
  // Must come before the cast, since converting infinity or NaN to int is undefined.
  // ProductivityBloc stores 0 for a missing fatigueBefore or coefficient, and either zero ends
  // here.
  if (!std::isfinite(seconds)) return std::nullopt;
  return static_cast<int>(std::clamp(std::trunc(seconds), double(kMinimumRest), double(kMaximumRest)));
}

int ProdTimerBloc::restAfterEarlyEnd(double a, int seconds) {
  // An accumulation of 600 at 1801 s gives 3.33 + 5, rounded to 8, so 480 s; no accumulation gives
  // 300 s.
  return 60 * static_cast<int>(std::lround(a / seconds * 10 + 5));
}

void ProdTimerBloc::startTimer(int seconds, const std::shared_ptr<DeviceScreenBloc>& device,
                               const std::shared_ptr<ProductivityBloc>& productivity) {
  // The connection is sampled once here, so a device that connects or drops later does not change
  // how this phase is treated. A rest takes its own sample when it starts.
  auto phase = std::make_shared<Phase>(Phase{seconds, device, productivity, device->onCheckConnectDevice()});
  // Two phase timers never count at once.
  device->productivityTimer.cancel();
  device->productivityTimer = appScheduler().callEvery(std::chrono::seconds(1), [this, alive = aliveToken(), phase] {
    if (alive.alive()) tick(phase);
  });
}

void ProdTimerBloc::tick(const std::shared_ptr<Phase>& phase) {
  const auto device = phase->device.lock();
  const auto productivity = phase->productivity.lock();
  if (!device || !productivity || isClosed()) return;

  // 1. Adaptive work rules.
  if (device->isProductivityCycleActive && phase->connectedAtStart) {
    // With an accumulation of 600 the work ends at count 1801, and with none at 2401, still short
    // of the 2700 s phase.
    const double a = device->fatigueAccumulation;
    const int s = state().seconds;
    if (kAdaptiveWorkLimit - a < s) {
      // Both durations are stored because addWorkRestCycle later sends them as the cycle's real
      // figures.
      productivity->workDuration = s;
      productivity->restDuration = restAfterEarlyEnd(a, s);
      device->productivityTimer.cancel();
      device->fatigueAccumulation = 0;
      // Cleared so that the ticks of the rest skip the adaptive rules.
      device->isProductivityCycleActive = false;
      startTimer(productivity->restDuration, device, productivity);
      emitState(ProdTimerState::rest(0));
      showBciLocalNotification(S::current().notification_productivityTimeToRest());
    } else if (productivity->workRestCount > 1 && device->fatigueBeforeScores().size() > 1) {
      // A figure that is not finite (a zero divisor) keeps the rest as it was.
      if (auto rest = restFromFatigue(mean(device->fatigueBeforeScores()), productivity->fatigueBefore,
                                      productivity->fatigueAfter, productivity->fatigueCoefficient))
        productivity->restDuration = *rest;
    }
  }

  // 2. Phase step, on the state step 1 may just have emitted.
  const ProdTimerState current = state();
  // The end is tested before counting, so the full length stays shown for one tick and the next
  // one ends the phase. After an early end the state is already the new rest, which goes from 0 to
  // 1 in this same tick, while phase is still the finished work phase.
  if (current.seconds == phase->length) return onEndSeconds(*phase, device, productivity);
  emitState({current.seconds + 1, false, current.isSleep, current.isStarted});
  onTimerActive(*phase, *device);
}

void ProdTimerBloc::onTimerActive(const Phase& phase, DeviceScreenBloc& device) {
  const int s = state().seconds;
  // A 2700 s work phase opens its window at 1140 and again at 2640, a 1200 s one at 1140 by both
  // tests, and a 300 s rest at 240. The state decides which of the two score lists is being
  // collected.
  if (phase.connectedAtStart && (s == phase.length - 60 || s == kLongWindowStart)) {
    if (state().isStarted) device.isCollectingFatigueBefore = true;
    if (state().isSleep) device.isCollectingFatigueAfter = true;
  }
  if (s == phase.length) {
    device.isCollectingFatigueBefore = false;
    device.isCollectingFatigueAfter = false;
  }
}

void ProdTimerBloc::onEndSeconds(const Phase& phase, const std::shared_ptr<DeviceScreenBloc>& device,
                                 const std::shared_ptr<ProductivityBloc>& productivity) {
  // The phase does not record its own kind, so the state must still show the finished phase when
  // this is read.
  if (!state().isSleep) {
    // Every work phase that runs to its end is followed by a rest of restDuration.
    device->productivityTimer.cancel();
    startTimer(productivity->restDuration, device, productivity);
    showBciLocalNotification(S::current().notification_productivityTimeToRest());
    emitState(ProdTimerState::rest(0));
    return;
  }
  // Idle is shown even when nothing can be recorded; the checks below concern just the report and
  // its notification.
  emitState(ProdTimerState::idle());
  device->productivityTimer.cancel();
  if (!phase.connectedAtStart) return;
  QString uid;
  try {
    const Session* session = device->session();
    if (!session) throw std::runtime_error("no device session");
    uid = session->uuid();
  } catch (const std::exception& error) {
    // Without the session's identifier the cycle cannot be recorded.
    my_logger::MyLogger::log(QStringLiteral("ProdTimerBloc"), my_logger::DataLogType::DEVICE,
                             QStringLiteral("onEndSeconds"), QString::fromUtf8(error.what()),
                             my_logger::LogLevel::ERROR);
    return;
  }
  // Handling this event reads startTime and the durations from ProductivityBloc, so they must
  // still describe the finished cycle.
  productivity->add(
      ProductivityAddWorkRestCycleEvent{uid, mean(device->fatigueBeforeScores()), mean(device->fatigueAfterScores())});
  showBciLocalNotification(S::current().notification_productivityBackToWork());
}

void startWorkPhase(ProdTimerBloc& timer, const std::shared_ptr<DeviceScreenBloc>& device,
                    const std::shared_ptr<ProductivityBloc>& productivity) {
  // Sent as the start of the cycle once the following rest has run out.
  productivity->startTime = app::wallClockNow();
  timer.add(ProdStartTimerEvent{0});
  timer.startTimer(productivity->hasCycleToday ? kLongWork : productivity->workDuration, device, productivity);
  // tick applies the adaptive rules while this is set, so without a cycle today the phase simply
  // runs for workDuration.
  device->isProductivityCycleActive = productivity->hasCycleToday;
}

void finishProductivityDay(ProdTimerBloc& timer, DeviceScreenBloc& device) {
  timer.add(ProdFinishTimerEvent{0});
  // The event above leaves the timer alone; without this cancel, ticks would go on counting up
  // from the idle state.
  device.productivityTimer.cancel();
  device.isProductivityCycleActive = false;
  device.isCollectingFatigueBefore = false;
  device.isCollectingFatigueAfter = false;
  device.fatigueAccumulation = 0;
}

// Clearing the flag makes a repeated call do nothing. The phase timer is not touched here.
void takeProductivityFinish(ProdTimerBloc& timer, DeviceScreenBloc& device) {
  if (!device.productivityFinishPending) return;
  timer.add(ProdFinishTimerEvent{0});
  device.productivityFinishPending = false;
}
