#pragma once

// The work-rest cycle records: the statistics and offline-availability queries with
// their answers, and the body of one finished cycle. Durations are in seconds.

#include "app/models/network/json_record.h"

namespace api {

// Query of GET /work-rest-cycles/status: all four keys.
struct WorkRestCycleStatsRequest {
  QString from = {};
  QString to = {};
  std::int64_t minimalCountForPeriod = 1;
  bool isOffline = false;

  OrderedJson toJson() const;
};

// Query of GET /work-rest-cycles/offline-availability; "timezoneOffset" only when set.
struct WorkRestCycleStatsOfflineRequest {
  QString from = {};
  QString to = {};
  std::int64_t minimalDaysCountForPeriod = 5;
  std::int64_t minimalCycleDuration = 20;
  std::optional<QString> timezoneOffset = {};

  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("WorkRestCycleStatsOfflineRequest", toJson()); }
  bool operator==(const WorkRestCycleStatsOfflineRequest&) const = default;
};

// Body of POST /work-rest-cycles/add: all seven keys.
struct WorkRestCycleAddRequest {
  QString externalSessionId = {};
  QString startTime = {};
  double fatigueBefore = 0;
  double fatigueAfter = 0;
  std::int64_t restDuration = 0;
  std::int64_t workDuration = 0;
  QString externalUuid = {};

  OrderedJson toJson() const;
};

// The cycle statistics of a day or a period; `workRestCount` is required.
struct WorkRestCycleStatsData {
  std::int64_t workRestCount = 0;
  std::optional<std::int64_t> restDuration = {};
  std::optional<std::int64_t> workDuration = {};
  std::optional<double> fatigueBefore = {};
  std::optional<double> fatigueAfter = {};
  std::optional<double> fatigueCoefficient = {};

  static WorkRestCycleStatsData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("WorkRestCycleStatsData", toJson()); }
  bool operator==(const WorkRestCycleStatsData&) const = default;
};

struct WorkRestCycleStatsResponse {
  WorkRestCycleStatsData data = {};

  static WorkRestCycleStatsResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const { return OrderedJson{{"data", data.toJson()}}; }
  QString toString() const;
  std::size_t hash() const { return recordHash("WorkRestCycleStatsResponse", toJson()); }
  bool operator==(const WorkRestCycleStatsResponse&) const = default;
};

// All three fields required.
struct WorkRestCycleOfflineAvailabilityData {
  std::int64_t workRestDaysCount = 0;
  std::int64_t workRestDaysTarget = 0;
  bool isOfflineAvailable = false;

  static WorkRestCycleOfflineAvailabilityData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("WorkRestCycleOfflineAvailabilityData", toJson()); }
  bool operator==(const WorkRestCycleOfflineAvailabilityData&) const = default;
};

struct WorkRestCycleOfflineAvailabilityResponse {
  WorkRestCycleOfflineAvailabilityData data = {};

  static WorkRestCycleOfflineAvailabilityResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const { return OrderedJson{{"data", data.toJson()}}; }
  QString toString() const;
  std::size_t hash() const { return recordHash("WorkRestCycleOfflineAvailabilityResponse", toJson()); }
  bool operator==(const WorkRestCycleOfflineAvailabilityResponse&) const = default;
};

}  // namespace api
