/*
 * Builds the live view's widgets once, in the constructor, and afterwards only refills them:
 * setInput replaces the stored input and render() pushes it into the labels, gauge, bar and heart.
 * One value flows the other way: the bar hands back a colour through a callback, which is stored
 * in markCurrentColor_ and passed to the heart by a later render(). The results screen adds a
 * level summary to the body its base frame provides.
 */
#include "app/screens/training/widgets/pulse_training_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "app/component_library/gradient_slider_widget.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/screens/training/training_screen_parts.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/screens/training/widgets/heartbeat.h"
#include "app/screens/training/widgets/result_achieves.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"

using namespace design_literals;

namespace {

QLabel* centred(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  auto* label = kitLabel(text, style, color, parent);
  label->setAlignment(Qt::AlignCenter);
  // Plain text keeps Qt from reading a text that looks like markup as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

PulseTrainingExecutionScreen::PulseTrainingExecutionScreen(PulseTrainingInput input, QWidget* parent)
    : QWidget(parent), input_(input) {
  const S& texts = S::ofOrCurrent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* upper = new QWidget(this);
  auto* top = new QVBoxLayout(upper);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  level_ = centred({}, AppTypography::heading2(), Qt::white, upper);
  top->addWidget(level_);
  top->addSpacing(qRound(40_h));
  gauge_ = new SemicircularGaugeBlock({.strokeWidth = 20,
                                       .backgroundColor = QColor(255, 255, 255, 26),
                                       .gradient = {QColor(AppColors::kGreen), QColor(AppColors::kGreen)},
                                       .isPadded = true,
                                       .isHalfCircle = true},
                                      upper);
  // The layout sits on the gauge itself, so the texts and the heart are its children and are
  // painted over its arc.
  auto* over = new QVBoxLayout(gauge_);
  over->setContentsMargins(0, 0, 0, 0);
  over->setSpacing(0);
  over->addSpacing(qRound(72_h));
  progress_ = centred({}, AppTypography::body().withWeight(600), Qt::white, gauge_);
  over->addWidget(progress_);
  over->addSpacing(qRound(24_h));
  // The colour is still the transparent default here, as the bar that reports one is created
  // further down.
  heart_ = new HeartbeatAnimation(markCurrentColor_, false, gauge_);
  heart_->setFixedSize(130, 130);  // room for the beat's largest scale (1.25)
  over->addWidget(heart_, 0, Qt::AlignHCenter);
  over->addSpacing(qRound(20_h));
  auto* rateRow = new QWidget(gauge_);
  // The fixed height keeps the run time below from moving when the large number is hidden and only
  // the smaller unit label is left.
  rateRow->setFixedHeight(qRound(64_h));
  auto* rateLayout = new QHBoxLayout(rateRow);
  rateLayout->setContentsMargins(0, 0, 0, 0);
  rateLayout->setSpacing(0);
  // This stretch and the one after the unit centre the two labels as a pair; a hidden number takes
  // no room, so the unit is then centred alone.
  rateLayout->addStretch();
  rate_ = kitLabel({}, AppTypography::display3().withWeight(700), Qt::white, rateRow);
  rate_->setWordWrap(false);
  rateLayout->addWidget(rate_, 0, Qt::AlignBaseline);
  unit_ = kitLabel({}, AppTypography::heading3(), AppColors::white60(), rateRow);
  unit_->setWordWrap(false);
  rateLayout->addWidget(unit_, 0, Qt::AlignBaseline);
  rateLayout->addStretch();
  over->addWidget(rateRow);
  elapsed_ = centred({}, AppTypography::heading2(), AppColors::white60(), gauge_);
  over->addWidget(elapsed_);
  over->addStretch();
  top->addWidget(gauge_, 1);
  // With the lower part's factor of 2, the height is shared 5 to 2 as far as minimum sizes allow:
  // 700 gives about 500 and 200.
  layout->addWidget(upper, 5);

  auto* lower = new QWidget(this);
  auto* bottom = new QVBoxLayout(lower);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  bottom->addSpacing(qRound(32_h));
  barSlot_ = new QWidget(lower);
  barSlot_->setObjectName(QStringLiteral("feedbackBarSlot"));
  barSlot_->setMinimumHeight(qRound(40_h));
  // A layout constructed with a widget installs itself there, so no pointer is kept and layout()
  // finds it below.
  new QVBoxLayout(barSlot_);
  barSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  bar_ = new GradientSliderWidget({}, barSlot_);
  barSlot_->layout()->addWidget(bar_);
  bottom->addWidget(barSlot_);
  bottom->addSpacing(qRound(24_h));
  bottom->addWidget(
      centred(texts.playlist_description_for_pulse_training(), AppTypography::body(), AppColors::white60(), lower));
  bottom->addStretch();
  layout->addWidget(lower, 2);
  // Has to come last, since render() uses the gauge, the bar, the heart and the labels without
  // null checks.
  render();
}

void PulseTrainingExecutionScreen::setInput(const PulseTrainingInput& input) {
  input_ = input;
  render();
}

QString PulseTrainingExecutionScreen::rateText() const {
  // The hidden number label keeps its last text, so the input decides whether it counts. The space
  // between number and unit is part of the unit's text.
  return input_.feedback != 0 ? rate_->text() + unit_->text() : unit_->text();
}

QString PulseTrainingExecutionScreen::elapsedText() const { return elapsed_->text(); }

double PulseTrainingExecutionScreen::gaugeProgress() const { return gauge_->gauge()->fields().value; }

void PulseTrainingExecutionScreen::render() {
  const S& texts = S::ofOrCurrent(this);
  level_->setText(texts.trainings_level() + QLatin1Char(' ') + QString::number(input_.level + 1));
  // The cast avoids integer division: 45 percent becomes 0.45, where 45 / 100 in integers would
  // give 0.
  gauge_->gauge()->setValue(static_cast<double>(input_.progressScore) / 100);
  progress_->setText(texts.pulse_training_progress_title(static_cast<int>(input_.progressScore)));
  const FeedbackBarValues bar = barValues();
  // The callback may only store the colour. Calling render() from it would set the bar's fields
  // again from within the bar's own painting.
  showBarFields(bar_, {.middleStop = bar.middleStop,
                       .value = bar.indicator,
                       .marker = bar.marker,
                       .markerLabel = bar.markerLabel,
                       .onThumbColor = [this](const QColor& color) { reportBarColor(color); }});
  const bool known = input_.feedback != 0;
  heart_->setInput(markCurrentColor_, known);
  rate_->setVisible(known);
  if (known) {
    // Rounds to the nearest whole beat: 71.6 shows as 72.
    rate_->setText(QString::number(std::lround(input_.feedback)));
    // The row has no spacing, so the gap after the number is this leading space; the calibration
    // text stands alone and needs none.
    unit_->setText(QLatin1Char(' ') + texts.global_bpm());
  } else {
    unit_->setText(texts.global_calibration());
  }
  elapsed_->setText(app::DurationExtensions::toMMSS(input_.elapsedTime));
}

PulseTrainingResultsScreen::PulseTrainingResultsScreen(std::vector<TrainingLevelInfo> levels, PlayerMaker makePlayer,
                                                       QWidget* parent)
    : TrainingResultsFrame({.makePlayer = std::move(makePlayer)}, parent), levels_(std::move(levels)) {
  // Built from levels_, because the parameter has already been moved from.
  result_ = new ResultAchieves(levels_, this);
  body()->addWidget(result_, 1);
}
