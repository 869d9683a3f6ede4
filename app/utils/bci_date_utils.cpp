#include "app/utils/bci_date_utils.h"

namespace app {

BciDateUtils::BciDateUtils(QString pattern) : format_(std::move(pattern)) {}

QString BciDateUtils::dateFrom(const QDateTime& dateTime) const {
  // A day whose clocks jump at midnight has no 00:00:00; it starts at its first instant.
  return format_.format(dateTime.date().startOfDay(Qt::LocalTime).toUTC());
}

QString BciDateUtils::dateTo(const QDateTime& dateTime) const { return formatLocal(dateTime, QTime(23, 59, 59)); }

QString BciDateUtils::formatLocal(const QDateTime& dateTime, QTime time) const {
  return format_.format(QDateTime(dateTime.date(), time, Qt::LocalTime).toUTC());
}

}  // namespace app
