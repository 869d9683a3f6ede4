/*
 * Builds the result views once, in their constructors, from kitLabel labels placed in nested box
 * layouts; no method changes a text afterwards, so new figures need a new widget.
 * TimeBottomIndicator takes its texts from timeAxisLabels and paints its line itself, above the
 * labels. TooltipWidget keeps its fields and derives the icon and the colour from the same
 * isRising test, so the two cannot disagree, while tooltipValueText words the value line. The text
 * accessors read the labels back.
 */
#include "app/screens/training/widgets/training_results_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/logic_utils.h"

using namespace std::chrono_literals;

std::vector<QString> timeAxisLabels(app::Duration duration) {
  duration = std::max(duration, app::Duration{0});
  // The cast drops the seconds, so 15:59 counts as 15 minutes and still gets four labels; 16:00 is
  // the first duration with five.
  const int count = std::chrono::duration_cast<std::chrono::minutes>(duration).count() > 15 ? 5 : 4;
  // The divisor is 3 or 4, never zero. The division rounds down, so the last label can fall a few
  // ticks short of the duration: 10 ticks in 3 steps give 0, 3, 6 and 9.
  const app::Duration step = duration / (count - 1);
  std::vector<QString> labels;
  labels.reserve(count);
  for (int i = 0; i < count; ++i) labels.push_back(app::DurationExtensions::toMMSS(step * i));
  return labels;
}

TimeBottomIndicator::TimeBottomIndicator(app::Duration duration, QWidget* parent)
    : QWidget(parent), duration_(duration) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 1 + 8, 0, 0);  // the line is painted above the gap
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const std::vector<QString> texts = timeAxisLabels(duration);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Stretches go only between neighbours, four for five labels, which pins the first and last
    // labels to the edges.
    if (i > 0) row->addStretch(1);
    auto* label = kitLabel(texts[i], AppTypography::captionSmall(), QColor::fromRgba(kAxisGrey), this);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    labels_.push_back(label);
  }
  column->addLayout(row);
}

QStringList TimeBottomIndicator::shownLabels() const {
  QStringList texts;
  for (const QLabel* label : labels_) texts << label->text();
  return texts;
}

// The width is read at each paint, so the line follows a resize. The layout's top margin keeps
// this pixel row free of labels.
void TimeBottomIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(kAxisGrey));
}

// The value is the divisor of the percentage, hence the early return for 0. Threshold 5 and value
// 4 give "4.0 (25%)". The test uses the unrounded value, so 0.04 against a threshold of 1 shows
// "0.0 (2400%)".
QString tooltipValueText(double threshold, double value) {
  QString text = QString::number(value, 'f', 1);
  if (value == 0) return text;
  const double percent = app::calculatePercentageDifference(value, threshold);
  return text + QStringLiteral(" (") + QString::number(percent, 'f', 0) + QStringLiteral("%)");
}

// The parameter is moved into fields_ before the body runs, so everything below must read fields_
// and not fields.
TooltipWidget::TooltipWidget(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  previous_ = new BciArrowButton(ArrowDirection::left, fields_.onPrevious, {}, this);
  row->addWidget(previous_, 0, Qt::AlignVCenter);

  auto* centre = new QVBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(4);
  auto* first = new QHBoxLayout;
  first->setContentsMargins(0, 0, 0, 0);
  first->setSpacing(4);
  first->addStretch(1);
  // The comparison uses unrounded numbers: 4.96 against 5 reads "5.0 (1%)" yet is red with the
  // arrow down, while exactly 5 is green.
  const QColor color = valueColor();
  const SvgGenImage& icon = isRising() ? Assets::svg::smallArrowUp : Assets::svg::smallArrowDown;
  first->addWidget(icon.svg(color, 16, 16, this), 0, Qt::AlignVCenter);
  value_ = kitLabel(tooltipValueText(fields_.threshold, fields_.value), AppTypography::captionBig().withWeight(600),
                    color, this);
  value_->setWordWrap(false);
  value_->setTextFormat(Qt::PlainText);
  first->addWidget(value_, 0, Qt::AlignVCenter);
  first->addStretch(1);
  centre->addLayout(first);
  threshold_ = kitLabel(S::ofOrCurrent(this).line_graph_results__set_threshold() + QLatin1Char(' ') +
                            QString::number(fields_.threshold, 'f', 1),
                        AppTypography::captionSmall(), AppColors::white60(), this);
  threshold_->setAlignment(Qt::AlignCenter);
  threshold_->setTextFormat(Qt::PlainText);
  centre->addWidget(threshold_);
  // Only the centre has a stretch factor, so it takes the spare width and the arrow buttons stay
  // at the edges.
  row->addLayout(centre, 1);

  next_ = new BciArrowButton(ArrowDirection::right, fields_.onNext, {}, this);
  row->addWidget(next_, 0, Qt::AlignVCenter);
}

QString TooltipWidget::valueText() const { return value_->text(); }

QString TooltipWidget::thresholdText() const { return threshold_->text(); }

QColor TooltipWidget::valueColor() const {
  return QColor::fromRgba(isRising() ? AppColors::kLightGreen : AppColors::kRed);
}

InfoRowText::InfoRowText(const QString& label, const QString& value, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  label_ = kitLabel(label, AppTypography::body(), AppColors::white60(), this);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Stretch factors 3 and 1 divide the row: 400 pixels give 300 to the label and 100 to the value,
  // unless a minimum size needs more.
  row->addWidget(label_, 3);
  value_ = kitLabel(value, AppTypography::body(), Qt::white, this);
  value_->setTextFormat(Qt::PlainText);
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(value_, 1);
}

QString InfoRowText::label() const { return label_->text(); }

QString InfoRowText::value() const { return value_->text(); }
