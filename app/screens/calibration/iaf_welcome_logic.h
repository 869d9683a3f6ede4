#pragma once

// The numbers of the IAF welcome: the band of a value with its colour and comparison
// bars, the position on the 7 to 13 Hz scale, the value's text, and the linear scale's
// tick marks. Pure functions.

#include <QColor>
#include <QString>

#include <array>

class S;

namespace iaf {

enum class Band { none, creator, manager, geek };

// v = 0 none; v ≤ 9.5 creator; v ≤ 10.5 manager; above geek.
Band bandOf(double v);
QColor bandColor(Band band);
QString typeTitle(Band band, const S& texts);
QString typeDescription(Band band, const S& texts);
// The fractions of the five bars (Creator, Entrepreneur, Manager, Engineer, Scientist).
std::array<double, 5> bars(Band band);
std::array<QString, 5> barLabels(const S& texts);
// (100 − (13 − v) / 0.06) / 100, that is (v − 7) / 6.
double indicatorPosition(double v);
// The value with one decimal ("10.2").
QString valueText(double v);

// The linear scale: 13 ticks 0 … 12; tick i is lit when (p + 0.01) × 12 lies strictly
// between i and i + 1. Ticks 0, 6 and 12 are labels 7, 10 and 13.
inline constexpr int kTicks = 13;
bool isTickLit(int tick, double position);
bool isTickLabel(int tick);
QString tickLabel(int tick);

}  // namespace iaf
