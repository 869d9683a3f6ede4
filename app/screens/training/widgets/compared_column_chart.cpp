/*
 * Turns a before and an after value into two bars on a common base line, with the change written
 * over the second. Each value passes through two pure steps, first to a whole percent and then to
 * a pixel height, which is fixed on the bar while the chart is built. Painting then uses only the
 * widget's size and the fields stored at construction, so different data need a new chart.
 */
#include "app/screens/training/widgets/compared_column_chart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "app/component_library/kit_label.h"
#include "app/component_library/painters.h"
#include "app/theme/app_typography.h"

namespace {

// Replaces the alpha the colour came with instead of multiplying it; the parameter is a copy, so
// the caller's colour stays as it was.
QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// A square of `size` with rounded corners, filled as the legend draws it.
class LegendSquare final : public QWidget {
 public:
  LegendSquare(ColumnChartBottomItem::Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
    setFixedSize(16, 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    if (fields_.hasGradient) {
      QLinearGradient fill(0, 0, 0, height());
      fill.setColorAt(0, withAlpha(fields_.color, 0.9));
      fill.setColorAt(1, withAlpha(fields_.color, 0.4));
      painter.fillPath(shape, fill);
    } else {
      painter.fillPath(shape, fields_.color);
    }
    if (fields_.isStriped) {
      // The clip keeps the stripes inside the rounded corners. It ends with the local painter, so
      // it needs no reset.
      painter.setClipPath(shape);
      paintStripes(painter, size(), 2.5, 2.5, QColor(0, 0, 0, 128));
    }
  }

 private:
  ColumnChartBottomItem::Fields fields_;
};

}  // namespace

QColor bandColor(FeedbackDataType type) {
  switch (type) {
    case FeedbackDataType::alpha: return QColor::fromRgba(0xFF55CF6C);
    case FeedbackDataType::beta: return QColor::fromRgba(0xFFF55F65);
    case FeedbackDataType::theta: return QColor::fromRgba(0xFFD088FC);
  }
  // Reached only by a value outside the three enumerators. With no default case, a compiler can
  // warn when a band is added without a colour.
  return Qt::gray;
}

// Truncation is towards zero and acts on the binary product: 0.456 gives 45, 0.29 gives 28 because
// its product falls just short of 29, and -0.004 gives 0.
int columnPercent(double value) { return static_cast<int>(std::trunc(value * 100)); }

// 45 gives 90 and 130 gives 200.
int calculateColumnHeight(int percent) {
  if (percent < 0) return 0;
  return percent > 100 ? 200 : 2 * percent;
}

std::optional<QString> columnChangeText(const ColumnChartPreviousAfter& data) {
  if (data.before == 0) return std::nullopt;
  const int difference = data.calculatePercentageDifference();
  // Only the plus sign is added by hand, since QString::number writes the minus itself: 12 gives
  // "+12%", 0 gives "+0%" and -7 gives "-7%".
  return (difference >= 0 ? QStringLiteral("+") : QString()) + QString::number(difference) + QLatin1Char('%');
}

// --- ColumnChartLabel ---

ColumnChartLabel::ColumnChartLabel(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4 + 1 + 6);  // the line and the gap under the text
  label_ = kitLabel(text, AppTypography::captionBigWhite(), Qt::white, this);
  label_->setWordWrap(false);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(label_);
}

QString ColumnChartLabel::text() const { return label_->text(); }

void ColumnChartLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Must agree with the bottom margin set in the constructor. In a label 40 high the line fills
  // row 33 and rows 34 to 39 stay empty.
  painter.fillRect(QRect(0, height() - 6 - 1, width(), 1), QColor(255, 255, 255, 128));
}

// --- ColumnBar ---

ColumnBar::ColumnBar(QColor color, bool isBefore, QWidget* parent)
    : QWidget(parent), color_(color), isBefore_(isBefore) {}

void ColumnBar::paintEvent(QPaintEvent*) {
  if (height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  // A low or narrow bar gets a smaller radius so that the corner curves cannot cross or reach
  // below the base: a bar 4 high and 50 wide gets 4.
  const double radius = std::min({8.0, box.width() / 2, box.height()});
  QPainterPath shape;
  shape.moveTo(box.bottomLeft());
  shape.lineTo(box.left(), box.top() + radius);
  shape.quadTo(box.topLeft(), QPointF(box.left() + radius, box.top()));
  shape.lineTo(box.right() - radius, box.top());
  shape.quadTo(box.topRight(), QPointF(box.right(), box.top() + radius));
  shape.lineTo(box.bottomRight());
  shape.closeSubpath();
  QLinearGradient fill(0, 0, 0, box.height());
  const double stops[2][3] = {{1.0, 0.6, 0.05}, {0.4, 0.3, 0.1}};
  // The three opacities sit at 0, 0.5 and 1 of the bar's own height, so a short bar runs through
  // the whole fade too.
  for (int i = 0; i < 3; ++i) fill.setColorAt(i / 2.0, withAlpha(color_, stops[isBefore_ ? 1 : 0][i]));
  painter.fillPath(shape, fill);
  if (isBefore_) {
    painter.setClipPath(shape);
    paintStripes(painter, box.size(), 4, 4, QColor(0, 0, 0, 51));
  }
}

// --- ComparedColumnChart ---

ComparedColumnChart::ComparedColumnChart(ColumnChartPreviousAfter data, QWidget* parent)
    : QWidget(parent), data_(data) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const QColor color = bandColor(data_.feedbackDataType);
  // Builds one column and hands its bar back through the pointer reference. The stretch on top
  // takes the spare height, which keeps both bars on the bottom edge whatever their heights.
  auto column = [&](bool isBefore, ColumnBar*& bar) {
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addStretch(1);
    if (!isBefore) {
      if (const auto text = columnChangeText(data_)) {
        label_ = new ColumnChartLabel(*text, this);
        stack->addWidget(label_);
      }
    }
    bar = new ColumnBar(color, isBefore, this);
    bar->setFixedHeight(calculateColumnHeight(columnPercent(isBefore ? data_.before : data_.after)));
    stack->addWidget(bar);
    row->addLayout(stack, 1);
  };
  // The order of these calls is the order on screen, before on the left in a left-to-right layout.
  column(true, before_);
  column(false, after_);
}

// setFixedHeight stores the height as the maximum too, so this is right even before a layout has
// given the bar its size.
int ComparedColumnChart::beforeHeight() const { return before_->maximumHeight(); }

int ComparedColumnChart::afterHeight() const { return after_->maximumHeight(); }

// --- ColumnChartBottomItem ---

ColumnChartBottomItem::ColumnChartBottomItem(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  // From here on read the member `fields_`: the parameter of nearly the same name has been moved
  // from.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new LegendSquare(fields_, this), 0, Qt::AlignVCenter);
  auto* label = kitLabel(fields_.label, AppTypography::captionBigWhite(), Qt::white, this);
  label->setWordWrap(false);
  label->setTextFormat(Qt::PlainText);
  row->addWidget(label, 0, Qt::AlignVCenter);
}
