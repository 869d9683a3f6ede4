/*
 * Loads IAF and IAPF figures from the backend, or makes demo ones, and publishes them as
 * StatisticsState values. The three loaders share one state: each answer is laid over whatever
 * state() holds when it arrives, so requests running side by side keep each other's values, while
 * the variant is that of the last to report. New values go out in a plain state first and then
 * again as a success. Failed requests pass through fail(), which picks the variant and its error.
 */
#include "app/bloc/statistics/statistics_cubit.h"

#include <QSettings>
#include <QTimeZone>

#include <cmath>
#include <random>

#include "app/api/service/base_api_service.h"
#include "app/di/get_it.h"
#include "app/utils/instant.h"

namespace {

const QString kFirstDay = QStringLiteral("2023-01-01T00:00:00");

QString endOfDay(const QDate& date) {
  return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59");
}

// The engine sits behind a shared_ptr because the returned std::function may be copied: copies
// then draw from one sequence instead of repeating each other's numbers.
StatisticsCubit::RandomSource unseededRandom() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

// Takes in 500 to 503 only; a 504, for example, is no server error here and ends as exceptionNfb
// with its body.
bool isServerError(const api::ApiError& error) {
  if (error.kind != api::ApiError::Kind::http || !error.http || !error.http->response) return false;
  const int status = error.http->response->statusCode;
  return status >= 500 && status <= 503;
}

}  // namespace

// Starts from a fresh state, which is why the variant falls back to plain and error is empty. A
// missing argument keeps the current value; an empty list given as argument replaces it.
StatisticsState StatisticsState::copyWith(std::optional<double> iAFAvg_, std::optional<double> iAPFAvg_,
                                          std::optional<IapfStats> iAPFStats_,
                                          std::optional<std::vector<api::AvgiAPFiAFByPeriodData>> iAPF_) const {
  StatisticsState next;
  next.iAFAvg = iAFAvg_.value_or(iAFAvg);
  next.iAPFAvg = iAPFAvg_.value_or(iAPFAvg);
  next.iAPFStats = iAPFStats_ ? std::move(*iAPFStats_) : iAPFStats;
  next.iAPF = iAPF_ ? std::move(*iAPF_) : iAPF;
  return next;
}

StatisticsState StatisticsState::as(Kind variant, std::optional<api::OrderedJson> error_) const {
  StatisticsState next = copyWith();
  next.kind = variant;
  next.error = std::move(error_);
  return next;
}

void putIapfStat(IapfStats& stats, const QDateTime& at, std::optional<double> value) {
  for (auto& entry : stats) {
    if (entry.first == at) {
      entry.second = value;
      return;
    }
  }
  stats.emplace_back(at, value);
}

StatisticsCubit::StatisticsCubit(std::shared_ptr<BaseApiService> api, MockDataFlag mockData, RandomSource random)
    : StateHolder(StatisticsState{}),
      api_(std::move(api)),
      mockData_(std::move(mockData)),
      random_(random ? std::move(random) : unseededRandom()) {}

std::shared_ptr<StatisticsCubit> StatisticsCubit::make() {
  return std::make_shared<StatisticsCubit>(getIt.get<BaseApiService>(), [] {
    return getIt.get<QSettings>()->value(QStringLiteral("mockDataValue"), false).toBool();
  });
}

// The order of the checks matters: a 500 to 503 also has a response and would otherwise be caught
// by the second test, publishing its body under exceptionNfb.
void StatisticsCubit::fail(const api::ApiError& error) {
  if (isServerError(error)) return emitState(state().as(StatisticsState::Kind::internalServerError));
  if (error.kind == api::ApiError::Kind::http && error.http && error.http->response)
    return emitState(state().as(StatisticsState::Kind::exceptionNfb, error.http->response->data));
  // No answer at all, or an answer that does not fit its record: the failure itself.
  emitState(state().as(StatisticsState::Kind::exceptionNfb, api::OrderedJson(error.toString().toStdString())));
}

// Counts today as one of the seven, hence minus 6: for 3 March 2024 the period runs from
// 2024-02-26T00:00:00 to 2024-03-03T23:59:59.
std::pair<QString, QString> StatisticsCubit::lastSevenDays(const QDate& today) {
  return {today.addDays(-6).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00"),
          today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59")};
}

// In demo mode the first call does nothing and the other two each make a fresh set of demo values,
// of which the second stays.
void StatisticsCubit::reloadFigures() {
  const auto [from, to] = lastSevenDays(QDate::currentDate());
  getLastIapfs({});
  getAvgIapfStats(from, to, {});
  getAvgIafStatsFromAllTime({});
}

void StatisticsCubit::getLastIapfs(AsyncDone done) {
  if (!api_ || mockData()) return complete(done);
  emitState(state().as(StatisticsState::Kind::waitingNfb));
  api::PeriodRequest request;
  request.from = kFirstDay;
  // The last day is the current one in UTC, unlike in reloadFigures(), which counts by the local
  // date.
  request.to = endOfDay(app::toUtcDateTime(app::wallClockNow()).date());
  request.limit = 7;
  api_->lastIapfIafStats(request, [this, alive = aliveToken(),
                                   done = std::move(done)](api::ApiResult<api::AvgiAPFiAFByPeriodResponse> answer) {
    // The holder may be gone when the answer comes, so no state is read or emitted before this
    // check; done completes all the same, so that the caller is not left waiting.
    if (!alive.alive()) return complete(done);
    if (!answer) {
      fail(answer.error());
    } else if (answer->success) {
      // Equality looks at variant and error alone, so two successes in a row would compare equal;
      // the plain state between them makes each a change.
      emitState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, answer->list));
      emitState(state().as(StatisticsState::Kind::successNfb));
    } else {
      emitState(state().as(StatisticsState::Kind::exceptionNfb, api::OrderedJson::object()));
    }
    complete(done);
  });
}

void StatisticsCubit::getAvgIafStatsFromAllTime(AsyncDone done) {
  if (!api_) return complete(done);
  if (mockData()) {
    generateMockStatisticsState();
    return complete(done);
  }
  api_->getAvgIapfIafStatsFromAllTime(
      [this, alive = aliveToken(), done = std::move(done)](api::ApiResult<api::AvgIapfIafFromAllTimeResponse> answer) {
        if (!alive.alive()) return complete(done);
        if (!answer) {
          fail(answer.error());
        } else if (answer->success == api::OrderedJson(true)) {
          const double iaf = answer->data.iaf.value_or(0);
          const double iapf = answer->data.iapf.value_or(0);
          emitState(state().copyWith(iaf, iapf));
          emitState(state().as(StatisticsState::Kind::successNfb));
        } else {
          emitState(state().as(StatisticsState::Kind::exceptionNfb, api::OrderedJson::object()));
        }
        complete(done);
      });
}

void StatisticsCubit::getAvgIapfStats(const QString& from, const QString& to, AsyncDone done) {
  if (!api_) return complete(done);
  if (mockData()) {
    generateMockStatisticsState();
    return complete(done);
  }
  emitState(state().as(StatisticsState::Kind::waitingNfb));
  api::PeriodRequest request;
  request.from = from;
  request.to = to;
  api_->getAvgIapfStats(request, [this, alive = aliveToken(),
                                  done = std::move(done)](api::ApiResult<api::AvgiAPFiAFByPeriodResponse> answer) {
    if (!alive.alive()) return complete(done);
    if (!answer) {
      fail(answer.error());
      return complete(done);
    }
    if (!answer->success) {
      emitState(state().as(StatisticsState::Kind::exceptionNfb, api::OrderedJson::object()));
      return complete(done);
    }
    // Begins empty, so the map of an earlier period is replaced, not extended.
    IapfStats stats;
    for (const auto& record : answer->list) {
      const QDateTime at = QDateTime::fromString(record.startTime, Qt::ISODateWithMs);
      std::optional<double> value;
      // With an IAPF of 10.5 and an IAF of 10 this gives 10.5 * 100 / 10 - 100 = 5: IAPF lies 5
      // percent above IAF.
      if (record.iapf && record.iaf) value = *record.iapf * 100 / *record.iaf - 100;
      putIapfStat(stats, at, value);
      emitState(state().copyWith(std::nullopt, std::nullopt, stats));
      emitState(state().as(StatisticsState::Kind::successNfb));
    }
    complete(done);
  });
}

void StatisticsCubit::generateMockStatisticsState() {
  const QDateTime now = app::toLocalDateTime(app::wallClockNow());
  IapfStats stats;
  for (int daysBack = 6; daysBack >= 0; --daysBack) stats.emplace_back(now.addDays(-daysBack), random_() * 100);
  // The first draw gives a whole number from 0 to 4, the second a fraction: draws of 0.5 and 0.25
  // make k 2 and v 9.25.
  const double k = std::floor(random_() * 5);
  const double v = k + 7 + random_();
  StatisticsState next;
  next.kind = StatisticsState::Kind::successNfb;
  next.iAFAvg = v;
  next.iAPFAvg = v;
  next.iAPFStats = std::move(stats);
  emitState(std::move(next));
}
