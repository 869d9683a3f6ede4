/*
 * Draws a round progress display with moving waves, a turning glow ring and a percentage in the
 * middle. While the widget is shown, a ticker turns the time since showing into a loop phase from
 * 0 to 1 and asks for a repaint. The paint event passes that phase to both painters; the progress
 * sets the water level and the text but not the speed. Hiding the widget stops the ticker.
 */
#include "app/screens/trackings/widgets/circle_rest_animation_widget.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "app/component_library/frosted_backdrop.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;

namespace {

constexpr double kSide = 165;
constexpr auto kLoop = 2000ms;
const QColor kWaveBlue = QColor::fromRgba(0xFF194595);
const QColor kAccentBlue = QColor::fromRgba(0xFF448AFF);

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(opacity);
  return color;
}

// One full sine period spans the width, swinging 10 pixels around `level`, and the shape is closed
// along the bottom so it can be filled. The phase moves a whole turn as `t` goes from 0 to 1, so
// the loop restarts without a jump.
QPainterPath wavePath(QSizeF size, double t, double direction, double level) {
  QPainterPath path(QPointF(0, level));
  const double w = size.width();
  for (int x = 0; x <= int(w); ++x)
    path.lineTo(x, level + 10 * std::sin(2 * std::numbers::pi * x / w + direction * 2 * std::numbers::pi * t));
  path.lineTo(w, size.height());
  path.lineTo(0, size.height());
  path.closeSubpath();
  return path;
}

// A conical gradient whose angle 0 is `start` radians (clockwise, as the screen draws)
// turned by `turn` radians.
QConicalGradient sweep(QPointF centre, double start, double turn) {
  // Qt's conical gradient runs counter-clockwise from 3 o'clock in degrees.
  return QConicalGradient(centre, -(start + turn) * 180 / std::numbers::pi);
}

}  // namespace

namespace WavePainter {

// Measured from the top, as y grows downward: 25 % of a height of 165 gives 123.75, and 100 %
// gives 0.
double level(double progress, double height) { return (1 - progress / 100) * height; }

void paint(QPainter& p, QSizeF size, double t, double progress) {
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double r = size.width() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(centre, r, r);
  const double y0 = level(progress, size.height());
  QPainterPath circle;
  circle.addEllipse(centre, r, r);
  p.save();
  // Cuts the waves to the disc; the restore below lifts the clip so that it does not affect later
  // drawing.
  p.setClipPath(circle);
  // The gradient turns from blue to black starting at the water level, 0.75 for 25 %. The clamp
  // keeps progress outside 0 to 100 within the range a gradient stop accepts.
  const double stop = std::clamp((100 - progress) / 100, 0.0, 1.0);
  // Two translucent waves run in opposite directions, so their crests keep crossing.
  for (const auto& [direction, opacity] : {std::pair{1.0, 0.6}, std::pair{-1.0, 0.4}}) {
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, size.height()));
    gradient.setColorAt(stop, withOpacity(kWaveBlue, opacity));
    // At progress 0 both stops fall on 1, and the later call replaces the earlier one, so black
    // wins.
    gradient.setColorAt(1, withOpacity(Qt::black, opacity));
    if (stop > 0) gradient.setColorAt(0, withOpacity(kWaveBlue, opacity));
    p.fillPath(wavePath(size, t, direction, y0), gradient);
  }
  p.restore();
}

}  // namespace WavePainter

namespace CircleGlowPainter {

void paint(QPainter& p, QSizeF size, double t) {
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double r = size.width() / 2;
  const double turn = 2 * std::numbers::pi * t;
  // The sharp ring: a sweep from -pi/2 over the whole circle. Qt's sweep runs the other
  // way, so the stops are mirrored.
  QConicalGradient ring = sweep(centre, -std::numbers::pi / 2, turn);
  const std::pair<double, QColor> stops[] = {{0, Qt::transparent},
                                             {0.2, withOpacity(kAccentBlue, 0)},
                                             {0.4, withOpacity(kAccentBlue, 0.7)},
                                             {0.6, withOpacity(kAccentBlue, 0.9)},
                                             {0.7, withOpacity(kAccentBlue, 0.7)},
                                             {0.8, Qt::white},
                                             {1, withOpacity(kAccentBlue, 0)}};
  // Mirroring puts the white stop given at 0.8 on 0.2 of Qt's gradient.
  for (const auto& [at, color] : stops) ring.setColorAt(1 - at, color);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QBrush(ring), 5));
  // The inset is half the pen width of 5, so the stroke's outer edge lies on the disc's edge.
  p.drawEllipse(centre, r - 2.5, r - 2.5);
  // The blurred ring, drawn into its own picture and blurred with sigma 10. A blur this
  // wide keeps no detail finer than a few pixels, so the picture is made at half a pixel
  // per logical pixel and drawn scaled up smoothly.
  const int margin = 30;
  const double scale = 0.5;
  // The margin leaves room for the blur to spread beyond the ring. A side of 165 becomes 225 with
  // both margins, and half of that, rounded up, is 113 pixels.
  QImage glow(
      QSize(int(std::ceil((size.width() + 2 * margin) * scale)), int(std::ceil((size.height() + 2 * margin) * scale))),
      QImage::Format_ARGB32_Premultiplied);
  // With this ratio the painter below can work in logical coordinates despite the smaller picture.
  glow.setDevicePixelRatio(scale);
  glow.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the picture is read for the blur.
    QPainter g(&glow);
    g.setRenderHint(QPainter::Antialiasing);
    const QPointF c(centre.x() + margin, centre.y() + margin);
    QConicalGradient soft = sweep(c, 0, turn);
    soft.setColorAt(1, Qt::transparent);
    soft.setColorAt(0.5, withOpacity(Qt::white, 0.9));
    soft.setColorAt(0.25, withOpacity(Qt::white, 0));
    soft.setColorAt(0, withOpacity(Qt::white, 0));
    g.setPen(QPen(QBrush(soft), 5));
    g.drawEllipse(c, r - 2.5, r - 2.5);
  }
  // The sigma shrinks with the picture: 5 of its pixels cover 10 logical ones.
  QImage blurred = gaussianBlur(glow, 10 * scale);
  // Set on the result as well, so it is drawn at its full logical size.
  blurred.setDevicePixelRatio(scale);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The negative offset cancels the margin and lines the blurred ring up with the sharp one.
  p.drawImage(QPointF(-margin, -margin), blurred);
  p.restore();
}

}  // namespace CircleGlowPainter

CircleRestAnimationWidget::CircleRestAnimationWidget(double progress, QWidget* parent)
    : QWidget(parent), progress_(progress) {
  setFixedSize(int(kSide), int(kSide));
}

void CircleRestAnimationWidget::setProgress(double progress) {
  progress_ = progress;
  update();
}

// Truncates instead of rounding, so 99.9 shows as 99 and 100 appears only once it is reached.
QString CircleRestAnimationWidget::valueText() const {
  return QString::number(static_cast<qint64>(std::trunc(progress_)));
}

void CircleRestAnimationWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each showing starts the loop again from phase 0.
  startedAt_ = appScheduler().now();
  ticker_ = appScheduler().callEvery(16ms, [this] {
    // The phase comes from the clock and not from a count of ticks, so late ticks do not slow the
    // motion. After 2500 ms the remainder is 500 of 2000, a phase of 0.25.
    const auto elapsed = (appScheduler().now() - startedAt_) % kLoop;
    t_ = double(elapsed.count()) / double(kLoop.count());
    update();
  });
}

void CircleRestAnimationWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Without this the ticker would go on asking for repaints of a hidden widget.
  ticker_.cancel();
}

// The order matters: the waves start with an opaque black disc, so the ring and the text must come
// after them.
void CircleRestAnimationWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = this->size();
  WavePainter::paint(p, size, t_, progress_);
  CircleGlowPainter::paint(p, size, t_);
  QFont big = font(), small = font();
  big.setPixelSize(48);
  small.setPixelSize(22);
  const QFontMetricsF bm(big), sm(small);
  const QString text = valueText();
  // Number and percent sign are measured together, so the pair is centred as a whole.
  const double total = bm.horizontalAdvance(text) + sm.horizontalAdvance("%");
  const double x = (size.width() - total) / 2;
  // Centres the large font's ascent and descent in the height; the small percent sign shares this
  // baseline.
  const double baseline = (size.height() + bm.ascent() - bm.descent()) / 2;
  p.setPen(Qt::white);
  p.setFont(big);
  p.drawText(QPointF(x, baseline), text);
  p.setFont(small);
  p.drawText(QPointF(x + bm.horizontalAdvance(text), baseline), QStringLiteral("%"));
}
