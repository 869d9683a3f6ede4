/*
 * Turns raw tracking numbers into what is shown: a band with its colour and word, a written value,
 * and figures for work, rest and fatigue growth. The functions chain by their results:
 * trackingBand gives the band that trackingBandColor and trackingStatusText translate, workRestOf
 * fills the times that isRestEnabled judges, and growthSpeed picks the word that growthWord
 * fetches. Nothing is kept between calls, and the current time is an argument, so the results
 * depend on the inputs and the language texts alone.
 */
#include "app/screens/trackings/widgets/tracking_rules.h"

#include <chrono>
#include <cmath>

#include "app/generated/l10n.h"

// With thresholds 3 and 7 on a scale to 10, 4 to 6 is good, 3.5 is near and 2.9 is outside. With
// the upper threshold at the scale's end of 10, 10 itself is good by the first test while 9.5 is
// near. That test must stay first, or 10 would fall through to near.
TrackingBand trackingBand(double value, double lower, double upper, double selectedEnd, double scaleEnd) {
  if (value >= selectedEnd && selectedEnd >= scaleEnd) return TrackingBand::good;
  if (value < lower || value > upper) return TrackingBand::outside;
  if (lower + 1 <= value && value <= upper - 1) return TrackingBand::good;
  return TrackingBand::near;
}

// The selected end goes in twice, as the upper threshold and as the value compared with the end of
// the scale.
TrackingBand trackingBand(double value, const TrackingModel& tracking) {
  return trackingBand(value, tracking.selectedStartValue, tracking.selectedEndValue, tracking.selectedEndValue,
                      tracking.endValue);
}

QColor trackingBandColor(TrackingBand band) {
  switch (band) {
    case TrackingBand::good: return QColor::fromRgba(kTrackingGreen);
    case TrackingBand::near: return QColor::fromRgba(kTrackingYellow);
    case TrackingBand::outside: return QColor::fromRgba(kTrackingRed);
  }
  // Reached only by a value that is none of the enumerators; it keeps the function from ending
  // without a result.
  return QColor::fromRgba(kTrackingGreen);
}

QString trackingStatusText(TrackingBand band, const S& texts) {
  switch (band) {
    case TrackingBand::good: return texts.tracking_slider_nice();
    case TrackingBand::near: return texts.tracking_slider_normal();
    case TrackingBand::outside: return texts.tracking_slider_bad();
  }
  return {};
}

// The match is exact and case-sensitive, so "education" comes back unchanged.
QString presetTitle(const QString& name, const S& texts) {
  if (name == QLatin1String("Productivity")) return texts.tracking_settings_productivity();
  if (name == QLatin1String("Effectivity")) return texts.tracking_settings_effectivity();
  if (name == QLatin1String("Education")) return texts.tracking_settings_education();
  return name;
}

QColor fatigueBandColor(FatigueType type) {
  switch (type) {
    case FatigueType::easy: return QColor::fromRgba(kTrackingGreen);
    case FatigueType::normal: return QColor::fromRgba(kTrackingYellow);
    case FatigueType::hard: return QColor::fromRgba(kTrackingRed);
  }
  return QColor::fromRgba(kTrackingGreen);
}

bool isPercentTracking(TypeTracking type) {
  switch (type) {
    case TypeTracking::cognitive:
    case TypeTracking::calmness:
    case TypeTracking::focus:
    case TypeTracking::stress:
    case TypeTracking::anger:
    case TypeTracking::selfControl: return true;
    default: return false;
  }
}

// Zero stands for "no value yet" in the two scores, so they count as integers only then; the pulse
// does at any value.
bool deliveredAsInteger(TypeTracking type, double value) {
  if (type == TypeTracking::pulse) return true;
  return (type == TypeTracking::reverseFatigue || type == TypeTracking::cognitive) && value == 0;
}

QString trackingValueText(double value, bool isInteger, bool percent) {
  // Infinity and NaN must leave here, because casting them to an integer below is undefined.
  if (!std::isfinite(value)) return QString::number(value);
  // percent wins over isInteger: 62.5 gives "63" either way.
  if (percent) return QString::number(static_cast<qint64>(std::round(value)));
  if (std::trunc(value) == value) {
    // 3 gives "3" as an integer and "3.0" as a real; 3.14159 reaches the last line and gives
    // "3.14".
    return isInteger ? QString::number(static_cast<qint64>(value)) : QString::number(value, 'f', 1);
  }
  return QString::number(value, 'f', 2);
}

// The yellow margin is 2 wide, not 1 as in trackingBand. With thresholds 10 and 20, 10 is yellow,
// 12 to 18 is green and 18.5 is yellow again.
QColor popUpValueColor(double value, double lower, double upper) {
  if (value < lower || value > upper) return QColor::fromRgba(0xFFFF626A);
  if (value < lower + 2 || value > upper - 2) return QColor::fromRgba(0xFFFFE27B);
  return QColor::fromRgba(0xFF8BFF89);
}

WorkRest workRestOf(app::Instant now, std::optional<app::Instant> workStart) {
  using namespace std::chrono;
  WorkRest times;
  // A missing start is replaced by now, which makes all four times zero.
  const auto work = now - workStart.value_or(now);
  times.workSeconds = duration_cast<seconds>(work).count();
  times.workMinutes = static_cast<int>(duration_cast<minutes>(work).count());
  // Integer division drops the remainder: 299 s of work earn 59 s, so 0 rest minutes, and 300 s
  // earn the first full minute.
  times.restSeconds = times.workSeconds / 5;
  times.restMinutes = static_cast<int>(times.restSeconds / 60);
  return times;
}

bool isRestEnabled(const WorkRest& times, double f, double y) {
  // Written as !(f >= y) and not f < y, since a NaN makes both comparisons false and must block an
  // early rest.
  if (times.workMinutes < 15 && !(f >= y)) return false;
  return times.restMinutes >= 1;
}

RestOfferRange restOfferRange(int restMinutes) {
  // The half is rounded down, so 7 minutes give 4 to 10, and 1 minute gives a range of the single
  // value 1.
  const int half = restMinutes / 2;
  return {.minimum = double(restMinutes - half), .maximum = double(restMinutes + half), .value = double(restMinutes)};
}

GrowthSpeed growthSpeed(qint64 wholeMinutes, double fatigue) {
  // 20 minutes at fatigue 2 give 20 / 20 = 1, which is normal. Zero fatigue over some minutes
  // gives infinity, which is slowly.
  const double x = double(wholeMinutes) / (fatigue * 10);
  if (x <= 0.8) return GrowthSpeed::fast;
  // NaN, from 0 minutes at zero fatigue, fails both comparisons and would end as normal without
  // the explicit test.
  if (x > 1.8 || std::isnan(x)) return GrowthSpeed::slowly;
  return GrowthSpeed::normal;
}

QString growthWord(GrowthSpeed speed, const S& texts) {
  switch (speed) {
    case GrowthSpeed::fast: return texts.fatigue_growth_fast();
    case GrowthSpeed::normal: return texts.fatigue_growth_normal();
    case GrowthSpeed::slowly: return texts.fatigue_growth_slowly();
  }
  return {};
}

QString growthWordInSentence(const QString& word) {
  return word.isEmpty() ? word : word.left(1).toLower() + word.mid(1);
}
