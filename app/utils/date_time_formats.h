#pragma once

#include <vector>

#include <QDateTime>
#include <QString>

#include "app/utils/date_pattern.h"
#include "app/utils/instant.h"

namespace app {

// Times for the backend: the date-time converted to UTC as "yyyy-MM-ddTHH:mm:ss",
// with no zone mark after the seconds (2026-12-16T11:05:09).
QString formatDateTimeZ(const QDateTime& dateTime);
QString formatNowDateTimeZ();

// The moment in UTC in the standard date-time form followed by "Z":
// 2026-12-16 11:05:09.120Z, or 2026-12-16 11:05:09.120450Z when the microseconds are not zero.
QString dbTime(Instant instant);
QString dbTimeNow();

// Shared day-bound formatters: the date-time's own calendar date (no zone conversion)
// followed by "T00:00:00" or "T23:59:59".
const DateFormat& startDayFormat();
const DateFormat& endDayFormat();

// The local time-zone offset at the given moment (or now) as a signed offset text:
// +05:30, -03:30, +00:00.
QString formattedTimeZoneOffset();
QString formattedTimeZoneOffset(const QDateTime& at);

// Whole hours, the hours text, a blank, the remaining whole minutes and the minutes
// text, both texts in the current language (`global_h`, `global_m`); numbers are not
// padded (2h 5m).
QString formatElapsedTimeHM(Duration duration);

// "HH:mm" of the date-time as it holds it, no zone conversion (09:07).
QString formatDateTimeHM(const QDateTime& dateTime);

// The sum of the durations; zero for an empty list.
Duration getSumOfDurations(const std::vector<Duration>& durations);

namespace DurationEx {
// Offset text of a duration: "-" when negative, else "+"; the whole hours of its absolute
// value padded to at least two digits; ":"; the remaining minutes, two digits.
// Zero gives +00:00, minus 90 minutes -01:30, 100 hours +100:00.
QString format(Duration duration);
}  // namespace DurationEx

namespace TimezoneOffsetExtension {
// Moves the date-time by the first "+HH:mm" or "-HH:mm" found anywhere in the offset text
// ("UTC+03:00" works). The result keeps the date-time's own zone kind.
// Throws std::invalid_argument when the text holds no such offset.
QDateTime adjustByTimezoneOffset(const QDateTime& dateTime, const QString& offset);
}  // namespace TimezoneOffsetExtension

namespace DurationExtensions {
// Total whole minutes (not wrapped at 60, padded to at least two characters), ":", and
// the whole seconds modulo 60 (never negative), two digits: 00:45, 07:05, 125:00.
QString toMMSS(Duration duration);
}  // namespace DurationExtensions

}  // namespace app
