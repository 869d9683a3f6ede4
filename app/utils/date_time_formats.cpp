/*
 * Builds the application's date, offset and duration texts. Calendar texts go through DateFormat
 * objects that are made on first use and then shared, while durations are split with truncating
 * casts and padded by hand. A time-zone offset is first turned into a duration, so it takes its
 * sign and padding from DurationEx::format.
 */
#include "app/utils/date_time_formats.h"

#include "app/generated/l10n.h"

#include <numeric>
#include <stdexcept>

#include <QRegularExpression>

namespace app {
namespace {

using std::chrono::duration_cast;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

QString PadLeft(const QString& text, qsizetype width) {
  return text.size() >= width ? text : QString(width - text.size(), QLatin1Char('0')) + text;
}

}  // namespace

QString formatDateTimeZ(const QDateTime& dateTime) {
  static const DateFormat kFormat(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
  // The conversion has to come first, because the formatter prints the fields as the date-time
  // holds them.
  return kFormat.format(dateTime.toUTC());
}

QString formatNowDateTimeZ() { return formatDateTimeZ(QDateTime::currentDateTime()); }

QString dbTime(Instant instant) {
  // The date-time carries whole milliseconds only, so the microseconds travel beside it. The "Z"
  // is appended by hand because the pattern letter Z writes nothing.
  return standardDateTimeText(toUtcDateTime(instant), microsecondsOfMillisecond(instant)) + QLatin1Char('Z');
}

QString dbTimeNow() { return dbTime(currentInstant()); }

const DateFormat& startDayFormat() {
  // Digits, colons and the T are not pattern letters, so the time part is copied as it stands and
  // the date-time's own time is ignored.
  static const DateFormat kFormat(QStringLiteral("yyyy-MM-ddT00:00:00"));
  return kFormat;
}

const DateFormat& endDayFormat() {
  static const DateFormat kFormat(QStringLiteral("yyyy-MM-ddT23:59:59"));
  return kFormat;
}

QString formattedTimeZoneOffset() { return formattedTimeZoneOffset(QDateTime::currentDateTime()); }

QString formattedTimeZoneOffset(const QDateTime& at) {
  // The offset is the one in force at that moment, so it can differ between summer and winter.
  // 19800 seconds give +05:30.
  return DurationEx::format(seconds(at.toLocalTime().offsetFromUtc()));
}

QString formatElapsedTimeHM(Duration duration) {
  const auto wholeHours = duration_cast<hours>(duration).count();
  // For 125 minutes the cast gives 2 whole hours, and 125 - 120 leaves 5 minutes.
  const auto wholeMinutes = duration_cast<minutes>(duration).count() - 60 * wholeHours;
  const S& s = S::current();
  return QString::number(wholeHours) + s.global_h() + QLatin1Char(' ') + QString::number(wholeMinutes) + s.global_m();
}

QString formatDateTimeHM(const QDateTime& dateTime) {
  static const DateFormat kFormat(QStringLiteral("HH:mm"));
  return kFormat.format(dateTime);
}

Duration getSumOfDurations(const std::vector<Duration>& durations) {
  return std::accumulate(durations.begin(), durations.end(), Duration::zero());
}

namespace DurationEx {

QString format(Duration duration) {
  // The sign is taken off before the split, otherwise both parts would carry it: -90 minutes
  // become 90, then 1 and 30, and the text is -01:30.
  const Duration absolute = duration < Duration::zero() ? -duration : duration;
  const auto wholeHours = duration_cast<hours>(absolute).count();
  const auto restMinutes = duration_cast<minutes>(absolute).count() - 60 * wholeHours;
  return (duration < Duration::zero() ? QStringLiteral("-") : QStringLiteral("+")) +
         PadLeft(QString::number(wholeHours), 2) + QLatin1Char(':') + PadLeft(QString::number(restMinutes), 2);
}

}  // namespace DurationEx

namespace TimezoneOffsetExtension {

QDateTime adjustByTimezoneOffset(const QDateTime& dateTime, const QString& offset) {
  static const QRegularExpression kOffset(QStringLiteral("([+-])(\\d{2}):(\\d{2})"));
  const QRegularExpressionMatch match = kOffset.match(offset);
  if (!match.hasMatch()) {
    throw std::invalid_argument(R"(Invalid timezone offset format. Use "+HH:mm" or "-HH:mm".)");
  }
  // "-03:30" gives 3 * 60 + 30 = 210 minutes, and with the sign a shift of -12600 seconds.
  const int shiftMinutes = match.captured(2).toInt() * 60 + match.captured(3).toInt();
  const int sign = match.captured(1) == QLatin1String("-") ? -1 : 1;
  return dateTime.addSecs(qint64{sign} * shiftMinutes * 60);
}

}  // namespace TimezoneOffsetExtension

namespace DurationExtensions {

QString toMMSS(Duration duration) {
  const auto totalMinutes = duration_cast<minutes>(duration).count();
  const auto totalSeconds = duration_cast<seconds>(duration).count();
  // The remainder in C++ takes the sign of the dividend, so 60 is added before the second modulo:
  // -5 becomes 55, while 45 stays 45.
  const auto secondsPart = ((totalSeconds % 60) + 60) % 60;
  return PadLeft(QString::number(totalMinutes), 2) + QLatin1Char(':') + PadLeft(QString::number(secondsPart), 2);
}

}  // namespace DurationExtensions

}  // namespace app
