#pragma once

// StatisticsCubit: the application-wide holder of the user's individual alpha frequency
// (IAF) and individual alpha peak frequency (IAPF) statistics kept by the backend. The
// root view makes one at start and shares it with the device session; it is never reset,
// so a previous user's values stay until the next loads replace them.
//
// Every loader completes normally; the backend's failures are reported through the
// states (InternalServerError for 500-503, ExceptionNfb otherwise, also when no answer
// arrived at all). With the "mockDataValue" preference on, the loaders show demo data
// instead of asking the backend. UI thread only.

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/api/service/api_error.h"
#include "app/core/async_done.h"
#include "app/core/state_holder.h"
#include "app/models/network/json_record.h"
#include "app/models/network/statistics_records.h"

class BaseApiService;

// The deviation of IAPF from IAF per session (percent), keyed by the session's start
// time in the order the backend listed them; none where the session lacks one value.
using IapfStats = std::vector<std::pair<QDateTime, std::optional<double>>>;

// The holder's states. All variants carry the same four values; two states are equal
// when they are of the same variant with equal `error`, whatever their values.
struct StatisticsState {
  enum class Kind {
    plain,                // new values (the base variant)
    waitingNfb,           // a load has started
    successNfb,           // a load has finished
    exceptionNfb,         // the backend said no, or the request failed; see `error`
    internalServerError,  // the backend answered 500, 501, 502 or 503
  };

  Kind kind = Kind::plain;
  double iAFAvg = 0;
  double iAPFAvg = 0;
  IapfStats iAPFStats = {};
  std::vector<api::AvgiAPFiAFByPeriodData> iAPF = {};
  // ExceptionNfb only: an empty object when the backend said no, the answer's body for
  // an HTTP failure, else the failure's text.
  std::optional<api::OrderedJson> error = {};

  // A base-variant state with the given values replaced; `error` is not carried over.
  StatisticsState copyWith(std::optional<double> iAFAvg = std::nullopt, std::optional<double> iAPFAvg = std::nullopt,
                           std::optional<IapfStats> iAPFStats = std::nullopt,
                           std::optional<std::vector<api::AvgiAPFiAFByPeriodData>> iAPF = std::nullopt) const;
  // The same values in another variant.
  StatisticsState as(Kind variant, std::optional<api::OrderedJson> error = std::nullopt) const;
  bool operator==(const StatisticsState& other) const { return kind == other.kind && error == other.error; }
};

// The value under `at` in the map; inserting a key that is there keeps its position.
void putIapfStat(IapfStats& stats, const QDateTime& at, std::optional<double> value);

class StatisticsCubit : public StateHolder<StatisticsState> {
 public:
  // Whether the demo data is switched on ("mockDataValue"), read at every load.
  using MockDataFlag = std::function<bool()>;
  // A uniformly random number in [0, 1).
  using RandomSource = std::function<double()>;

  // Without `api` the loaders complete at once and change nothing (the fakes of the
  // tests derive from this). Without `mockData` the demo data is off; without `random`
  // a generator of unfixed seed serves the demo data.
  explicit StatisticsCubit(std::shared_ptr<BaseApiService> api = {}, MockDataFlag mockData = {},
                           RandomSource random = {});

  // The IAF and IAPF of the last seven sessions since 1 January 2023 into `iAPF`.
  // Nothing happens in demo mode.
  virtual void getLastIapfs(AsyncDone done);
  // The per-session deviation of the period ("yyyy-MM-ddT00:00:00" to
  // "yyyy-MM-ddT23:59:59", local dates) into `iAPFStats`, one new-values and one success
  // state per record.
  virtual void getAvgIapfStats(const QString& from, const QString& to, AsyncDone done);
  // The all-time averages into `iAFAvg` and `iAPFAvg` (0 where the answer lacks one).
  virtual void getAvgIafStatsFromAllTime(AsyncDone done);
  // The period of the home screen's deviations: the six days before `today` and `today`
  // ("yyyy-MM-ddT00:00:00" to "yyyy-MM-ddT23:59:59").
  static std::pair<QString, QString> lastSevenDays(const QDate& today);
  // Asks again for every figure the home screen shows (the last sessions' values, the
  // deviations of the last seven days to the local date, the all-time averages), as
  // after a session's record was closed; the three requests run side by side.
  void reloadFigures();
  // Emits demo values at once: seven random deviations in [0, 100) over the last seven
  // days and one random average in [7, 12) for both IAF and IAPF.
  void generateMockStatisticsState();
  // Back to the start values (after a log-out or an account deletion): nothing of the
  // previous user stays.
  virtual void reset() { emitState(StatisticsState{}); }

  // The product's: the backend client and the preference from the container.
  static std::shared_ptr<StatisticsCubit> make();

 private:
  bool mockData() const { return mockData_ && mockData_(); }
  void fail(const api::ApiError& error);

  std::shared_ptr<BaseApiService> api_;
  MockDataFlag mockData_;
  RandomSource random_;
};
