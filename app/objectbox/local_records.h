#pragma once

// The offline store's records of uploads that the backend client writes before sending
// and marks uploaded when the backend accepts them. Each carries the token pair it is
// sent with (empty texts when it takes them from its session or the signed-in user).

#include <QString>

#include <cstdint>
#include <optional>

namespace api {
struct DbSession;
}

struct LocalSession {
  std::int64_t id = 0;
  QString externalSessionId;
  std::optional<QString> rateUuid;
  std::optional<double> iaf;
  std::optional<double> iapf;
  std::optional<QString> startTime;
  std::optional<QString> endTime;
  std::optional<QString> timezoneOffset;
  bool isCalibrationSuccessful = true;
  std::optional<std::int64_t> ssoDeviceId;
  std::optional<bool> presentInDB;
  std::int64_t attemptsCount = 0;
  bool isUploaded = false;
  QString accessToken;
  QString refreshToken;
  // Start of the session in milliseconds since the epoch.
  std::int64_t startTimestamp = 0;
  // The "id" claim of the access token (0 when it has none).
  std::int64_t userId = 0;

  // The record to store for a session body: fields the body lacks come from `replaced`.
  // `startTimestamp` is the replaced record's; without one, the body's start time when it
  // parses (ISO 8601, local time without a zone designator), else the wall clock's now.
  static LocalSession parse(const QString& accessToken, std::int64_t attemptsCount, std::int64_t id, bool isUploaded,
                            const std::optional<LocalSession>& replaced, std::optional<bool> presentInDB,
                            const QString& refreshToken, const api::DbSession& body);
  LocalSession copyWith(const QString& accessToken, const QString& refreshToken) const;
  bool operator==(const LocalSession&) const = default;
};

struct LocalNfb {
  std::int64_t id = 0;
  QString externalSessionId;
  QString request;  // JSON text of the whole upload
  std::int64_t attemptsCount = 0;
  QString date;
  std::int64_t score = 0;
  double accumulatedFatigue = 0;
  double heartRateM = 0;
  bool isUploaded = false;
  std::int64_t microTime = 0;
  QString externalUuid;
  double fatigueScore = 0;
  double gravityScore = 0;
  double concentrationScore = 0;
  double relaxationScore = 0;
  // A copy with the given fields replaced.
  LocalNfb copyWith(std::optional<std::int64_t> attemptsCount, std::optional<bool> isUploaded) const {
    LocalNfb copy = *this;
    if (attemptsCount) copy.attemptsCount = *attemptsCount;
    if (isUploaded) copy.isUploaded = *isUploaded;
    return copy;
  }
  bool operator==(const LocalNfb&) const = default;
};

struct LocalState {
  std::int64_t id = 0;
  QString externalSessionId;
  QString request;
  std::int64_t attemptsCount = 0;
  QString date;
  QString type;
  QString states;  // JSON text of the states map
  bool isUploaded = false;
  QString externalUuid;
  std::int64_t microTime = 0;
  // A copy with the given fields replaced.
  LocalState copyWith(std::optional<std::int64_t> attemptsCount, std::optional<bool> isUploaded) const {
    LocalState copy = *this;
    if (attemptsCount) copy.attemptsCount = *attemptsCount;
    if (isUploaded) copy.isUploaded = *isUploaded;
    return copy;
  }
  bool operator==(const LocalState&) const = default;
};

struct LocalOtherRequest {
  std::int64_t id = 0;
  QString externalSessionId;
  QString request;  // JSON text of the body
  QString type;     // the HTTP method
  QString externalUuid;
  QString path;
  std::int64_t attemptsCount = 0;
  bool isUploaded = false;
  QString accessToken;
  QString refreshToken;
  // A copy with the given fields replaced (designated initialisers name them).
  struct Changes {
    std::optional<std::int64_t> id = {};
    std::optional<QString> externalSessionId = {}, request = {}, type = {}, externalUuid = {}, path = {};
    std::optional<bool> isUploaded = {};
    std::optional<std::int64_t> attemptsCount = {};
    std::optional<QString> accessToken = {}, refreshToken = {};
  };
  LocalOtherRequest copyWith(const Changes& changes) const {
    LocalOtherRequest copy = *this;
    if (changes.id) copy.id = *changes.id;
    if (changes.externalSessionId) copy.externalSessionId = *changes.externalSessionId;
    if (changes.request) copy.request = *changes.request;
    if (changes.type) copy.type = *changes.type;
    if (changes.externalUuid) copy.externalUuid = *changes.externalUuid;
    if (changes.path) copy.path = *changes.path;
    if (changes.isUploaded) copy.isUploaded = *changes.isUploaded;
    if (changes.attemptsCount) copy.attemptsCount = *changes.attemptsCount;
    if (changes.accessToken) copy.accessToken = *changes.accessToken;
    if (changes.refreshToken) copy.refreshToken = *changes.refreshToken;
    return copy;
  }
  bool operator==(const LocalOtherRequest&) const = default;
};
