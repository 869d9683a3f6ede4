/*
 * Turns a start time into a strict greater-than condition, so a record stamped at exactly that
 * millisecond is left out.
 */
#include "my_logger/models/log_filter.h"

namespace my_logger {

LogFilter LogFilter::all() { return LogFilter{QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime)}; }

std::vector<StoreCondition> LogFilter::generate() const {
  return {StoreCondition{QStringLiteral("timeInMillis"), startTime.toMSecsSinceEpoch()}};
}

}  // namespace my_logger
