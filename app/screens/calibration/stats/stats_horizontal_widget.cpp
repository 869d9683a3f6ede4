/*
 * Paints one session as a narrow column, working downwards with a running y: value pill, marker
 * line, percentage, date. The pill's colour comes from the value's distance to the average, while
 * the percentage is passed in ready-made and only formatted here. minimumSizeHint() adds up the
 * same heights that paintEvent() steps through, and both use pillHeight() and dateLines(), so a
 * change to the spacing in one has to be made in the other.
 */
#include "app/screens/calibration/stats/stats_horizontal_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/screens/calibration/stats/stats_logic.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

StatsHorizontalWidget::StatsHorizontalWidget(double value, double percent, double average, QString dateLabel,
                                             QWidget* parent)
    : QWidget(parent), value_(value), percent_(percent), average_(average), dateLabel_(std::move(dateLabel)) {}

// The signed difference goes in and the band ignores its sign: 10.8 and 9.2 against an average of
// 10 are both 0.8 away and give the yellow gradient.
std::pair<QColor, QColor> StatsHorizontalWidget::_getGradient() const {
  return stats::bandGradient(stats::deviationBand(value_ - average_));
}

QString StatsHorizontalWidget::valueText() const { return stats::oneDecimal(value_); }

QString StatsHorizontalWidget::percentText() const { return stats::truncatedText(percent_); }

namespace {

QFont captionFont() {
  QFont caption = AppTypography::captionSmall().font();
  caption.setBold(true);
  return caption;
}

// Three pixels above and three below the text line.
double pillHeight() { return QFontMetricsF(captionFont()).height() + 6; }

constexpr double kDateHeight = 12;
constexpr int kDatePixels = 8;

// The date label's lines: one per blank-separated part ("2026-02-19 16:16:00" takes two).
QStringList dateLines(const QString& label) {
  QStringList lines = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // An empty label still takes one blank line, so the column reserves the same height as one with
  // a one-part date.
  if (lines.isEmpty()) lines << QString();
  return lines;
}

}  // namespace

QSize StatsHorizontalWidget::minimumSizeHint() const {
  // The 16_h is the two 8_h steps around the marker line, and the 2 is the gap between the
  // percentage and the date.
  const double content = pillHeight() + 16_h + QFontMetricsF(AppTypography::heading3().font()).height() + 2 +
                         kDateHeight * static_cast<double>(dateLines(dateLabel_).size());
  // Rounded up, so a fraction of a pixel does not cut off the last date line.
  return {qRound(20_w), int(std::ceil(content))};
}

QSize StatsHorizontalWidget::sizeHint() const {
  return {qRound(44_w), std::max(qRound(90_h), minimumSizeHint().height())};
}

void StatsHorizontalWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  const QFont caption = captionFont();
  const QFontMetricsF metrics(caption);
  const double pillHigh = pillHeight();
  // Seven pixels on each side of the text, but never wider than the column.
  const double pillWidth = std::min(w, metrics.horizontalAdvance(valueText()) + 14);
  const QRectF pill((w - pillWidth) / 2, 0, pillWidth, pillHigh);
  const auto [left, right] = _getGradient();
  QLinearGradient gradient(pill.topLeft(), pill.topRight());
  gradient.setColorAt(0, left);
  gradient.setColorAt(1, right);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(pill, pillHigh / 2, pillHigh / 2);
  painter.setFont(caption);
  painter.setPen(Qt::black);
  painter.drawText(pill, Qt::AlignCenter, valueText());

  // From here y is the top of the next element; each block moves it on by its own height.
  double y = pillHigh + 8_h;
  painter.fillRect(QRectF(0, y, w, 1_h), stats::kGrey);
  painter.setPen(Qt::NoPen);
  painter.setBrush(stats::kGrey);
  painter.drawEllipse(QPointF(w / 2, y + 0.5_h), 2.5_w, 2.5_w);
  y += 8_h;

  QFont big = AppTypography::heading3().font();
  QFont small = big;
  small.setPixelSize(qRound(12_sp));
  const QString number = percentText();
  const QFontMetricsF bigMetrics(big);
  const QFontMetricsF smallMetrics(small);
  // Number and sign have different font sizes, so both are measured first and centred as one
  // piece.
  const double total = bigMetrics.horizontalAdvance(number) + smallMetrics.horizontalAdvance(QStringLiteral("%"));
  double x = (w - total) / 2;
  painter.setPen(Qt::white);
  painter.setFont(big);
  painter.drawText(QPointF(x, y + bigMetrics.ascent()), number);
  x += bigMetrics.horizontalAdvance(number);
  painter.setFont(small);
  // The small sign uses the big font's ascent, so both stand on the same baseline.
  painter.drawText(QPointF(x, y + bigMetrics.ascent()), QStringLiteral("%"));
  y += bigMetrics.height() + 2;

  // The date whole: a line per part, in a smaller size when the widest is wider than the
  // column.
  QFont date = caption;
  date.setBold(false);
  date.setPixelSize(kDatePixels);
  const QStringList lines = dateLines(dateLabel_);
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, QFontMetricsF(date).horizontalAdvance(line));
  // The second test keeps the division below from running with a width of 0, which a blank label
  // in a column under 2 pixels wide would cause.
  if (widest > w - 2 && widest > 0)
    date.setPixelSize(std::max(5, static_cast<int>(std::floor(kDatePixels * (w - 2) / widest))));
  painter.setFont(date);
  painter.setPen(QColor(255, 255, 255, 77));
  for (const QString& line : lines) {
    painter.drawText(QRectF(0, y, w, kDateHeight), Qt::AlignHCenter | Qt::AlignTop, line);
    y += kDateHeight;
  }
}
