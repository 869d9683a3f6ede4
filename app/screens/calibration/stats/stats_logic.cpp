/*
 * Turns session values into the bands, colours, texts, points and indices that the statistics
 * widgets paint. Colours are chosen in two steps: a value or a deviation is first sorted into a
 * Band, and bandColor() or bandGradient() then maps the band, so ring, label and pill of one band
 * match. Number texts go through oneDecimal() or truncatedText(), which also handle numbers that
 * are not finite. Nothing is stored between calls, but texts depend on the current interface
 * language.
 */
#include "app/screens/calibration/stats/stats_logic.h"

#include <QLocale>

#include <cmath>
#include <numbers>

#include "app/generated/intl.h"
#include "app/generated/l10n.h"

namespace stats {

namespace {

// A single hex number gives an opaque QColor whatever its top byte; kNoValue uses the four-part
// form to get its alpha of 51.
const QColor kGreen{0xFF8BFF89};
const QColor kYellow{0xFFFFDE89};
const QColor kRed{0xFFFF626A};
const QColor kNoValue{255, 255, 255, 51};

Band signBand(double value) { return value < 0 ? Band::red : Band::green; }

// Each type has its own rule: the percentage goes by its sign, iAPF by the separate deviation, and
// iAF is green whenever there is a value. For iAPF the value only decides whether there is a band
// at all.
Band gaugeBand(StatsWidgetType type, std::optional<double> value, double deviation) {
  if (!hasValue(value)) return Band::none;
  switch (type) {
    case StatsWidgetType::percentIAPF: return signBand(*value);
    case StatsWidgetType::iAPF: return deviationBand(deviation);
    case StatsWidgetType::iAF: return Band::green;
  }
  return Band::none;
}

}  // namespace

Band deviationBand(double deviation) {
  // Both limits belong to the lower band: exactly 0.5 is green and exactly 1.0 is yellow. NaN
  // fails both comparisons and comes out red.
  const double d = std::abs(deviation);
  if (d <= 0.5) return Band::green;
  if (d <= 1.0) return Band::yellow;
  return Band::red;
}

QColor bandColor(Band band) {
  switch (band) {
    case Band::green: return kGreen;
    case Band::yellow: return kYellow;
    case Band::red: return kRed;
    case Band::none: return kNoValue;
  }
  return kNoValue;
}

std::pair<QColor, QColor> bandGradient(Band band) {
  switch (band) {
    case Band::green: return {kGreen, QColor(0xFF2B9629)};
    case Band::yellow: return {kYellow, QColor(0xFFC07A27)};
    case Band::red: return {kRed, QColor(0xFF9B2329)};
    case Band::none: return {QColor(0xFF2E2E2E), QColor(0xFF2E2E2E)};
  }
  return {QColor(0xFF2E2E2E), QColor(0xFF2E2E2E)};
}

QString oneDecimal(double value) {
  if (!std::isfinite(value)) return S::current().global_NA();
  const QLocale locale(intl::currentLocaleName());
  // Rounds the magnitude to whole tenths, halves away from zero, before splitting it: 10.25 gives
  // 103 and "10.3", 0.46 gives 5 and ".5".
  const long long tenths = std::llround(std::abs(value) * 10);
  const long long whole = tenths / 10;
  // The sign depends on the rounded tenths, so -0.04 reads "0.0" without a minus.
  QString text = value < 0 && tenths != 0 ? QString(locale.negativeSign()) : QString();
  // No leading zero below 1, but zero itself reads "0.0": ".0" is not read as a number.
  if (whole != 0 || tenths == 0) text += QString::number(whole);
  return text + locale.decimalPoint() + QString::number(tenths % 10);
}

QString truncatedText(double value) {
  if (!std::isfinite(value)) return S::current().global_NA();
  // Going through an integer drops the sign of a negative fraction: -0.7 reads "0". The value must
  // fit in a long long.
  return QString::number(static_cast<long long>(std::trunc(value)));
}

std::vector<GaugeSegment> gaugeSegments() {
  constexpr double pi = std::numbers::pi;
  // One nineteenth of 3π/2, of which a stroke fills π/76 and the rest is gap.
  const double slot = 3 * pi / 38;
  const double sweep = slot - 5 * pi / 76;
  std::vector<GaugeSegment> list;
  // The start is -3π/4 plus half a gap, which centres each stroke in its slot. The last one ends
  // at +109π/152, mirroring the first about 12 o'clock.
  for (int k = 0; k < kGaugeSteps; ++k) list.push_back({-109 * pi / 152 + k * slot, sweep});
  return list;
}

bool hasValue(std::optional<double> value) { return value && *value != 0 && std::isfinite(*value); }

QString gaugeValueText(StatsWidgetType type, std::optional<double> value) {
  if (!hasValue(value)) return S::current().global_NA();
  if (type != StatsWidgetType::percentIAPF) return oneDecimal(*value);
  // Only the plus is added here; a minus comes with the number. 5.7 reads "+5%" and -5.7 reads
  // "-5%".
  return (*value > 0 ? QStringLiteral("+") : QString()) + truncatedText(*value) + QStringLiteral("%");
}

QString gaugeLabelText(StatsWidgetType type, const S& texts) {
  return type == StatsWidgetType::iAF ? texts.iaf() : texts.iapf();
}

QColor gaugeRingColor(StatsWidgetType type, std::optional<double> value, double deviation) {
  return bandColor(gaugeBand(type, value, deviation));
}

std::pair<QColor, QColor> gaugeLabelGradient(StatsWidgetType type, std::optional<double> value, double deviation) {
  return bandGradient(gaugeBand(type, value, deviation));
}

int gaugeFilledSteps(StatsWidgetType type, std::optional<double> value) {
  // Tested before hasValue(), so this type has a full ring even without a value.
  if (type == StatsWidgetType::iAF) return kGaugeSteps;
  if (!hasValue(value)) return 0;
  const double magnitude = std::abs(*value);
  if (magnitude >= 20) return kGaugeSteps;
  // A magnitude of 20 fills the ring, whatever the sign: 10 gives 9.5 and so 9 steps, while 0.5
  // gives 0 and is raised to 1 so that a present value stays visible.
  const int steps = static_cast<int>(magnitude * kGaugeSteps / 20);
  return steps == 0 ? 1 : steps;
}

std::vector<QPointF> deviationGraphPoints(const std::vector<double>& values, double average) {
  // Seven values take x = 1, 3, up to 13, between the average at 0 and at 14. Fewer values end the
  // line sooner: three close it at 6, and none leaves two equal points at 0.
  std::vector<QPointF> points{{0, average}};
  for (std::size_t i = 0; i < values.size(); ++i) points.emplace_back(2.0 * static_cast<double>(i) + 1, values[i]);
  points.emplace_back(2.0 * static_cast<double>(values.size()), average);
  return points;
}

bool isColumnHighlighted(double value, double average) { return std::abs(value - average) <= 0.5; }

std::vector<QPointF> multiGraphPoints(const std::vector<double>& values) {
  std::vector<QPointF> points;
  for (std::size_t i = 0; i < values.size(); ++i) points.emplace_back(2.0 * static_cast<double>(i) + 1, values[i]);
  return points;
}

double iafBarHeight(double iaf, double chartHeight) {
  if (!std::isfinite(iaf) || iaf <= 6) return 0;
  // The scale spans 8 units, so an IAF of 10 is half the chart height. Above 14 the result exceeds
  // chartHeight.
  return (iaf - 6) * chartHeight / 8;
}

// The last index, so the list must run from oldest to newest.
int initialSelection(std::size_t count) { return count == 0 ? 0 : static_cast<int>(count) - 1; }

int clampSelection(int selected, std::size_t count) {
  // std::clamp needs its upper limit not to be below the lower one, which an empty list would
  // break.
  if (count == 0) return 0;
  return std::clamp(selected, 0, static_cast<int>(count) - 1);
}

int previousSelection(int selected) { return selected > 0 ? selected - 1 : selected; }

int nextSelection(int selected, std::size_t count) {
  // The count is made signed before subtracting, so 0 gives -1 and the selection stays put.
  return selected < static_cast<int>(count) - 1 ? selected + 1 : selected;
}

bool isArrowUp(double value, double average) { return value >= average; }

QString detailDeviationText(double value, double average) {
  // Avoids dividing by zero when there is no average.
  if (average == 0) return QStringLiteral("0.0%");
  // The direction is dropped here and left to the arrow: 9.5 against an average of 10 gives "5%".
  const double scaled = std::abs(average - value) * 100 / average;
  return truncatedText(scaled) + QStringLiteral("%");
}

// Uses the arrow's own test, so colour and arrow agree; a value equal to the average is green.
QColor detailDeviationColor(double value, double average) { return isArrowUp(value, average) ? kGreen : kRed; }

QString averageText(double average, const S& texts) {
  return QLocale(intl::currentLocaleName()).toUpper(texts.avg()) + QLatin1Char(' ') + oneDecimal(average);
}

}  // namespace stats
