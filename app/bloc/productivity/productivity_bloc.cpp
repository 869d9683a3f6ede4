/*
 * Loads the work and rest figures from the backend, keeps them in fields and reports finished
 * cycles. A handler publishes loading, sends its request and publishes loaded from the reply's
 * callback, holding a completion until then. The state carries no data: ProdTimerBloc reads the
 * durations, counts and fatigue figures straight from the fields, and also writes startTime and
 * both durations, which addWorkRestCycle sends. hasReply_ records that some request has succeeded,
 * which lets a later failure fall back to loaded.
 */
#include "app/bloc/productivity/productivity_bloc.h"

#include <chrono>

#include "app/api/service/base_api_service.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/time_uuid.h"
#include "my_logger/my_logger.h"

namespace {

// The offline period: six days before today.
constexpr auto kOfflinePeriod = std::chrono::seconds(518400);

// Seventeen significant digits are enough to read back the same double, at the price of texts such
// as 0.10000000000000001 for 0.1.
QString number(double value) { return QString::number(value, 'g', 17); }

// Converted to local time first, so the day's bounds are those of the user's day.
QString dayStart(app::Instant moment) { return app::startDayFormat().format(app::toLocalDateTime(moment)); }
QString dayEnd(app::Instant moment) { return app::endDayFormat().format(app::toLocalDateTime(moment)); }

}  // namespace

QString ProductivityGetStatsEvent::toString() const {
  const QString value =
      dateFrom ? app::standardDateTimeText(app::toLocalDateTime(*dateFrom), app::microsecondsOfMillisecond(*dateFrom))
               : QStringLiteral("null");
  return QStringLiteral("ProductivityEvent.getStats(dateFrom: %1)").arg(value);
}

QString ProductivityGetOfflineStatsEvent::toString() const {
  return QStringLiteral("ProductivityEvent.getOfflineStats()");
}

// The three texts go in through one arg call, so a percent sign and digit inside uid is not taken
// for a placeholder.
QString ProductivityAddWorkRestCycleEvent::toString() const {
  return QStringLiteral("ProductivityEvent.addWorkRestCycle(uid: %1, fatigueBefore: %2, fatigueAfter: %3)")
      .arg(uid, number(fatigueBefore), number(fatigueAfter));
}

QString toString(const ProductivityEvent& event) {
  return std::visit([](const auto& e) { return e.toString(); }, event);
}

QString ProductivityState::toString() const {
  switch (kind) {
    case Kind::initial: return QStringLiteral("ProductivityState.initial()");
    case Kind::loading: return QStringLiteral("ProductivityState.loading()");
    case Kind::loaded: return QStringLiteral("ProductivityState.loaded()");
  }
  return {};
}

ProductivityBloc::ProductivityBloc(std::shared_ptr<BaseApiService> api)
    : EventStateHolder(ProductivityState::initial()), api_(std::move(api)) {
  // Handlers get the emitter by reference but return before the reply arrives, so they copy it
  // into their callbacks.
  on<ProductivityGetStatsEvent>(
      [this](const ProductivityGetStatsEvent& event, Emitter& publish) { getWorkRestCyclesStats(event, publish); });
  on<ProductivityGetOfflineStatsEvent>(
      [this](const ProductivityGetOfflineStatsEvent&, Emitter& publish) { getWorkRestCyclesStatsOffline(publish); });
  on<ProductivityAddWorkRestCycleEvent>(
      [this](const ProductivityAddWorkRestCycleEvent& event, Emitter& publish) { addWorkRestCycle(event, publish); });
}

QString ProductivityBloc::startTimeText(app::Instant moment) { return app::dbTime(moment); }

// Logs the failure and returns to loaded if an earlier reply has filled fields worth showing;
// before a first success the state stays at loading.
void ProductivityBloc::failed(const QString& method, const QString& message, Emitter publish) {
  my_logger::MyLogger::log(QStringLiteral("ProductivityBloc"), my_logger::DataLogType::NETWORK, method, message,
                           my_logger::LogLevel::ERROR);
  if (hasReply_) publish(ProductivityState::loaded());
}

// A date makes this an offline request from that day to the end of today with a minimal count of
// 4; without one it covers today alone with a minimal count of 1. On failure the fields keep their
// values and done gets false. Once the holder is gone, done is not called.
void ProductivityBloc::requestStats(std::optional<app::Instant> dateFrom, std::function<void(bool)> done) {
  const app::Instant today = app::wallClockNow();
  const bool isOffline = dateFrom.has_value();
  api::WorkRestCycleStatsRequest request{.from = dayStart(dateFrom.value_or(today)),
                                         .to = dayEnd(today),
                                         .minimalCountForPeriod = isOffline ? 4 : 1,
                                         .isOffline = isOffline};
  api_->getWorkRestCyclesStats(request, [this, alive = aliveToken(), isOffline, done = std::move(done)](
                                            api::ApiResult<api::WorkRestCycleStatsResponse> reply) {
    if (!alive.alive()) return;
    if (!reply) {
      my_logger::MyLogger::log(QStringLiteral("ProductivityBloc"), my_logger::DataLogType::NETWORK,
                               QStringLiteral("getWorkRestCyclesStats"), reply.error().toString(),
                               my_logger::LogLevel::ERROR);
      return done(false);
    }
    const api::WorkRestCycleStatsData& data = reply->data;
    // Without figures from the backend, work is 20 minutes and rest 5.
    workDuration = static_cast<int>(data.workDuration.value_or(1200));
    restDuration = static_cast<int>(data.restDuration.value_or(300));
    workRestCount = data.workRestCount;
    // The count of a dated request may include earlier days, so it cannot prove a cycle today.
    // startWorkPhase picks the long adaptive phase by this flag.
    hasCycleToday = !isOffline && workRestCount > 0;
    fatigueAfter = data.fatigueAfter.value_or(0);
    // A zero here or in the coefficient makes restFromFatigue yield none, which leaves
    // restDuration as it was.
    fatigueBefore = data.fatigueBefore.value_or(0);
    fatigueCoefficient = data.fatigueCoefficient.value_or(0);
    hasReply_ = true;
    done(true);
  });
}

void ProductivityBloc::getWorkRestCyclesStats(const ProductivityGetStatsEvent& event, Emitter& publish) {
  publish(ProductivityState::loading());
  auto completion = std::make_shared<Completion>(publish.hold());
  // No life check is needed here, because requestStats makes it before calling done.
  requestStats(event.dateFrom, [this, publish, completion](bool ok) {
    if (ok || hasReply_) publish(ProductivityState::loaded());
    completion->complete();
  });
}

void ProductivityBloc::getWorkRestCyclesStatsOffline(Emitter& publish) {
  publish(ProductivityState::loading());
  auto completion = std::make_shared<Completion>(publish.hold());
  const app::Instant today = app::wallClockNow();
  // Six days back from today, with both end days included, spans seven calendar days.
  api::WorkRestCycleStatsOfflineRequest request{.from = dayStart(today - kOfflinePeriod), .to = dayEnd(today)};
  api_->getWorkRestCyclesOffline(request, [this, alive = aliveToken(), publish, completion](
                                              api::ApiResult<api::WorkRestCycleOfflineAvailabilityResponse> reply) {
    if (!alive.alive()) return;
    if (!reply) {
      failed(QStringLiteral("getWorkRestCyclesOffline"), reply.error().toString(), publish);
    } else {
      isOfflineAvailable = reply->data.isOfflineAvailable;
      // This reply fills isOfflineAvailable alone, yet it counts as a success: a stats request
      // that fails afterwards still publishes loaded, with the durations unchanged.
      hasReply_ = true;
      publish(ProductivityState::loaded());
    }
    completion->complete();
  });
}

// Records the cycle, then reloads today's figures so that the count includes it. Loaded is
// published after the reload, not after the recording.
void ProductivityBloc::addWorkRestCycle(const ProductivityAddWorkRestCycleEvent& event, Emitter& publish) {
  publish(ProductivityState::loading());
  auto completion = std::make_shared<Completion>(publish.hold());
  // Built before the reload, which overwrites workDuration and restDuration. At this point they
  // still hold what the timer ran with, including the values it stored after an early end.
  api::WorkRestCycleAddRequest request{.externalSessionId = event.uid,
                                       .startTime = startTimeText(startTime),
                                       .fatigueBefore = event.fatigueBefore,
                                       .fatigueAfter = event.fatigueAfter,
                                       .restDuration = restDuration,
                                       .workDuration = workDuration,
                                       .externalUuid = app::newTimeUuid(app::wallClockNow())};
  api_->addWorkRestCycle(request,
                         [this, alive = aliveToken(), publish, completion](api::ApiResult<api::DefaultResponse> reply) {
                           if (!alive.alive()) return;
                           if (!reply) {
                             // The figures are not reloaded after a failed recording, and the
                             // cycle is not sent again from here.
                             failed(QStringLiteral("addWorkRestCycle"), reply.error().toString(), publish);
                             return completion->complete();
                           }
                           // The completion passes on to this second request and is completed in
                           // its callback, after the last publish.
                           requestStats(std::nullopt, [this, publish, completion](bool ok) {
                             if (ok || hasReply_) publish(ProductivityState::loaded());
                             completion->complete();
                           });
                         });
}
