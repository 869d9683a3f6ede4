/*
 * Paints a rounded track, then either a bare marker line or labelled bubbles, and last the dot,
 * which therefore lies on top. area() is the shared frame: sizeHint() adds the room around it and
 * xOf() maps scale positions onto its width. Whether markerLabel is set decides both the widget's
 * height and the kind of marker, so setFields fixes the size again as well as asking for a
 * repaint.
 */
#include "app/component_library/gradient_slider_widget.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/theme/design_units.h"

namespace {

const QColor kGreen = QColor::fromRgba(0xFFAAFFAB);
const QColor kYellow = QColor::fromRgba(0xFFFFECA8);
const QColor kRed = QColor::fromRgba(0xFFC72323);
const QColor kTrack = QColor::fromRgba(0xFF424242);
const QColor kBubble = QColor::fromRgba(0xFF4C4C4C);
constexpr double kAreaWidth = 240;
constexpr double kLabelRoom = 40;  // above the area when a marker is labelled
// Room above the area when no marker is labelled, and below it in both cases.
constexpr double kPlainRoom = 12;

void paintIndicator(QPainter& p, const QRectF& area, double x, const QString& text, const QFont& font) {
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(x, area.top() - 10), QPointF(x, area.bottom() - 5));
  const QFontMetricsF fm(font);
  // The bubble's bottom edge lies at area.top() - 10, where the line begins, so the two join. It
  // is centred on x with 10 free on each side of the text.
  const QRectF bubble(x - (fm.horizontalAdvance(text) + 20) / 2, area.top() - 10 - (fm.height() + 8),
                      fm.horizontalAdvance(text) + 20, fm.height() + 8);
  p.setPen(Qt::NoPen);
  p.setBrush(kBubble);
  p.drawRoundedRect(bubble, 20, 20);
  p.setFont(font);
  p.setPen(Qt::white);
  // drawText takes the baseline, not the top of the text, hence the added ascent.
  p.drawText(QPointF(bubble.left() + 10, bubble.top() + 4 + fm.ascent()), text);
}

}  // namespace

namespace gradient_slider {

QColor lerp(const QColor& from, const QColor& to, double f) {
  // Rounds to the nearest step: from 170 to 255 at f = 0.5 gives 212.5, so 213. f must lie in 0..1
  // to keep the channels in range; the callers here see to that.
  auto channel = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()),
                channel(from.alpha(), to.alpha()));
}

QColor colorAtPosition(double t) {
  // Each half of the scale is stretched to a full 0..1 fraction: t = 0.75 gives 0.5, half way from
  // yellow to red. min and max hold a t outside 0..1 at the end colours.
  if (t >= 0.5) return lerp(kYellow, kRed, std::min((t - 0.5) * 2, 1.0));
  return lerp(kGreen, kYellow, std::max(t * 2, 0.0));
}

QColor colorCutoff(double marker) {
  // These are exact comparisons of doubles: a computed 0.4 * 3 is not equal to 1.2 and gets the
  // half-way colour, so pass the literal values.
  if (marker == 1.2) return lerp(kYellow, kRed, 1.0);
  if (marker == 1.5) return lerp(kYellow, kRed, 0.7);
  return lerp(kYellow, kRed, 0.5);
}

// Position 1.5 on a width of 240 gives 180; -1 gives 0 and 3 gives 240.
double xOf(double position, double width) { return std::clamp(position, 0.0, kMaximum) / kMaximum * width; }

}  // namespace gradient_slider

GradientSliderWidget::GradientSliderWidget(GradientSliderFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
}

void GradientSliderWidget::setFields(GradientSliderFields fields) {
  fields_ = std::move(fields);
  setFixedSize(sizeHint());
  update();
}

QRectF GradientSliderWidget::area() const {
  return {units::w(50), labelled() ? kLabelRoom : kPlainRoom, kAreaWidth, units::h(10)};
}

QSize GradientSliderWidget::sizeHint() const {
  const QRectF a = area();
  // At a scale of 1 this is 340 wide, and 62 high with a label or 34 without.
  return {int(std::ceil(a.width() + 2 * a.left())), int(std::ceil(a.bottom() + kPlainRoom))};
}

void GradientSliderWidget::paintEvent(QPaintEvent*) {
  using namespace gradient_slider;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF a = area();
  // The track, grey under the gradient.
  const QRectF track(a.left(), a.center().y() - 2, a.width(), 4);
  p.setPen(Qt::NoPen);
  p.setBrush(kTrack);
  p.drawRoundedRect(track, 5, 5);
  QLinearGradient gradient(track.topLeft(), track.topRight());
  gradient.setColorAt(0, kGreen);
  // Qt refuses stops outside 0..1, hence the clamp. This moves only the bar's yellow;
  // colorAtPosition keeps its turn at 0.5.
  gradient.setColorAt(std::clamp(fields_.middleStop, 0.0, 1.0), kYellow);
  gradient.setColorAt(1, kRed);
  p.setBrush(gradient);
  p.drawRoundedRect(track, 5, 5);
  // The marker(s).
  const double markerX = a.left() + xOf(fields_.marker, a.width());
  if (!fields_.markerLabel) {
    p.setPen(QPen(colorCutoff(fields_.marker), 2));
    p.drawLine(QPointF(markerX, a.top() - 5), QPointF(markerX, a.bottom() + 5));
  } else {
    QFont font = this->font();
    font.setPixelSize(12);
    paintIndicator(p, a, markerX, *fields_.markerLabel, font);
    // The second marker needs both its position and its label, and is reached only when the first
    // one is labelled.
    if (fields_.secondMarkerLabel && fields_.secondMarker)
      paintIndicator(p, a, a.left() + xOf(*fields_.secondMarker, a.width()), *fields_.secondMarkerLabel, font);
  }
  // The dot.
  const double t = std::min(fields_.value, kMaximum) / kMaximum;
  const QColor dot = colorAtPosition(t);
  // Runs in the middle of painting, so the callback should be quick and must not replace the
  // fields it is stored in.
  if (fields_.onThumbColor) fields_.onThumbColor(dot);
  p.setPen(Qt::NoPen);
  p.setBrush(dot);
  p.drawEllipse(QPointF(a.left() + std::max(t, 0.0) * a.width(), a.center().y()), 10, 10);
}
