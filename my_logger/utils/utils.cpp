/*
 * Supplies the logger's time, as text or milliseconds, from one replaceable clock that now()
 * reads.
 */
#include "my_logger/utils/utils.h"

#include "app/utils/date_pattern.h"

namespace my_logger {

Utils::Clock& Utils::clock() {
  static Clock current = app::currentInstant;
  return current;
}

app::Instant Utils::now() { return clock()(); }

QString Utils::getCurrentTime(const LogConfig& config) { return formatTime(config, now()); }

QString Utils::formatTime(const LogConfig& config, app::Instant instant) {
  const QDateTime local = app::toLocalDateTime(instant);
  if (!config.timeFormat.isEmpty()) {
    return app::DateFormat(config.timeFormat).format(local);
  }
  // QDateTime holds only milliseconds, so the microseconds are passed separately.
  return app::standardDateTimeText(local, app::microsecondsOfMillisecond(instant));
}

qint64 Utils::getCurrentTimeInMillis() { return toMillis(now()); }

qint64 Utils::toMillis(app::Instant instant) {
  // Floor also rounds down before 1970: 1500 µs gives 1, −1 µs gives −1.
  return std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
}

// Each scope restores the clock it found, so nested scopes must end in reverse order.
Utils::ScopedClock::ScopedClock(Clock replacement) : previous_(std::move(clock())) { clock() = std::move(replacement); }

Utils::ScopedClock::~ScopedClock() { clock() = std::move(previous_); }

}  // namespace my_logger
