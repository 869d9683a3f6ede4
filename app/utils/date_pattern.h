#pragma once

#include <QDateTime>
#include <QString>

namespace app {

// A date formatter for the LDML pattern letters the application uses:
//   y  year (yy: last two digits; otherwise padded to the run's length)
//   M  month, d day, H hour 00-23, m minute, s second (padded to the run's length)
//   S  fraction of a second, as many digits as the run is long
//   Z  writes nothing (no zone mark is ever written)
// Text between single quotes is copied ('' writes one quote); every other character,
// letters included, is copied as it stands ("T" in "yyyy-MM-ddTHH:mm:ss").
// Digits are always 0-9, whatever the language.
class DateFormat {
 public:
  explicit DateFormat(QString pattern);

  // Formats the date-time's own fields as it holds them: no zone conversion.
  // An invalid date-time gives an empty text.
  QString format(const QDateTime& dateTime) const;

  const QString& pattern() const { return pattern_; }

 private:
  QString pattern_;
};

}  // namespace app
