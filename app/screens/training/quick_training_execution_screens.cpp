/*
 * Shows two quick trainings while they run, drawing from the states of the QuickTrainingCubit.
 * Each constructor lays out a body over the Cancel footer and binds to the cubit. In-execution
 * states go to build(), which fills the labels and the gauge; a completed state goes to
 * training_flow, which opens the results. Cancel does not close a screen by itself: it sets a flag
 * on the shared cubit, and the way out leads through the completed state.
 */
#include "app/screens/training/quick_training_execution_screens.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/training_flow.h"
#include "app/screens/training/training_screen_parts.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"

using namespace design_literals;
using namespace quick_training_state;

// Only raises a flag, so the caller must not expect the run to be over on return. Without a cubit
// above the screen the call does nothing.
void requestTrainingStop(const QWidget* screen) {
  if (auto cubit = maybeReadProvided<QuickTrainingCubit>(screen)) cubit->stopRequested = true;
}

namespace {

// The column of a running training's screen: the body padded `sides` at the sides, 60 (h)
// at the top and 20 at the bottom, over the Cancel footer.
QWidget* paddedBody(QWidget* screen, int sides = 20) {
  // The stretch of 1 gives the body all spare height and keeps the footer at the bottom. The
  // padding sits on the body widget itself, so a caller sets its own layout's margins to 0, or
  // both would add up.
  auto* layout = new QVBoxLayout(screen);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* body = new QWidget(screen);
  body->setObjectName(QStringLiteral("body"));
  body->setContentsMargins(sides, qRound(60_h), sides, 20);
  layout->addWidget(body, 1);
  layout->addWidget(cancelFooter([screen] { requestTrainingStop(screen); }, screen));
  return body;
}

// `widget` with 20 at its sides.
QLayout* paddedAtTheSides(QWidget* widget) {
  // Made without a parent: the layout it is added to takes ownership. The widget keeps the parent
  // its creator gave it.
  auto* padded = new QVBoxLayout;
  padded->setContentsMargins(20, 0, 20, 0);
  padded->addWidget(widget);
  return padded;
}

// A one-line label whose font shrinks as a whole, never grows, until the text fits the
// label's width: the display size of MM:SS is wider than a phone's column.
class ScaleDownLabel final : public QLabel {
 public:
  ScaleDownLabel(const TextStyle& style, const QColor& color, QWidget* parent) : QLabel(parent) {
    // The unscaled font is kept because fit() starts from it each time; scaling the current font
    // instead would shrink it further at every call and never let it grow back.
    full_ = style.font(font());
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    // With the width ignored, the column may make the label narrower than its text. Otherwise a
    // long text would widen the column, and fit() would never find too little room.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFont(full_);
  }
  void setFittedText(const QString& text) {
    if (text == this->text()) return;  // the states come faster than the clock's seconds
    setText(text);
    fit();
  }

 protected:
  // The real width is known only once the layout has run, so a text set earlier is fitted here.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

 private:
  // Scales by room over wanted width: at 100 pixels, a text 400 wide in a room of 300 gets 75. The
  // cast rounds down, towards the fitting side, and the size stays at 1 or more because Qt rejects
  // a pixel size of 0. Before the first layout the room can be 0, and the full font is kept.
  void fit() {
    QFont font = full_;
    const double room = contentsRect().width();
    const double wanted = QFontMetricsF(full_).horizontalAdvance(text());
    if (wanted > room && room > 0) font.setPixelSize(std::max(1, int(full_.pixelSize() * room / wanted)));
    // Setting a font asks for a new layout, which can lead back to resizeEvent(); an unchanged
    // font is therefore not set again.
    if (font != this->font()) setFont(font);
  }

  QFont full_;
};

}  // namespace

QuickTraining6mExecutionScreen::QuickTraining6mExecutionScreen(Playlist playlist, QWidget* parent)
    : QWidget(parent), playlist_(std::move(playlist)) {
  // The gauge spans the window's width, so that nothing cuts its glow; the rest keeps the
  // padding of the other running screens.
  body_ = paddedBody(this, 0);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  auto* upper = new QVBoxLayout;
  level_ = plainCentredLabel({}, AppTypography::heading2(), Qt::white, body_);
  upper->addLayout(paddedAtTheSides(level_));
  upper->addSpacing(40);
  gauge_ = new FastTrainingProgressIndicator(0, QString(), body_);
  upper->addWidget(gauge_, 1);
  // The level and gauge share the height with the description below at 5 to 2.
  column->addLayout(upper, 5);
  description_ = new TrainingExecutionCloseYourEyes(
      {.showTitle = true, .playlist = playlist_, .titleColor = AppColors::white60()}, body_);
  column->addLayout(paddedAtTheSides(description_), 2);
  bind<QuickTrainingCubit>(
      this, {.build = [this](const QuickTrainingState& state) { build(state); },
             .buildWhen = [](const QuickTrainingState&,
                             const QuickTrainingState& state) { return state.is<QuickTraining6mInExecution>(); },
             .listen =
                 [](const QuickTrainingState& state) {
                   // The pointer is used unchecked because listenWhen lets only the completed
                   // state through.
                   training_flow::goToRainbowResults(state.as<QuickTraining6mCompleted>()->listTrainingLevelInfo);
                 },
             .listenWhen = [](const QuickTrainingState&,
                              const QuickTrainingState& state) { return state.is<QuickTraining6mCompleted>(); }});
}

// Any state but the running one hides the whole body and leaves the texts as they were.
void QuickTraining6mExecutionScreen::build(const QuickTrainingState& state) {
  const auto* running = state.as<QuickTraining6mInExecution>();
  // Only direct children are switched: deeper widgets follow their parent, and showing them here
  // would override what the gauge or the description has hidden itself.
  for (QWidget* child : body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setVisible(running);
  if (!running) return;
  const S& texts = S::ofOrCurrent(this);
  // Levels count from 0 in the state and from 1 on screen, so level 0 reads as 1.
  level_->setText(texts.trainings_level() + QLatin1Char(' ') + QString::number(running->level + 1));
  gauge_->setScore(static_cast<int>(running->feedbackScore), app::DurationExtensions::toMMSS(running->elapsedTime));
}

// Asks isHidden() and not isVisible(), so the answer reflects build() even while the screen itself
// is not on display.
bool QuickTraining6mExecutionScreen::bodyShown() const { return !level_->isHidden(); }
QString QuickTraining6mExecutionScreen::levelText() const { return level_->text(); }
QString QuickTraining6mExecutionScreen::descriptionText() const { return description_->shownDescription(); }

GuidedMeditationExecutionScreen::GuidedMeditationExecutionScreen(Playlist playlist, QWidget* parent)
    : QWidget(parent), playlist_(std::move(playlist)) {
  body_ = paddedBody(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  timeLeft_ = new ScaleDownLabel(AppTypography::display1(), Qt::white, body_);
  column->addWidget(timeLeft_);
  column->addStretch();
  description_ = new TrainingExecutionCloseYourEyes({.showTitle = true, .playlist = playlist_}, body_);
  column->addWidget(description_);
  bind<QuickTrainingCubit>(
      this, {.build = [this](const QuickTrainingState& state) { build(state); },
             .buildWhen = [](const QuickTrainingState&,
                             const QuickTrainingState& state) { return state.is<GuidedMeditationInExecution>(); },
             .listen =
                 [](const QuickTrainingState& state) {
                   const auto& completed = *state.as<LineGraphTrainingCompleted>();
                   // Whole seconds are compared: 299.9 s floors to 299 and is too short, 300 s
                   // opens the line graph.
                   if (std::chrono::floor<std::chrono::seconds>(completed.executionTime).count() > 299)
                     training_flow::startWithLineGraphResults(completed);
                   else
                     training_flow::goToNotEnoughDataResults();
                 },
             .listenWhen = [](const QuickTrainingState&,
                              const QuickTrainingState& state) { return state.is<LineGraphTrainingCompleted>(); }});
}

void GuidedMeditationExecutionScreen::build(const QuickTrainingState& state) {
  const auto* running = state.as<GuidedMeditationInExecution>();
  for (QWidget* child : body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setVisible(running);
  // The member is declared as a plain QLabel since ScaleDownLabel is local to these sources; the
  // cast holds because the constructor creates nothing else for it.
  if (running)
    static_cast<ScaleDownLabel*>(timeLeft_)->setFittedText(app::DurationExtensions::toMMSS(running->timeLeft));
}

bool GuidedMeditationExecutionScreen::bodyShown() const { return !timeLeft_->isHidden(); }
QString GuidedMeditationExecutionScreen::timeLeftText() const { return timeLeft_->text(); }
QString GuidedMeditationExecutionScreen::descriptionText() const { return description_->shownDescription(); }
