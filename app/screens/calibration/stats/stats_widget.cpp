/*
 * Paints a ring of segments lit up to the value's step, a disc with the value as text, and a label
 * pill below. paintEvent() fits the gauge into the widget and leaves the drawing to paintGauge(),
 * which also works with any other painter. Steps, texts and colours are derived from the stored
 * type, value and deviation on each paint.
 */
#include "app/screens/calibration/stats/stats_widget.h"

#include <QPainter>

#include <numbers>

#include "app/generated/l10n.h"
#include "app/theme/app_typography.h"

StatsWidget::StatsWidget(stats::StatsWidgetType type, std::optional<double> value, double deviation, QWidget* parent)
    : QWidget(parent), type_(type), value_(value), deviation_(deviation) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QString StatsWidget::_getText() const { return stats::gaugeLabelText(type_, S::current()); }

void StatsWidget::paintGauge(QPainter& painter, double w) const {
  constexpr double degrees = 180 / std::numbers::pi;
  painter.setRenderHint(QPainter::Antialiasing);
  const double stroke = 5;
  // The pen is centred on its path, so the box is inset by half the stroke: for w = 85 it runs
  // from 2.5 to 82.5 and the ring's edge touches 0 and 85.
  const QRectF ringBox(stroke / 2, stroke / 2, w - stroke, w - stroke);
  const int filled = _getCurrentStep();
  const QColor on = _getColor();
  const auto segments = stats::gaugeSegments();
  for (int k = 0; k < static_cast<int>(segments.size()); ++k) {
    painter.setPen(QPen(k < filled ? on : QColor(255, 255, 255, 26), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. A start of 0
    // radians becomes 90 * 16 = 1440, the top of the ring, and the negated sweep runs clockwise.
    painter.drawArc(ringBox, qRound((90 - segments[k].start * degrees) * 16),
                    qRound(-segments[k].sweep * degrees * 16));
  }
  const double inner = w * 55 / 85;
  const QRectF circle((w - inner) / 2, (w - inner) / 2, inner, inner);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 26));
  painter.drawEllipse(circle);
  painter.setFont(AppTypography::heading2().font());
  painter.setPen(stats::hasValue(value_) ? QColor(Qt::white) : QColor(255, 255, 255, 153));
  painter.drawText(circle, Qt::AlignCenter, _getValStr());

  QFont labelFont = AppTypography::captionSmall().font();
  labelFont.setBold(true);
  const QFontMetricsF metrics(labelFont);
  const double pillWidth = metrics.horizontalAdvance(_getText()) + 20;
  const double pillHeight = metrics.height() + 6;
  // The pill is placed by its bottom edge: for w = 85 it ends at 98, the full height of the gauge.
  const QRectF pill((w - pillWidth) / 2, w * 98 / 85 - pillHeight, pillWidth, pillHeight);
  const auto [left, right] = _getGradient();
  QLinearGradient gradient(pill.topLeft(), pill.topRight());
  gradient.setColorAt(0, left);
  gradient.setColorAt(1, right);
  painter.setPen(Qt::NoPen);  // the pill is a fill only; the value's pen would outline it
  painter.setBrush(gradient);
  painter.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
  painter.setFont(labelFont);
  painter.setPen(Qt::white);
  painter.drawText(pill, Qt::AlignCenter, _getText());
}

void StatsWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The tighter side decides: a widget of 170 by 98 gives w = 85, moved right by 42.5 to centre
  // it.
  const double w = std::min<double>(width(), height() * 85.0 / 98);
  painter.translate((width() - w) / 2, 0);
  paintGauge(painter, w);
}
