/*
 * Draws the threshold slider and turns presses and drags into stepped values. New inputs and drags
 * set targets for two animations that run on shares of the scale from 0 to 1: the bar's share
 * leads to a repaint, the thumb's to place(), which moves the child widgets. The track, the bar
 * and the scale labels are painted by the slider itself, while the tick, the value label and the
 * thumb's column are children. place() and paintEvent() share the list of labels last painted, so
 * that a label is drawn again once the value's pill has moved off it.
 */
#include "app/screens/training/widgets/bci_trainings_slider.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/component_library/curves.h"
#include "app/screens/training/widgets/threshold_controls.h"
#include "app/theme/app_typography.h"

using namespace std::chrono_literals;

namespace {

constexpr double kInset = 16;
constexpr double kTrackHeight = 16;
constexpr double kTickAboveBottom = 55;
constexpr int kLabelWidth = 50;
constexpr int kLabelHeight = 52;
constexpr int kColumnWidth = 32;        // the thumb's width
constexpr int kColumnHeight = 32 + 34;  // line, thumb
// (126 − 52 − 66) / 2 = 4: the label and the column stacked under it are centred in the height,
// the label from 4 to 56 and the column from 56 to 122.
constexpr int kLabelTop = (kTrainingsSliderHeight - kLabelHeight - kColumnHeight) / 2;
const QColor kTrackGrey(0xFF424242);

// The maximum must be above 0, for the division and for the clamp's bounds. The callers pass the
// result of sliderScaleMaximum(), which is at least 1.
double shareOf(double value, double maximum) { return std::clamp(value, 0.0, maximum) / maximum; }

}  // namespace

double sliderScaleMaximum(double maximum) { return std::max(maximum, 1.0); }

// For a width of 390 and the value 3 of 12: 358 × 0.25 + 16 = 105.5.
double sliderTrackPosition(double width, double value, double maximum) {
  const double max = sliderScaleMaximum(maximum);
  return (width - 2 * kInset) * shareOf(value, max) + kInset;
}

// The width here is the track's, not the slider's. For 358 and the value 3 of 12: 354 × 0.25 + 3 =
// 91.5. The value 0 gives 3, so an empty bar still shows a sliver, and a full one ends at 357.
double sliderFeedbackPosition(double width, double value, double maximum) {
  const double max = sliderScaleMaximum(maximum);
  return (width - 4) * shareOf(value, max) + 3;
}

// fromRgba() reads the first byte as alpha, which the QColor constructor for a plain number would
// ignore. The two coloured bars thus start about half transparent and are opaque from the second
// stop on; other types get a white bar.
std::array<QColor, 3> sliderBarColors(QuickTrainingType type) {
  switch (type) {
    case QuickTrainingType::customRelaxTraining:
      return {QColor::fromRgba(0x83239FA6), QColor::fromRgba(0xFF4DC2C9), QColor::fromRgba(0xFF85F8FF)};
    case QuickTrainingType::skillTraining:
      return {QColor::fromRgba(0x7D8E2CCB), QColor::fromRgba(0xFFA235E6), QColor::fromRgba(0xFFC05AFF)};
    default: return {Qt::white, Qt::white, Qt::white};
  }
}

int trainingsSliderDivisions(double maximum) { return static_cast<int>(std::lround(10 * sliderScaleMaximum(maximum))); }

// The text is rounded but the scale is not: with a maximum of 12.4 the label reads "12.0" while
// the right end stands for 12.4.
QString sliderMaximumLabel(double maximum) {
  return QString::number(static_cast<double>(std::lround(sliderScaleMaximum(maximum))), 'f', 1);
}

// The steps divide the scale evenly, so they are exact tenths only if ten times the maximum is
// whole. With a maximum of 2.5 there are 25 steps, and a fraction of 0.37 gives 9.25, rounded to
// step 9, hence 2.5 × 9 / 25 = 0.9.
double sliderSteppedValue(double fraction, double maximum) {
  const double max = sliderScaleMaximum(maximum);
  const int divisions = trainingsSliderDivisions(maximum);
  const double step = std::round(std::clamp(fraction, 0.0, 1.0) * divisions);
  return max * step / divisions;
}

BciTrainingsSlider::BciTrainingsSlider(const BciTrainingsSliderInputs& inputs, std::function<void(double)> onChanged,
                                       QWidget* parent)
    : QWidget(parent),
      inputs_(inputs),
      onChanged_(std::move(onChanged)),
      value_(inputs.threshold),
      bar_(shareOf(inputs.feedback, sliderScaleMaximum(inputs.maximum)), 120ms, curves::decelerate,
           [this] { update(); }),
      thumbAt_(shareOf(inputs.threshold, sliderScaleMaximum(inputs.maximum)), 260ms, curves::decelerate,
               [this] { place(); }) {
  setFixedHeight(kTrainingsSliderHeight);
  setMinimumWidth(2 * kLabelWidth);
  tick_ = new RecommendedThresholdIndicator(this);
  // The value label rides above the thumb's column; near the ends it stays inside the
  // slider instead of centring over the thumb.
  label_ = new SliderThresholdIndicator(value_, this);
  // Presses on the label or the thumb's column pass through to the slider, whose own handlers do
  // the dragging.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column_ = new QWidget(this);
  column_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column_->setFixedSize(kColumnWidth, kColumnHeight);
  auto* stack = new QVBoxLayout(column_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* line = new QWidget(column_);
  line->setFixedSize(2, 32);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Qt::white);
  line->setPalette(palette);
  thumb_ = new SliderThumb(column_);
  stack->addWidget(line, 0, Qt::AlignHCenter);
  stack->addWidget(thumb_, 0, Qt::AlignHCenter);
  thumb_->setState(inputs.lockElapsed, inputs.changeElapsed, inputs.enabled);
  // Comes last because it moves the tick, the label and the column, which must all exist by then.
  place();
}

void BciTrainingsSlider::setInputs(const BciTrainingsSliderInputs& inputs) {
  if (inputs == inputs_) return;
  // Must precede the animations, since scaleMaximum() reads inputs_.
  inputs_ = inputs;
  bar_.animateTo(shareOf(inputs.feedback, scaleMaximum()));
  thumbAt_.animateTo(shareOf(value_, scaleMaximum()));
  thumb_->setState(inputs.lockElapsed, inputs.changeElapsed, inputs.enabled);
  // The tick has no animation of its own, so a new recommended threshold reaches it through this
  // call.
  place();
  update();
}

QRectF BciTrainingsSlider::trackRect() const {
  return {kInset, (kTrainingsSliderHeight - kTrackHeight) / 2, width() - 2 * kInset, kTrackHeight};
}

double BciTrainingsSlider::barEnd() const {
  // The bar's end at the animated share, in the bar layer's own measure.
  return (trackRect().width() - 4) * bar_.value() + 3;
}

QRect BciTrainingsSlider::thumbColumnGeometry() const { return column_->geometry(); }

QRectF BciTrainingsSlider::valuePillRect() const {
  return SliderThresholdIndicator::valueBox().translated(label_->geometry().topLeft());
}

QFont BciTrainingsSlider::scaleLabelFont() const {
  return AppTypography::captionBig().withColor(Qt::white).font(font());
}

// The labels lie against the slider's outer edges, not the track's ends, and the right one is
// measured so that its text ends at the full width. A line height of 16 gives a top of (126 − 16 −
// 40) / 2 = 35.
std::vector<BciTrainingsSlider::ScaleLabel> BciTrainingsSlider::scaleLabels() const {
  const QFontMetricsF metrics(scaleLabelFont());
  const double top = (kTrainingsSliderHeight - metrics.height() - 40) / 2.0;
  const QString start = QStringLiteral("0.0");
  const QString end = sliderMaximumLabel(inputs_.maximum);
  const double endWidth = metrics.horizontalAdvance(end);
  return {{start, QRectF(0, top, metrics.horizontalAdvance(start), metrics.height())},
          {end, QRectF(width() - endWidth, top, endWidth, metrics.height())}};
}

std::vector<QRectF> BciTrainingsSlider::uncoveredScaleLabels() const {
  std::vector<QRectF> shown;
  for (const ScaleLabel& label : scaleLabels())
    if (!label.rect.intersects(valuePillRect())) shown.push_back(label.rect);
  return shown;
}
QRect BciTrainingsSlider::recommendedTickGeometry() const { return tick_->geometry(); }

// Runs on construction, resizing, new inputs and drags, and as the thumb's animation callback. The
// position comes from the animated share but the label's text from value_, so the number changes
// at once while the thumb is still travelling.
void BciTrainingsSlider::place() {
  const double trackAt = (width() - 2 * kInset) * thumbAt_.value() + kInset;
  // The thumb's column centred on the track position, the label centred over it as far
  // as the slider's width allows.
  const int columnLeft = static_cast<int>(std::lround(trackAt - kColumnWidth / 2.0));
  column_->move(columnLeft, kLabelTop + kLabelHeight);
  // At a width of 390 a thumb at 16 would put the label at −9, which is held at 0; one at 374
  // would put it at 349, held at 340.
  const int labelLeft = static_cast<int>(std::lround(trackAt - kLabelWidth / 2.0));
  label_->move(std::clamp(labelLeft, 0, std::max(0, width() - kLabelWidth)), kLabelTop);
  label_->setValue(value_);
  // sliderFeedbackPosition() measures from the track's left edge, so the inset is added: 3 of 12
  // at a width of 390 gives 16 + 91.5 = 107.5 for the tick's right edge. Its bottom lies at 126 −
  // 55 = 71, level with the track's bottom.
  const double tickRight =
      kInset + sliderFeedbackPosition(trackRect().width(), inputs_.recommendedThreshold, inputs_.maximum);
  tick_->move(static_cast<int>(std::lround(tickRight - tick_->width())),
              static_cast<int>(kTrainingsSliderHeight - kTickAboveBottom - tick_->height()));
  // The pill moved on or off an end label: that label is drawn again or left out.
  if (uncoveredScaleLabels() != shownLabels_) update();
}

void BciTrainingsSlider::resizeEvent(QResizeEvent*) { place(); }

void BciTrainingsSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Scale labels, centred above the bar with 40 free below them.
  painter.setFont(scaleLabelFont());
  painter.setPen(Qt::white);
  // Rebuilt on each paint, as the record that place() compares with to decide whether the labels
  // need repainting.
  shownLabels_.clear();
  for (const ScaleLabel& label : scaleLabels()) {
    if (label.rect.intersects(valuePillRect())) continue;
    painter.drawText(label.rect, Qt::AlignCenter, label.text);
    shownLabels_.push_back(label.rect);
  }
  // Track, then the coloured bar from its left edge.
  const QRectF track = trackRect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(kTrackGrey);
  painter.drawRoundedRect(track, 4, 4);
  const QRectF bar(track.left(), track.top(), std::min(barEnd(), track.width()), kTrackHeight);
  // The gradient spans the bar's present length rather than the track, so its colour stops move
  // along as the bar grows.
  QLinearGradient gradient(bar.topLeft(), bar.bottomRight());
  const auto colors = sliderBarColors(inputs_.trainingType);
  gradient.setColorAt(0, colors[0]);
  gradient.setColorAt(0.7, colors[1]);
  gradient.setColorAt(1, colors[2]);
  painter.setBrush(gradient);
  painter.drawRoundedRect(bar, 4, 4);
}

void BciTrainingsSlider::mousePressEvent(QMouseEvent* event) { dragTo(event->position().x()); }

// Mouse tracking is off by default in Qt, so moves arrive while a button is held; the press alone
// already picks a value.
void BciTrainingsSlider::mouseMoveEvent(QMouseEvent* event) { dragTo(event->position().x()); }

// At a width of 390 and a maximum of 12, x = 105.5 gives 89.5 / 358 = 0.25, which is step 30 of
// 120 and the value 3. Positions beyond the track count as its ends.
void BciTrainingsSlider::dragTo(double x) {
  if (!inputs_.enabled) return;
  const double span = width() - 2 * kInset;
  if (span <= 0) return;
  const double value = sliderSteppedValue((x - kInset) / span, inputs_.maximum);
  // Moves within one step give the same value and stop here, so the callback runs once per step
  // reached, not once per mouse event.
  if (value == value_) return;
  value_ = value;
  thumbAt_.animateTo(shareOf(value_, scaleMaximum()));
  place();
  // Called after the slider's own state is settled, so a callback that answers with setInputs()
  // finds the new value in place.
  if (onChanged_) onChanged_(value_);
}
