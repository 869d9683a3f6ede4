/*
 * Turns an IAF value into what the welcome screen displays. The band chosen by bandOf selects
 * colour, texts and bars, while the scale position and its ticks are computed from the value
 * itself, independently of the band.
 */
#include "app/screens/calibration/iaf_welcome_logic.h"

#include "app/generated/l10n.h"

namespace iaf {

Band bandOf(double v) {
  // Tested first, since 0 would otherwise count as creator.
  if (v == 0) return Band::none;
  if (v <= 9.5) return Band::creator;
  if (v <= 10.5) return Band::manager;
  return Band::geek;
}

QColor bandColor(Band band) {
  switch (band) {
    // This constructor ignores the alpha byte and gives an opaque colour; the other bands use
    // fromRgba to keep theirs.
    case Band::none: return QColor(0xFF616161);
    case Band::creator: return QColor::fromRgba(0xC0C566FF);
    case Band::manager: return QColor::fromRgba(0xC0FFCB66);
    case Band::geek: return QColor::fromRgba(0xC066A3FF);
  }
  return QColor(0xFF616161);
}

QString typeTitle(Band band, const S& texts) {
  switch (band) {
    case Band::creator: return texts.device_creator();
    case Band::manager: return texts.device_manager();
    case Band::geek: return texts.device_geek();
    case Band::none: return {};
  }
  return {};
}

QString typeDescription(Band band, const S& texts) {
  switch (band) {
    case Band::creator: return texts.device_creatorDesc();
    case Band::manager: return texts.device_managerDesc();
    case Band::geek: return texts.device_geekDesc();
    case Band::none: return {};
  }
  return {};
}

// The order matches barLabels, so both must change together.
std::array<double, 5> bars(Band band) {
  switch (band) {
    case Band::creator: return {1.0, 0.8, 0.65, 0.3, 0.2};
    case Band::manager: return {0.2, 0.8, 1.0, 0.4, 0.3};
    case Band::geek: return {0.2, 0.35, 0.5, 1.0, 0.9};
    case Band::none: return {0, 0, 0, 0, 0};
  }
  return {0, 0, 0, 0, 0};
}

std::array<QString, 5> barLabels(const S& texts) {
  return {texts.device_creator(), texts.device_entrepreneur(), texts.device_manager(), texts.device_engineer(),
          texts.device_scientist()};
}

// The result is not clamped: 10 gives 0.5, but 6 gives about -0.17.
double indicatorPosition(double v) { return (100 - (13 - v) / 0.06) / 100; }

QString valueText(double v) { return QString::number(v, 'f', 1); }

bool isTickLit(int tick, double position) {
  // Position 0.5 gives 6.12, which lights tick 6. The offset keeps position 0 inside tick 0, at
  // 0.12.
  const double at = (position + 0.01) * 12;
  return tick < at && at < tick + 1;
}

bool isTickLabel(int tick) { return tick == 0 || tick == 6 || tick == 12; }

// The cast drops halves, so tick 1 would read 7, but the labelled ticks give whole numbers.
QString tickLabel(int tick) { return QString::number(static_cast<int>(tick * 0.5 + 7)); }

}  // namespace iaf
