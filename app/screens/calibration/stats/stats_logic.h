#pragma once

// The numbers behind the IAF statistics elements: deviation bands and their colours, the
// gauge's texts, colours and steps, the graphs' points, bar heights and selection, and the
// detail and deviation texts. Pure functions; the widgets only paint what they give.

#include <QColor>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class S;

namespace stats {

// The band of a deviation d (Hz): |d| ≤ 0.5 green, ≤ 1.0 yellow, above red; `none` for
// a missing value.
enum class Band { green, yellow, red, none };
Band deviationBand(double deviation);
QColor bandColor(Band band);
// Left to right.
std::pair<QColor, QColor> bandGradient(Band band);

inline const QColor kGrey{0xFF3E4143};
inline const QColor kPurple{0xFF9918FF};

// "#.0" in the number symbols of the current interface language: one decimal, no leading
// zero below 1 (".5"), except for zero itself ("0.0"), a minus sign when negative. A number that is not finite reads
// `global_NA` ("N/A") in the current language.
QString oneDecimal(double value);
// A number truncated towards zero to an integer, as plain digits; `global_NA` when not finite.
QString truncatedText(double value);

enum class StatsWidgetType { percentIAPF, iAPF, iAF };

// The gauge: 19 steps over 3π/2 rad, open at the bottom.
inline constexpr int kGaugeSteps = 19;
struct GaugeSegment {
  double start = 0;  // radians, clockwise from 12 o'clock
  double sweep = 0;
};
std::vector<GaugeSegment> gaugeSegments();

// Absent, 0 and not finite are no value.
bool hasValue(std::optional<double> value);
// No value reads `global_NA` in the current language, as the badge beside the gauges does.
QString gaugeValueText(StatsWidgetType type, std::optional<double> value);
QString gaugeLabelText(StatsWidgetType type, const S& texts);
QColor gaugeRingColor(StatsWidgetType type, std::optional<double> value, double deviation);
std::pair<QColor, QColor> gaugeLabelGradient(StatsWidgetType type, std::optional<double> value, double deviation);
int gaugeFilledSteps(StatsWidgetType type, std::optional<double> value);

// The deviation graph's plane x 0..14, y 6.5..13.5: the average at both ends and each
// value in the middle of its two-unit column.
std::vector<QPointF> deviationGraphPoints(const std::vector<double>& values, double average);
// A column is highlighted when its value is within 0.5 of the average.
bool isColumnHighlighted(double value, double average);

// The combined graph: points (2i + 1, value) on x 0..14, y 6..14.
std::vector<QPointF> multiGraphPoints(const std::vector<double>& values);
// The height of an IAF bar on the 6 to 14 scale of a plot whose chart height is
// `chartHeight`; 0 for an IAF at or below 6 (a session without an IAF passes 0).
double iafBarHeight(double iaf, double chartHeight);
// The most recent entry.
int initialSelection(std::size_t count);
// The selection kept within lists of `count` entries.
int clampSelection(int selected, std::size_t count);
int previousSelection(int selected);
int nextSelection(int selected, std::size_t count);

// The detail line: the arrow (up when value ≥ average) and the deviation text.
bool isArrowUp(double value, double average);
QString detailDeviationText(double value, double average);
QColor detailDeviationColor(double value, double average);
// "AVG 10.5" in the current language's upper case.
QString averageText(double average, const S& texts);

}  // namespace stats
