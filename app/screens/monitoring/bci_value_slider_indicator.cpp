#include "app/screens/monitoring/bci_value_slider_indicator.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/component_library/fitted_text.h"
#include "app/component_library/painters.h"
#include "app/screens/monitoring/monitoring_chart_model.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

BciValueSliderIndicator::BciValueSliderIndicator(const QString& title, const QColor& color, std::optional<double> value,
                                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), title_(title), color_(color), value_(value), onTap_(std::move(onTap)) {
  setFixedHeight(84);
  setCursor(Qt::PointingHandCursor);
}

QString BciValueSliderIndicator::valueText() const {
  return value_ ? monitoring_chart::percentText(*value_) : QString();
}

void BciValueSliderIndicator::setContent(const QString& title, const QColor& color, std::optional<double> value) {
  if (title == title_ && color == color_ && value == value_) return;
  title_ = title;
  color_ = color;
  value_ = value;
  update();
}

void BciValueSliderIndicator::setRightBorder(bool shown) {
  if (shown == rightBorder_) return;
  rightBorder_ = shown;
  update();
}

void BciValueSliderIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box = QRectF(rect()).adjusted(8, 0, -8, 0);

  // The value and "%" on one baseline, centred.
  QFont big = font();
  big.setPixelSize(static_cast<int>(36_sp));
  big.setWeight(QFont::DemiBold);
  QFont small = font();
  small.setPixelSize(static_cast<int>(16_sp));
  small.setWeight(QFont::Normal);
  const QString number = valueText();
  const QFontMetricsF bigMetrics(big), smallMetrics(small);
  const double numberWidth = bigMetrics.horizontalAdvance(number);
  const double totalWidth = numberWidth + 2 + smallMetrics.horizontalAdvance(QStringLiteral("%"));
  const double baseline = bigMetrics.ascent();
  const double left = box.center().x() - totalWidth / 2;
  if (!number.isEmpty()) {
    QLinearGradient gradient(0, 0, 0, bigMetrics.height());
    gradient.setColorAt(0, color_);
    gradient.setColorAt(1, Qt::white);
    painter.fillPath(numberOutline(big, number).translated(left, baseline), gradient);
  }
  painter.setFont(small);
  painter.setPen(QColor::fromRgba(0xFF9DA2B0));
  painter.drawText(QPointF(left + numberWidth + 2, baseline), QStringLiteral("%"));

  // The title, 4 below, on one line above the slider: a title wider than the box
  // ("Когнитивный показатель") is set smaller rather than wrapped onto the slider.
  const FittedText title = fittedTitle();
  painter.setFont(title.font);
  painter.setPen(AppTypography::captionSmall().color.value_or(Qt::white));
  const double titleTop = bigMetrics.height() + 4;
  painter.drawText(QRectF(box.left(), titleTop, box.width(), height() - titleTop - 12), Qt::AlignHCenter | Qt::AlignTop,
                   title.text);

  // The slider at the bottom, 10 in from each side; none without a value.
  if (!value_) return paintBorder(painter);
  const QRectF slider(box.left() + 10, height() - 10, box.width() - 20, 2);
  painter.save();
  painter.translate(slider.topLeft());
  paintSlider(painter,
              {.value = value_.value_or(0), .rangeStart = 0, .rangeEnd = 100, .maxValue = 100, .color = color_},
              slider.size());
  painter.restore();
  paintBorder(painter);
}

FittedText BciValueSliderIndicator::fittedTitle() const {
  QFont caption = AppTypography::captionSmall().font(font());
  caption.setWeight(QFont::DemiBold);
  return fitToLine(caption, title_, width() - 16);
}

QString BciValueSliderIndicator::shownTitle() const { return fittedTitle().text; }

const QPainterPath& BciValueSliderIndicator::numberOutline(const QFont& font, const QString& number) {
  if (font != outlineFont_) {
    outlines_.clear();
    outlineFont_ = font;
  }
  auto it = outlines_.find(number);
  if (it == outlines_.end()) {
    QPainterPath outline;
    outline.addText(0, 0, font, number);
    it = outlines_.insert(number, outline);
  }
  return *it;
}

void BciValueSliderIndicator::paintBorder(QPainter& painter) const {
  if (!rightBorder_) return;
  painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
  painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
}

void BciValueSliderIndicator::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}
