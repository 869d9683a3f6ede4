#pragma once

// The productivity work/rest feature's figures: the lengths of the next work and rest
// phases, the backend's counters and fatigue figures for the user's cycles, whether the
// offline mode may be used, and the start of the current cycle. One holder serves the
// whole run; the productivity page and the productivity timer read and write its fields
// directly, and it publishes only a coarse load state.
//
// Every request refers to the current local day, read from the wall clock
// (app::wallClockNow) when the request is built. A failed request is logged; the state
// then returns to loaded when an earlier reply has filled the fields, and otherwise stays
// loading. A failed cycle upload asks for no statistics. UI thread only.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "app/core/event_state_holder.h"
#include "app/utils/instant.h"

class BaseApiService;

// Loads the work/rest statistics: of today without `dateFrom`, else from that day (the
// offline period) to today.
struct ProductivityGetStatsEvent {
  std::optional<app::Instant> dateFrom = {};
  QString toString() const;
  bool operator==(const ProductivityGetStatsEvent&) const = default;
};

// Loads whether the offline mode is available.
struct ProductivityGetOfflineStatsEvent {
  QString toString() const;
  bool operator==(const ProductivityGetOfflineStatsEvent&) const = default;
};

// Records a finished cycle of the device session `uid`, then reloads today's statistics.
struct ProductivityAddWorkRestCycleEvent {
  QString uid;
  double fatigueBefore = 0;
  double fatigueAfter = 0;
  QString toString() const;
  bool operator==(const ProductivityAddWorkRestCycleEvent&) const = default;
};

using ProductivityEvent =
    std::variant<ProductivityGetStatsEvent, ProductivityGetOfflineStatsEvent, ProductivityAddWorkRestCycleEvent>;
QString toString(const ProductivityEvent& event);

// initial: nothing loaded yet; loading: a request is under way; loaded: the last
// request finished.
struct ProductivityState {
  enum class Kind { initial, loading, loaded };
  Kind kind = Kind::initial;

  static ProductivityState initial() { return {Kind::initial}; }
  static ProductivityState loading() { return {Kind::loading}; }
  static ProductivityState loaded() { return {Kind::loaded}; }
  // "ProductivityState.initial()", "ProductivityState.loading()", "ProductivityState.loaded()".
  QString toString() const;
  bool operator==(const ProductivityState&) const = default;
};

class ProductivityBloc : public EventStateHolder<ProductivityEvent, ProductivityState> {
 public:
  explicit ProductivityBloc(std::shared_ptr<BaseApiService> api);

  // Seconds of a normal work phase (1200 when the backend gives none).
  int workDuration = 0;
  // Seconds of the next rest (300 when the backend gives none).
  int restDuration = 0;
  bool isOfflineAvailable = false;
  std::int64_t workRestCount = 0;
  // A cycle was counted today (never after a request for the offline period).
  bool hasCycleToday = false;
  double fatigueBefore = 0;
  double fatigueAfter = 0;
  double fatigueCoefficient = 0;
  // Start of the current cycle; the play button sets it.
  app::Instant startTime = app::wallClockNow();

  // The "startTime" text of a cycle upload: the moment in UTC, standard date-time text,
  // "Z" (2025-03-14 09:30:00.000Z; microseconds only when not zero).
  static QString startTimeText(app::Instant moment);

 private:
  void getWorkRestCyclesStats(const ProductivityGetStatsEvent& event, Emitter& publish);
  void getWorkRestCyclesStatsOffline(Emitter& publish);
  void addWorkRestCycle(const ProductivityAddWorkRestCycleEvent& event, Emitter& publish);
  // Requests the statistics and applies the reply; `done` gets whether it succeeded.
  void requestStats(std::optional<app::Instant> dateFrom, std::function<void(bool)> done);
  // Logs a failure and ends the event's handling as the class comment says.
  void failed(const QString& method, const QString& message, Emitter publish);

  std::shared_ptr<BaseApiService> api_;
  bool hasReply_ = false;
};
