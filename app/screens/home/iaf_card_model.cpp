/*
 * Turns session records and live calibration values into the numbers and texts the alpha card
 * paints. buildIafCard works in a fixed order: it reverses the history, swaps in the live entry,
 * picks the header time and the current values, and only then the average, which may fall back on
 * them. The smaller functions compute percentages and texts from such values.
 */
#include "app/screens/home/iaf_card_model.h"

#include <algorithm>
#include <cmath>

#include "app/generated/l10n.h"
#include "app/screens/calibration/stats/stats_logic.h"
#include "app/utils/date_time_formats.h"

namespace home {

namespace {

QDateTime readDateTime(const QString& text) { return QDateTime::fromString(text, Qt::ISODateWithMs); }

}  // namespace

IafCardModel buildIafCard(const IafCardInput& input) {
  IafCardModel card;
  card.entries.assign(input.recent.rbegin(), input.recent.rend());
  card.live = input.liveIapf != 0 || input.liveIaf != 0;
  if (card.live && !card.entries.empty()) {
    // The live entry takes the place of the oldest one, so the count stays the same: seven recent
    // records become six plus the live one.
    card.entries.erase(card.entries.begin());
    api::AvgiAPFiAFByPeriodData entry;
    entry.iaf = input.liveIaf;
    entry.iapf = input.liveIapf;
    // A plain date-time text holds no "T": its label is shown as it is.
    entry.startTime =
        input.sessionStart ? *input.sessionStart : input.now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    card.entries.push_back(std::move(entry));
  }
  if (card.live) {
    card.header = input.now;
    if (input.sessionStart) {
      const QDateTime start = readDateTime(*input.sessionStart);
      if (start.isValid()) {
        card.header = start;
        if (input.sessionOffset) {
          try {
            // If the adjustment rejects the offset, the header keeps the unadjusted start time.
            card.header = app::TimezoneOffsetExtension::adjustByTimezoneOffset(start, *input.sessionOffset);
          } catch (const std::invalid_argument&) {
            card.header = start;
          }
        }
      }
    }
  } else if (!card.entries.empty()) {
    const QDateTime start = readDateTime(card.entries.back().startTime);
    card.header = start.isValid() ? start : input.now;
  } else {
    card.header = input.now;
  }
  if (card.live) {
    card.iapf = input.liveIapf;
    card.iaf = input.liveIaf;
  } else if (!card.entries.empty()) {
    card.iapf = card.entries.back().iapf.value_or(0);
    card.iaf = card.entries.back().iaf.value_or(0);
  }
  // An average of 0 counts as missing; the current IAPF stands in, which makes its own deviation
  // 0.
  card.average = input.iAPFAvg == 0 ? card.iapf : input.iAPFAvg;
  // Live values without any history still give one entry, so the full card is shown.
  if (card.live && card.entries.empty()) {
    api::AvgiAPFiAFByPeriodData entry;
    entry.iaf = card.iaf;
    entry.iapf = card.iapf;
    entry.startTime = input.sessionStart ? *input.sessionStart : input.now.toString(Qt::ISODateWithMs);
    card.entries.push_back(std::move(entry));
  }
  return card;
}

std::optional<double> iapfDeviationPercent(double iapf, double iaf) {
  if (iaf == 0) return std::nullopt;
  // An IAPF of 10.5 with an IAF of 10 gives 1050 / 10 - 100 = 5 percent.
  const double value = iapf * 100 / iaf - 100;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

double barDeviationPercent(double value, double average) {
  if (average == 0) return 0;
  const double deviation = (value - average) * 100 / average;
  return std::isfinite(deviation) ? deviation : 0;
}

QString recommendationText(const S& texts, double x, double average) {
  const double d = x - average;
  // A difference of exactly 1 either way is still normal. Against an average of 10, 11.5 is better
  // by 1.5 and 8.5 is worse by 1.5, passed as a positive number.
  if (d > 1) return texts.stats_rec_better(stats::oneDecimal(d));
  if (d < -1) return texts.stats_rec_worse(stats::oneDecimal(average - x));
  return texts.stats_rec_normal();
}

QString headerTime(const QDateTime& at) {
  return at.toString(QStringLiteral("HH:mm")) + QStringLiteral(" \u2022\uFE0E ");
}

QString headerDate(const QDateTime& at) { return at.toString(QStringLiteral("dd.MM.yyyy")); }

}  // namespace home
