/*
 * Builds the LocalSession record that goes into the offline store from a session body, the token
 * pair and, when there is one, the record it replaces. parse fills the optional fields from the
 * body first and the replaced record second, then settles the start time and the user id; copyWith
 * swaps the tokens alone.
 */
#include "app/objectbox/local_records.h"

#include <QDateTime>

#include "app/models/network/session_records.h"
#include "app/utils/instant.h"
#include "app/utils/jwt_utils.h"

LocalSession LocalSession::parse(const QString& accessToken, std::int64_t attemptsCount, std::int64_t id,
                                 bool isUploaded, const std::optional<LocalSession>& replaced,
                                 std::optional<bool> presentInDB, const QString& refreshToken,
                                 const api::DbSession& body) {
  // Presence decides, not the value: an iaf of 0 in the body wins over a stored 9.5, while a body
  // without iaf keeps the 9.5. With neither, the field stays empty.
  auto pick = [&](const auto& fromBody, auto LocalSession::*field) {
    return fromBody ? fromBody : (replaced ? (*replaced).*field : fromBody);
  };
  LocalSession session;
  session.id = id;
  // Not merged with the replaced record: a body without this id gives an empty text.
  session.externalSessionId = body.externalSessionId.value_or(QString());
  session.rateUuid = pick(body.rateUuid, &LocalSession::rateUuid);
  session.iaf = pick(body.iaf, &LocalSession::iaf);
  session.iapf = pick(body.iapf, &LocalSession::iapf);
  session.startTime = pick(body.startTime, &LocalSession::startTime);
  session.endTime = pick(body.endTime, &LocalSession::endTime);
  session.timezoneOffset = pick(body.timezoneOffset, &LocalSession::timezoneOffset);
  session.ssoDeviceId = pick(body.ssoDeviceId, &LocalSession::ssoDeviceId);
  session.isCalibrationSuccessful = body.isCalibrationSuccessful;
  session.presentInDB = presentInDB;
  session.attemptsCount = attemptsCount;
  session.isUploaded = isUploaded;
  session.accessToken = accessToken;
  session.refreshToken = refreshToken;
  // An update keeps the stored start, so the session stays in its 48-hour window.
  const auto now = std::chrono::floor<std::chrono::milliseconds>(app::wallClockNow());
  session.startTimestamp = replaced ? replaced->startTimestamp : now.time_since_epoch().count();
  if (!replaced && body.startTime) {
    // ISO 8601; a text without zone designator is local time.
    const QDateTime start = QDateTime::fromString(*body.startTime, Qt::ISODateWithMs);
    // A text that does not parse leaves the current time set above.
    if (start.isValid()) session.startTimestamp = start.toMSecsSinceEpoch();
  }
  try {
    session.userId = app::getUserIdFromJwt(accessToken);
  } catch (const std::exception&) {
    session.userId = 0;  // not a token this client can read: no user id
  }
  return session;
}

// Everything but the token pair, userId included, stays as it was.
LocalSession LocalSession::copyWith(const QString& access, const QString& refresh) const {
  LocalSession copy = *this;
  copy.accessToken = access;
  copy.refreshToken = refresh;
  return copy;
}
