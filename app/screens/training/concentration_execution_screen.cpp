/*
 * Shows a running concentration training and moves on to the results when it completes. The
 * constructor lays out the widgets once and binds the screen to QuickTrainingCubit. From then on a
 * running state goes to build(), which refreshes the figure, the labels and the bar from that one
 * state, while the completed state goes to the navigation callback. The screen keeps no training
 * data of its own; the figure is the one widget created later and replaced as the level changes.
 */
#include "app/screens/training/concentration_execution_screen.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/screens/training/quick_training_execution_screens.h"
#include "app/screens/training/training_flow.h"
#include "app/screens/training/training_screen_parts.h"
#include "app/screens/training/widgets/feedback_bar_values.h"
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"

using namespace design_literals;
using namespace quick_training_state;

ConcentrationExecutionScreen::ConcentrationExecutionScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = S::ofOrCurrent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("body"));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(20, 0, 20, 0);
  column->setSpacing(0);

  // The figure fills the stack; the level sits 48 (h) from its top and the score column
  // in its centre.
  stack_ = new QWidget(body_);
  // The overlay takes cell (0, 0) and build() puts the figure into the same cell, so the two lie
  // on top of each other instead of dividing the space.
  auto* grid = new QGridLayout(stack_);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* overlay = new QWidget(stack_);
  grid->addWidget(overlay, 0, 0);
  auto* over = new QVBoxLayout(overlay);
  over->setContentsMargins(0, qRound(48_h), 0, 0);
  level_ = plainCentredLabel({}, AppTypography::heading2(), Qt::white, overlay);
  over->addWidget(level_);
  over->addStretch();
  over->addWidget(plainCentredLabel(texts.trainings_score(), AppTypography::body(), AppColors::white60(), overlay));
  score_ = plainCentredLabel({}, AppTypography::display1().withSize(64), Qt::white, overlay);
  over->addWidget(score_);
  time_ = plainCentredLabel({}, AppTypography::heading3(), AppColors::white60(), overlay);
  over->addWidget(time_);
  over->addStretch();
  column->addWidget(stack_, 1);

  bar_ = new GradientSliderWidget({}, body_);
  column->addWidget(bar_);
  column->addSpacing(24);
  column->addWidget(new TrainingExecutionCloseYourEyes(
      {.showTitle = false, .description = texts.playlist_description_for_concentration_training()}, body_));
  column->addSpacing(24);
  layout->addWidget(body_, 1);
  layout->addWidget(cancelFooter([this] { requestTrainingStop(this); }, this));

  // The filters and callbacks depend on each other: listen dereferences the result of as<>()
  // without a check, which holds only because listenWhen lets nothing but
  // ConcentrationTrainingCompleted through.
  bind<QuickTrainingCubit>(
      this,
      {.build = [this](const QuickTrainingState& state) { build(state); },
       .buildWhen = [](const QuickTrainingState&,
                       const QuickTrainingState& state) { return state.is<ConcentrationTrainingInExecution>(); },
       .listen =
           [](const QuickTrainingState& state) {
             training_flow::goToRainbowResults(state.as<ConcentrationTrainingCompleted>()->universalTrainingLevelsInfo);
           },
       .listenWhen = [](const QuickTrainingState&,
                        const QuickTrainingState& state) { return state.is<ConcentrationTrainingCompleted>(); }});
}

ConcentrationShapeKind ConcentrationExecutionScreen::shapeFor(std::int64_t levelIndex) {
  if (levelIndex == 0) return ConcentrationShapeKind::circle;
  if (levelIndex == 1) return ConcentrationShapeKind::square;
  return ConcentrationShapeKind::triangle;
}

void ConcentrationExecutionScreen::build(const QuickTrainingState& state) {
  const auto* running = state.as<ConcentrationTrainingInExecution>();
  // The pointer doubles as the flag. For any other state the body is hidden and the method
  // returns, with the last figure and texts left in place; the Cancel footer lies outside body_
  // and stays usable.
  body_->setVisible(running);
  if (!running) return;
  const S& texts = S::ofOrCurrent(this);
  const ConcentrationShapeKind kind = shapeFor(running->levelIndex);
  // A new figure is made only when the kind changes. Level indexes 2, 3 and 4 therefore share one
  // triangle that just gets new progress, and the first running state finds shape_ null and
  // creates the first figure.
  if (!shape_ || shape_->kind() != kind) {
    // Deleting a widget also removes it from its layout, so old figures do not pile up in the
    // cell.
    delete shape_;
    switch (kind) {
      case ConcentrationShapeKind::circle: shape_ = new AnimationCircleShape(0, std::nullopt, stack_); break;
      case ConcentrationShapeKind::square: shape_ = new AnimationSquareShape(0, std::nullopt, stack_); break;
      case ConcentrationShapeKind::triangle: shape_ = new AnimationTriangleShape(0, std::nullopt, stack_); break;
    }
    // The cast relies on the constructor giving stack_ a QGridLayout; another layout type there
    // would break it.
    static_cast<QGridLayout*>(stack_->layout())->addWidget(shape_, 0, 0);
    // A new child is stacked above its siblings, so without this the figure would cover the level,
    // score and time.
    shape_->lower();
  }
  shape_->setProgress(concentration_shapes::progress(running->feedback, running->thresholdConcentration));
  level_->setText(texts.trainings_level() + QLatin1Char(' ') + QString::number(running->levelIndex + 1));
  score_->setText(QString::number(running->score));
  time_->setText(app::DurationExtensions::toMMSS(running->elapsedTime));
  const FeedbackBarValues values = concentrationBarValues(running->feedback, running->thresholdConcentration);
  showBarFields(bar_, {.middleStop = values.middleStop,
                       .value = values.indicator,
                       .marker = values.marker,
                       .markerLabel = values.markerLabel});
}

// Reads the body's own hidden flag. isVisible() would also be false whenever a parent is not on
// screen.
bool ConcentrationExecutionScreen::bodyShown() const { return !body_->isHidden(); }
QString ConcentrationExecutionScreen::levelText() const { return level_->text(); }
QString ConcentrationExecutionScreen::scoreText() const { return score_->text(); }
QString ConcentrationExecutionScreen::timeText() const { return time_->text(); }
