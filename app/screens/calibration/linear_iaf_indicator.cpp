/*
 * Paints the two kinds of line used on the welcome screen: the frequency scale with its thumb and
 * ticks, and the plain comparison bars. In both, the widget's paintEvent() moves the painter in
 * from the edge and hands over to a drawing routine that works from the line's left end at the
 * origin. The fixed sizes set in the constructors leave room for what sticks out past the line's
 * ends, so the margins and the translations must change together.
 */
#include "app/screens/calibration/linear_iaf_indicator.h"

#include <QPainter>

#include "app/screens/calibration/iaf_welcome_logic.h"
#include "app/theme/design_units.h"

using namespace design_literals;

LinearIafIndicator::LinearIafIndicator(double width, double position, QWidget* parent)
    : QWidget(parent), width_(width), position_(position) {
  // The 10 extra pixels of width are 5 on each side, the radius of the thumb when it stands at
  // either end.
  setFixedSize(qRound(width_ + 10), qRound(10_h + 10_h + 24 + 20));
}

// Here y = 0 is the middle of the main line, so the thumb reaches up to -5 and the labels down to
// 23. p is not clamped and must lie in 0 to 1 to keep the thumb on the scale.
void LinearIafIndicator::paintScale(QPainter& painter, double w, double p) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor faint(255, 255, 255, 97);
  painter.setPen(QPen(faint, 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(0, 0), QPointF(w, 0));
  painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(0, 0), QPointF(w * p, 0));
  QFont font = painter.font();
  font.setPixelSize(12);
  painter.setFont(font);
  for (int i = 0; i < iaf::kTicks; ++i) {
    // Twelve equal steps: for w = 240 the ticks are 20 apart and tick 6 stands at 120, with its
    // label box from 113 to 127.
    const double x = w / 12 * i;
    if (iaf::isTickLabel(i)) {
      painter.setPen(QColor(255, 255, 255, 102));
      painter.drawText(QRectF(x - 7, 7, 14, 16), Qt::AlignHCenter | Qt::AlignTop, iaf::tickLabel(i));
      continue;
    }
    // The pen is set again for each tick, since a label or a lit tick before it may have changed
    // the colour.
    painter.setPen(QPen(iaf::isTickLit(i, p) ? QColor(Qt::white) : faint, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x, 12), QPointF(x, 20));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(w * p, 0), 5, 5);
  painter.restore();
}

void LinearIafIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.translate(5, 10_h);
  paintScale(painter, width_, position_);
}

void Indicator::drawBackground(QPainter& painter) const {
  painter.setPen(QPen(QColor(255, 255, 255, 61), strokeWidth, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(0, 0), QPointF(width, 0));
}

void Indicator::drawProgress(QPainter& painter) const {
  painter.setPen(QPen(Qt::white, strokeWidth, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(0, 0), QPointF(width * progress, 0));
}

void Indicator::paint(QPainter& painter) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  drawBackground(painter);
  drawProgress(painter);
  painter.restore();
}

IndicatorBar::IndicatorBar(double progress, double width, double height, QWidget* parent)
    : QWidget(parent), indicator_{5, progress, width, height} {
  // The round caps of the 5 pixel stroke reach 2.5 past each end, which the 3 pixels on each side
  // take up; a height of at least 6 keeps the stroke from being cut.
  setFixedSize(qRound(width + 6), qRound(std::max(height, 6.0)));
}

void IndicatorBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.translate(3, height() / 2.0);
  indicator_.paint(painter);
}
