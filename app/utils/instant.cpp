/*
 * Reads the clocks and splits a microsecond moment into the whole milliseconds that QDateTime can
 * hold and the microseconds left over, which standardDateTimeText can join again. Both parts are
 * rounded the same way, so they also fit together before 1970. The replaceable clock affects
 * wallClockNow alone; currentInstant does not ask it.
 */
#include "app/utils/instant.h"

#include "app/utils/date_pattern.h"

namespace app {
namespace {

std::function<Instant()>& wallClock() {
  static std::function<Instant()> clock;
  return clock;
}

qint64 FloorMilliseconds(Instant instant) {
  // floor goes toward the past where a plain cast goes toward zero: -1 microsecond gives -1
  // millisecond, and microsecondsOfMillisecond gives the matching 999.
  return std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
}

}  // namespace

Instant currentInstant() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

Instant wallClockNow() {
  const auto& clock = wallClock();
  return clock ? clock() : currentInstant();
}

void setWallClock(std::function<Instant()> clock) { wallClock() = std::move(clock); }

QDateTime toLocalDateTime(Instant instant) {
  return QDateTime::fromMSecsSinceEpoch(FloorMilliseconds(instant), Qt::LocalTime);
}

QDateTime toUtcDateTime(Instant instant) { return QDateTime::fromMSecsSinceEpoch(FloorMilliseconds(instant), Qt::UTC); }

int microsecondsOfMillisecond(Instant instant) {
  const auto sinceEpoch = instant.time_since_epoch().count();
  return static_cast<int>(((sinceEpoch % 1000) + 1000) % 1000);
}

QString standardDateTimeText(const QDateTime& dateTime, int microseconds) {
  static const DateFormat kStandard(QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS"));
  QString text = kStandard.format(dateTime);
  if (microseconds != 0) {
    text += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
  }
  return text;
}

}  // namespace app
