/*
 * Turns a date-time into text by walking the pattern once from left to right. Quoted text is
 * copied during the walk, while each run of one repeated character goes to a helper that picks the
 * field by the letter and the width by the run's length. Formatting does not change the pattern,
 * so one formatter can be shared by many callers.
 */
#include "app/utils/date_pattern.h"

#include <cstdlib>

namespace app {
namespace {

QString Padded(qint64 value, qsizetype width) {
  QString digits = QString::number(std::llabs(value));
  if (digits.size() < width) {
    // The width counts digits only, since the sign is put in front afterwards: year -5 at width 4
    // gives -0005.
    digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
  }
  return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString Field(QChar letter, qsizetype count, const QDate& date, const QTime& time) {
  switch (letter.unicode()) {
    case 'y': return count == 2 ? Padded(std::abs(date.year()) % 100, 2) : Padded(date.year(), count);
    case 'M': return Padded(date.month(), count);
    case 'd': return Padded(date.day(), count);
    case 'H': return Padded(time.hour(), count);
    case 'm': return Padded(time.minute(), count);
    case 's': return Padded(time.second(), count);
    case 'S': {
      // Padding to three digits first keeps the leading zero: 45 ms is "045", so S gives 0, SS
      // gives 04 and SSSS gives 0450. Short runs cut the digits and do not round.
      QString fraction = Padded(time.msec(), 3);
      if (count <= 3) {
        return fraction.left(count);
      }
      return fraction + QString(count - 3, QLatin1Char('0'));
    }
    case 'Z': return {};
    default: return QString(count, letter);
  }
}

}  // namespace

DateFormat::DateFormat(QString pattern) : pattern_(std::move(pattern)) {}

QString DateFormat::format(const QDateTime& dateTime) const {
  if (!dateTime.isValid()) {
    return {};
  }
  const QDate date = dateTime.date();
  const QTime time = dateTime.time();
  QString out;
  qsizetype i = 0;
  const qsizetype n = pattern_.size();
  while (i < n) {
    const QChar c = pattern_[i];
    if (c == QLatin1Char('\'')) {
      if (i + 1 < n && pattern_[i + 1] == QLatin1Char('\'')) {
        out += c;
        i += 2;
        continue;
      }
      qsizetype j = i + 1;
      while (j < n) {
        if (pattern_[j] == QLatin1Char('\'')) {
          if (j + 1 < n && pattern_[j + 1] == QLatin1Char('\'')) {
            out += QLatin1Char('\'');
            j += 2;
            continue;
          }
          break;
        }
        out += pattern_[j];
        ++j;
      }
      // j stands on the closing quote, or at n when the quote is never closed; then i passes n and
      // the outer loop ends.
      i = j + 1;
      continue;
    }
    qsizetype j = i;
    while (j < n && pattern_[j] == c) {
      ++j;
    }
    out += Field(c, j - i, date, time);
    i = j;
  }
  return out;
}

}  // namespace app
