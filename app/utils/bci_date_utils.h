#pragma once

#include <QDateTime>
#include <QString>

#include "app/utils/date_pattern.h"

namespace app {

// Day ranges for the backend: the bounds of a date-time's calendar day in local time,
// converted to UTC and written with the pattern given at construction.
class BciDateUtils {
 public:
  explicit BciDateUtils(QString pattern);

  // 00:00:00 local time of the date-time's calendar date (its year, month and day as
  // it holds them), in UTC; on a day without a local midnight (clocks moved forward at
  // 00:00) the first local instant of that day.
  QString dateFrom(const QDateTime& dateTime) const;
  // 23:59:59 local time of that date, in UTC.
  QString dateTo(const QDateTime& dateTime) const;

 private:
  QString formatLocal(const QDateTime& dateTime, QTime time) const;

  DateFormat format_;
};

}  // namespace app
