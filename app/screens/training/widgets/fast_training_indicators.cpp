/*
 * Draws semicircular gauges and lays a score over one. gaugeArcs turns a box and a value into
 * angles, the painter strokes track, progress and glow from them, and the indicator widget sizes
 * itself around that box and keeps the result as a picture. The block refits the gauge to the
 * window whenever it is resized or shown, and the score widget feeds it score / 100 as the value.
 */
#include "app/screens/training/widgets/fast_training_indicators.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/component_library/frosted_backdrop.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/widget_picture.h"
#include "app/generated/l10n.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kGlowSigma = 9;

// The arc from `start` over `sweep` (radians, clockwise on screen) as a path.
QPainterPath arcPath(const QRectF& circle, double start, double sweep) {
  // Qt counts degrees counter-clockwise on screen.
  const double startDegrees = -start * 180 / kPi;
  // Both signs flip: a half circle (start π, sweep π) becomes -180° over -180°, from the left end
  // over the top to the right.
  const double sweepDegrees = -sweep * 180 / kPi;
  QPainterPath path;
  // Without this move arcTo would join the arc to the path's origin with a straight line.
  path.arcMoveTo(circle, startDegrees);
  path.arcTo(circle, startDegrees, sweepDegrees);
  return path;
}

}  // namespace

// A 200 × 100 box gives the square (0, 0, 200, 200) with its centre at (100, 100). The gauge shape
// starts at about 154° and sweeps about 230°, so both ends lie below the centre line.
GaugeArcs gaugeArcs(QSizeF size, double value, bool isHalfCircle) {
  const double h = size.height();
  GaugeArcs arcs;
  arcs.circle = QRectF(size.width() / 2 - h, 0, 2 * h, 2 * h);
  arcs.start = isHalfCircle ? kPi : kPi / 1.17;
  arcs.sweep = isHalfCircle ? kPi : 1.28 * kPi;
  // Clamping can't remove NaN, so a non-finite value, infinity included, becomes 0 first.
  arcs.progress = arcs.sweep * std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
  return arcs;
}

void CustomPainterFastTrainingIndicator::paint(QPainter& painter, QSizeF size) const {
  const GaugeArcs arcs = gaugeArcs(size, fields_.value, fields_.isHalfCircle);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  drawArc(painter, arcs.circle, fields_.backgroundColor, false);
  if (arcs.progress > 0) {
    drawArc(painter, arcs.circle, fields_.gradient.first, true);
    if (fields_.hasGlow) drawArc(painter, arcs.circle, fields_.gradient.first, true, true);
  }
  painter.restore();
}

void CustomPainterFastTrainingIndicator::drawArc(QPainter& painter, const QRectF& circle, const QColor& color,
                                                 bool isProgress, bool addGlow) const {
  // Only the angles are used from here; the arc is drawn in `circle`, which keeps its real offset.
  // Half the circle's height is passed because gaugeArcs takes the height as the radius.
  const GaugeArcs arcs = gaugeArcs(QSizeF(circle.width(), circle.height() / 2), fields_.value, fields_.isHalfCircle);
  const QPainterPath path = arcPath(circle, arcs.start, isProgress ? arcs.progress : arcs.sweep);
  QPen pen(color, fields_.strokeWidth, Qt::SolidLine, Qt::RoundCap);
  if (isProgress) {
    // Spans the whole circle, not the progress, so a point on the arc keeps its colour as the
    // value grows. The brush replaces the pen's `color`.
    QLinearGradient shader(circle.left(), 0, circle.right(), 0);
    shader.setColorAt(0, fields_.gradient.first);
    shader.setColorAt(1, fields_.gradient.second);
    pen.setBrush(shader);
  }
  if (!addGlow) {
    painter.strokePath(path, pen);
    return;
  }
  // The glow: the same stroke on a layer of its own, blurred, laid under nothing.
  const QRect device = painter.transform().mapRect(circle.adjusted(-30, -30, 30, 30)).toAlignedRect();
  QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be cleared before drawing.
  layer.fill(Qt::transparent);
  {
    QPainter glow(&layer);
    glow.setRenderHint(QPainter::Antialiasing);
    glow.translate(-device.topLeft());
    // Combined so that the caller's transform applies first and the shift to the layer's corner
    // second.
    glow.setTransform(painter.transform(), true);
    glow.strokePath(path, pen);
  }
  painter.save();
  // The layer is already in mapped coordinates; drawn under the transform it would be moved twice.
  painter.resetTransform();
  painter.drawImage(device.topLeft(), gaussianBlur(layer, kGlowSigma));
  painter.restore();
}

FastTrainingSemicircularIndicator::FastTrainingSemicircularIndicator(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
  setRadius(fields_.radius);
}

double FastTrainingSemicircularIndicator::glowRoom() const { return fields_.hasGlow ? std::ceil(3 * kGlowSigma) : 0; }

void FastTrainingSemicircularIndicator::setRadius(double radius, double sideRoom) {
  fields_.radius = std::max(0.0, radius);
  sideRoom_ = sideRoom < 0 ? glowRoom() : std::min(sideRoom, glowRoom());
  const double pad = fields_.isPadded ? fields_.strokeWidth : 0;
  // The gauge shape reaches below its box: room for its ends.
  const double below = fields_.isHalfCircle ? 0 : fields_.radius * std::sin(kPi - kPi / 1.17) + fields_.strokeWidth / 2;
  // Radius 100, stroke 20, padded gauge shape with glow: 200 + 20 + 2 × 27 = 274 wide; `below` is
  // about 54.1, so 100 + 20 + 54.1 + 54 rounds up to 229 high.
  setFixedSize(qCeil(2 * fields_.radius + pad + 2 * sideRoom_), qCeil(fields_.radius + pad + below + 2 * glowRoom()));
  picture_ = QPixmap();
  update();
}

void FastTrainingSemicircularIndicator::setValue(double value) {
  if (value == fields_.value) return;
  fields_.value = value;
  // The cached picture has to go with a change to what is drawn, or the old gauge could be painted
  // again.
  picture_ = QPixmap();
  update();
}

QRectF FastTrainingSemicircularIndicator::gaugeBox() const {
  const double pad = fields_.isPadded ? fields_.strokeWidth / 2 : 0;
  return QRectF(pad + sideRoom_, pad + glowRoom(), 2 * fields_.radius, fields_.radius);
}

void FastTrainingSemicircularIndicator::paintEvent(QPaintEvent*) {
  refreshWidgetPicture(picture_, *this, [this](QPainter& painter) {
    const QRectF box = gaugeBox();
    painter.translate(box.topLeft());
    CustomPainterFastTrainingIndicator({.gradient = fields_.gradient,
                                        .strokeWidth = fields_.strokeWidth,
                                        .value = fields_.value,
                                        .backgroundColor = fields_.backgroundColor,
                                        .isHalfCircle = fields_.isHalfCircle,
                                        .hasGlow = fields_.hasGlow})
        .paint(painter, box.size());
  });
  QPainter(this).drawPixmap(0, 0, picture_);
}

SemicircularGaugeBlock::SemicircularGaugeBlock(FastTrainingSemicircularIndicator::Fields gauge, QWidget* parent)
    : QWidget(parent) {
  gauge_ = new FastTrainingSemicircularIndicator(std::move(gauge), this);
  gauge_->lower();
  fitGauge();
}

void SemicircularGaugeBlock::resizeEvent(QResizeEvent*) { fitGauge(); }

// Repeated on show because the window, and so the radius, may differ from the one known at
// construction without the block being resized.
void SemicircularGaugeBlock::showEvent(QShowEvent*) { fitGauge(); }

// With window and block 390 wide, 36_w equal to 36 and a padded, glowing stroke of 20, the radius
// is 159 and the side room (390 - 318 - 20) / 2 = 26, which makes the gauge exactly 390 wide. The
// lower limit of 0 matters: setRadius() reads a negative room as a request for all of it.
void SemicircularGaugeBlock::fitGauge() {
  const double screenWidth = window() != this ? window()->width() : DesignUnits::screenSize().width();
  const double radius = screenWidth / 2 - 36_w;
  const double pad = gauge_->fields().isPadded ? gauge_->fields().strokeWidth : 0;
  gauge_->setRadius(radius, std::max(0.0, std::floor((std::min<double>(width(), screenWidth) - 2 * radius - pad) / 2)));
  gauge_->lower();
  setMinimumHeight(gauge_->height());
  gauge_->move((width() - gauge_->width()) / 2, 0);
}

FastTrainingProgressIndicator::FastTrainingProgressIndicator(int score, const QString& text, QWidget* parent)
    : SemicircularGaugeBlock({.radius = 100,
                              .strokeWidth = 20,
                              .value = score / 100.0,
                              .backgroundColor = QColor(255, 255, 255, 26),
                              .gradient = {Qt::white, Qt::white},
                              .isPadded = true,
                              .isHalfCircle = false,
                              .hasGlow = true},
                             parent),
      score_(score) {
  const S& texts = S::ofOrCurrent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addSpacing(qRound(72_h + gauge()->glowRoom()));  // counted from the top of the stroke
  auto centred = [this, column](const QString& value, const TextStyle& style, const QColor& color) {
    auto* label = kitLabel(value, style, color, this);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    return label;
  };
  centred(texts.trainings_score(), AppTypography::body().withWeight(600), Qt::white);
  column->addSpacing(qRound(8_h));
  scoreLabel_ = centred(QString::number(score), AppTypography::display1().withSize(65_sp).withWeight(700), Qt::white);
  column->addSpacing(qRound(10_h));
  column->addSpacing(qRound(30_h));
  text_ = centred(text, AppTypography::body(), AppColors::white60());
  column->addStretch();
}

// A score outside 0 to 100 appears as given in the label while the arc is clamped: 120 reads "120"
// over a full track.
void FastTrainingProgressIndicator::setScore(int score, const QString& text) {
  score_ = score;
  if (scoreLabel_->text() != QString::number(score)) scoreLabel_->setText(QString::number(score));
  if (text_->text() != text) text_->setText(text);
  gauge()->setValue(score / 100.0);
}

QString FastTrainingProgressIndicator::shownScore() const { return scoreLabel_->text(); }

QString FastTrainingProgressIndicator::shownText() const { return text_->text(); }
