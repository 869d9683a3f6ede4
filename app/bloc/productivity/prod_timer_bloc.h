#pragma once

// The work/rest timer of the productivity feature. It counts the seconds of the current
// phase, ends a work phase (early, in the adaptive form), works out the length of the
// rest, opens the windows in which the device session collects fatigue scores, shows the
// two desktop notifications and reports each cycle finished with a device connected to
// the productivity holder.
//
// The one-second phase timer runs on appScheduler() and lives in the device session's
// productivityTimer slot, so the device session can cancel it when monitoring stops or
// the device is lost. A phase holds the two holders only weakly: a tick after either is
// gone, or after this holder is gone, does nothing. One holder serves the whole run.
// UI thread only.

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/core/event_state_holder.h"

class DeviceScreenBloc;
class ProductivityBloc;

// idle (0, false, false), work (count, isStarted) or rest (count, isSleep).
// isSecondStartOnDay is carried and always false.
struct ProdTimerState {
  int seconds = 0;
  bool isSecondStartOnDay = false;
  bool isSleep = false;
  bool isStarted = false;

  static ProdTimerState idle() { return {}; }
  static ProdTimerState work(int seconds) { return {seconds, false, false, true}; }
  static ProdTimerState rest(int seconds) { return {seconds, false, true, false}; }
  // "ProdTimerState(seconds: 0, isSecondStartOnDay: false, isSleep: false, isStarted: false)".
  QString toString() const;
  bool operator==(const ProdTimerState&) const = default;
};

// Shows the work state at 0; starts no timer.
struct ProdStartTimerEvent {
  int workDuration = 0;
  QString toString() const;
  bool operator==(const ProdStartTimerEvent&) const = default;
};

// Shows the idle state; cancels nothing.
struct ProdFinishTimerEvent {
  int seconds = 0;
  QString toString() const;
  bool operator==(const ProdFinishTimerEvent&) const = default;
};

using ProdTimerEvent = std::variant<ProdStartTimerEvent, ProdFinishTimerEvent>;

class ProdTimerBloc : public EventStateHolder<ProdTimerEvent, ProdTimerState> {
 public:
  ProdTimerBloc();

  // Starts a phase of `seconds` (work or rest, whichever the state shows when it ends)
  // and stores its timer in device->productivityTimer, cancelling the timer that slot
  // held. Emits nothing by itself. `device` and `productivity` are read at every tick.
  void startTimer(int seconds, const std::shared_ptr<DeviceScreenBloc>& device,
                  const std::shared_ptr<ProductivityBloc>& productivity);

  // The rest after a work phase whose fatigue-before mean is `m`: (m − m ÷ Fb × Fa) ÷ K
  // truncated and held to 300…900 s; none when the figure is not a finite number.
  static std::optional<int> restFromFatigue(double m, double fatigueBefore, double fatigueAfter,
                                            double fatigueCoefficient);
  // The rest after an adaptive work phase that ended at `seconds` with accumulation `a`:
  // 60 × round(a ÷ seconds × 10 + 5), halves away from zero.
  static int restAfterEarlyEnd(double a, int seconds);
  // The mean of a list, 0 for an empty one.
  static double mean(const std::vector<double>& values);

 private:
  struct Phase;
  void tick(const std::shared_ptr<Phase>& phase);
  void onTimerActive(const Phase& phase, DeviceScreenBloc& device);
  void onEndSeconds(const Phase& phase, const std::shared_ptr<DeviceScreenBloc>& device,
                    const std::shared_ptr<ProductivityBloc>& productivity);
};

// The page's calling order around the timer.
// Play: the cycle starts now; work state at 0; a phase of 2700 s when a cycle was
// counted today (adaptive while a device is connected), else of workDuration.
void startWorkPhase(ProdTimerBloc& timer, const std::shared_ptr<DeviceScreenBloc>& device,
                    const std::shared_ptr<ProductivityBloc>& productivity);
// Finish of the day: idle state, the phase timer cancelled, the cycle flags cleared and
// the accumulation reset. Nothing is reported.
void finishProductivityDay(ProdTimerBloc& timer, DeviceScreenBloc& device);
// After the device session ended the productivity work (productivityFinishPending): idle
// state and the flag cleared. Does nothing while the flag is not set.
void takeProductivityFinish(ProdTimerBloc& timer, DeviceScreenBloc& device);
