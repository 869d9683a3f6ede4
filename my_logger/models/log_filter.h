#pragma once

#include <vector>

#include <QDateTime>
#include <QString>

namespace my_logger {

// A condition on one numeric field of the stored records: the field is greater than the value.
struct StoreCondition {
  QString field;
  qint64 greaterThan = 0;
};

// A selection of stored records by their time of creation.
struct LogFilter {
  QDateTime startTime;  // local time

  // The selection that starts at 1 January 2000, 00:00:00 local time.
  static LogFilter all();

  // "timeInMillis" greater than startTime in milliseconds since the Unix epoch.
  std::vector<StoreCondition> generate() const;
};

}  // namespace my_logger
