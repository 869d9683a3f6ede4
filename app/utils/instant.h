#pragma once

#include <chrono>
#include <functional>

#include <QDateTime>
#include <QString>

namespace app {

// A moment with microsecond precision, and a signed span of time in microseconds.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;
using Duration = std::chrono::microseconds;

// The system clock's current moment.
Instant currentInstant();

// The wall clock that stamps records ("now" of the offline store): currentInstant unless
// a test put another in its place. setWallClock({}) restores it. UI thread only.
Instant wallClockNow();
void setWallClock(std::function<Instant()> clock);

// The local date-time of a moment (millisecond precision; see microsecondsOfMillisecond).
QDateTime toLocalDateTime(Instant instant);
// The UTC date-time of a moment (millisecond precision).
QDateTime toUtcDateTime(Instant instant);
// The microseconds past the moment's whole millisecond, 0 to 999.
int microsecondsOfMillisecond(Instant instant);

// The standard date-time text of a date-time as it holds it: "yyyy-MM-dd HH:mm:ss.mmm",
// followed by three more digits of microseconds only when these are not zero.
QString standardDateTimeText(const QDateTime& dateTime, int microseconds);

}  // namespace app
