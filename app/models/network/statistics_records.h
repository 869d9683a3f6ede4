#pragma once

// The statistics records: the session totals, the individual-alpha answers with their
// period query, and the accumulated-fatigue slots with their query. Query records have a
// writer only; the others are value records.

#include <vector>

#include "app/models/network/json_record.h"

namespace api {

// The user's session totals; every field is left out of the JSON form when absent.
struct StateStatisticsData {
  std::optional<std::int64_t> totalCount = {};
  std::optional<double> totalHours = {};
  std::optional<std::int64_t> totalMinutes = {};
  std::optional<std::int64_t> rankPercentile = {};
  // State name to any JSON value.
  std::optional<OrderedJson> states = {};

  static StateStatisticsData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("StateStatisticsData", toJson()); }
  bool operator==(const StateStatisticsData&) const = default;
};

// Answer of GET /sessions/statistics; "data" is required.
struct StateStatisticsResponse {
  StateStatisticsData data = {};
  bool success = false;

  static StateStatisticsResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("StateStatisticsResponse", toJson()); }
  bool operator==(const StateStatisticsResponse&) const = default;
};

// Query of the two individual-alpha period calls; "from" and "to" always written, the
// others left out when absent.
struct PeriodRequest {
  QString from = {};
  QString to = {};
  std::optional<QString> step = {};
  std::optional<QString> type = {};
  std::optional<QString> timezoneOffset = {};
  std::optional<std::int64_t> limit = {};

  OrderedJson toJson() const;
};

// One session's individual alpha values (Hz); `startTime` is required.
struct AvgiAPFiAFByPeriodData {
  std::optional<QString> externalSessionId = {};
  std::optional<double> iaf = {};
  std::optional<double> iapf = {};
  std::optional<QString> endTime = {};
  QString startTime = {};

  static AvgiAPFiAFByPeriodData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("AvgiAPFiAFByPeriodData", toJson()); }
  bool operator==(const AvgiAPFiAFByPeriodData&) const = default;
};

namespace AvgiAPFiAFByPeriodDataEx {
// The start time's date as "dd.MM.yy" when it holds a "T"; else the start time as it is.
// Throws std::invalid_argument when it holds a "T" but is no ISO-8601 date-time.
QString shortDate(const AvgiAPFiAFByPeriodData& data);
}  // namespace AvgiAPFiAFByPeriodDataEx

// Answer of the two period calls; "list" is required.
struct AvgiAPFiAFByPeriodResponse {
  std::vector<AvgiAPFiAFByPeriodData> list = {};
  bool success = false;

  static AvgiAPFiAFByPeriodResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("AvgiAPFiAFByPeriodResponse", toJson()); }
  bool operator==(const AvgiAPFiAFByPeriodResponse&) const = default;
};

struct AvgIapfIafFromAllTimeData {
  std::optional<double> iapf = {};
  std::optional<double> iaf = {};

  static AvgIapfIafFromAllTimeData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("AvgIapfIafFromAllTimeData", toJson()); }
  bool operator==(const AvgIapfIafFromAllTimeData&) const = default;
};

// Answer of GET /sessions/statistics/avg-iapf-iaf. `success` keeps whatever JSON value
// arrived (false when absent or null); the statistics holder requires a flag.
struct AvgIapfIafFromAllTimeResponse {
  AvgIapfIafFromAllTimeData data = {};
  OrderedJson success = false;

  static AvgIapfIafFromAllTimeResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("AvgIapfIafFromAllTimeResponse", toJson()); }
  bool operator==(const AvgIapfIafFromAllTimeResponse&) const = default;
};

// Query of the fatigue slots call; "from" and "to" always written.
struct AcFatigueSlotRequest {
  QString from = {};
  QString to = {};
  std::optional<std::int64_t> minFatigue = {};
  std::optional<QString> timezoneOffset = {};

  OrderedJson toJson() const;
};

// One accumulated-fatigue slot; "groupDate" is required, "slotCount" defaults to 1.
struct AcFatigueSlotData {
  static constexpr const char* recordName = "AcFatigueSlotData";
  std::optional<QString> startTime = {};
  std::optional<QString> endTime = {};
  std::optional<double> fatigue = {};
  QString groupDate = {};
  std::int64_t slotCount = 1;

  static AcFatigueSlotData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash(recordName, toJson()); }
  bool operator==(const AcFatigueSlotData&) const = default;
};

}  // namespace api
