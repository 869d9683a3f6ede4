#pragma once

// The upload records of sessions, NFB scores and states. The interceptors read request
// bodies back through their fromJson; a missing required key or a value of another JSON
// type throws JsonTypeError.

#include <map>
#include <vector>

#include "app/models/network/json_record.h"

namespace api {

// The session record; toJson leaves out every absent field and always writes
// `isCalibrationSuccessful` (true when absent or null on reading).
struct DbSession {
  std::optional<QString> externalSessionId = {};
  std::optional<QString> rateUuid = {};
  std::optional<double> iaf = {};
  std::optional<double> iapf = {};
  std::optional<QString> startTime = {};
  std::optional<QString> endTime = {};
  std::optional<QString> timezoneOffset = {};
  bool isCalibrationSuccessful = true;
  std::optional<std::int64_t> ssoDeviceId = {};
  std::optional<QString> userId = {};

  static DbSession fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
};

// One NFB score sample; `heartRate` is the only optional field.
struct SessionNFBs {
  QString detectedAt = {};
  std::int64_t microTime = 0;
  std::int64_t score = 0;
  double alpha1 = 0;
  double alpha2 = 0;
  double beta = 0;
  double theta = 0;
  double accumulatedFatigue = 0;
  QString externalUuid = {};
  std::optional<double> heartRate = {};
  double fatigueScore = 0;
  double gravityScore = 0;
  double concentrationScore = 0;
  double relaxationScore = 0;

  static SessionNFBs fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
};

struct SessionNFBsRequest {
  QString externalSessionId = {};
  std::vector<SessionNFBs> scores = {};

  static SessionNFBsRequest fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
};

// One state sample; `states` values must be JSON integers.
struct SessionStatesRequest {
  QString externalSessionId = {};
  QString detectedAt = {};
  std::int64_t microTime = 0;
  std::map<QString, std::int64_t> states = {};
  QString externalUuid = {};
  QString type = {};

  static SessionStatesRequest fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
};

}  // namespace api
