#pragma once

// The green-yellow-red bar on a 0 to 2 scale with a dot for a live value and a marker
// for a threshold (optionally labelled, with an optional labelled second marker). The
// rest screen and the concentration trainings show it. The painting area is 240 wide and
// 10 (height-scaled) high with 50 (width-scaled) free on each side; the dot and labels may
// reach outside it. Positions above 2 are drawn at 2.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

struct GradientSliderFields {
  double middleStop = 0.5;  // where the yellow sits, 0 to 1
  double value = 0;
  double marker = 0;
  std::optional<double> secondMarker = {};
  std::optional<QString> markerLabel = {};
  std::optional<QString> secondMarkerLabel = {};
  // Told the dot's colour whenever the bar is painted.
  std::function<void(const QColor&)> onThumbColor = {};
};

namespace gradient_slider {
inline constexpr double kMaximum = 2;
// A colour a fraction f of the way from `from` to `to`, channel by channel (ARGB).
QColor lerp(const QColor& from, const QColor& to, double f);
// The dot's colour at t (value / 2): green to yellow below 0.5, yellow to red above.
QColor colorAtPosition(double t);
// The unlabelled marker's colour: red at 1.2, 0.7 of the way from yellow to red at 1.5,
// half way otherwise.
QColor colorCutoff(double marker);
// The x of a scale position on an area `width` wide (clamped to the scale).
double xOf(double position, double width);
}  // namespace gradient_slider

class GradientSliderWidget : public QWidget {
  Q_OBJECT

 public:
  explicit GradientSliderWidget(GradientSliderFields fields, QWidget* parent = nullptr);

  void setFields(GradientSliderFields fields);
  const GradientSliderFields& fields() const { return fields_; }
  // The painting area inside the widget.
  QRectF area() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool labelled() const { return fields_.markerLabel.has_value(); }
  GradientSliderFields fields_;
};
