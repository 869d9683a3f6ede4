/*
 * Carries one course run from countdown to results. The constructor builds the widgets, and
 * initState() follows once the providers can be found, binding the run and starting the countdown
 * ticker. When the countdown is over, start() sets the run going and a second ticker takes over.
 * The run's states then redraw the screen or end it, through CourseEnded to the results or through
 * DeviceDisconnected back. Everything visible is refreshed in render(), which picks the countdown
 * or live view by isStarted_.
 */
#include "app/screens/training/course/course_execution_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/course/course_cubit.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/course/course_settings_bloc.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/device/session.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/course/course_screen_kit.h"
#include "app/screens/training/course/course_steps.h"
#include "app/screens/training/widgets/training_execution_close_your_eyes.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/instant.h"
#include "app/utils/scheduler.h"
#include "app/utils/time_uuid.h"

using namespace design_literals;
using namespace std::chrono_literals;
using namespace course_screen;

namespace {

QLabel* centred(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  return course_kit::plainLabel(text, style, color, parent, true);
}

}  // namespace

CourseExecutionScreen::CourseExecutionScreen(BciCourse course, Playlist playlist, CoursePlayerMaker makePlayer,
                                             QWidget* parent)
    : QWidget(parent), course_(std::move(course)), playlist_(std::move(playlist)), makePlayer_(std::move(makePlayer)) {
  setObjectName(QStringLiteral("courseExecutionScreen"));
  course_kit::paintBlack(this);
  const S& texts = S::ofOrCurrent(this);
  const QColor dim(255, 255, 255, 153);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, int(80_h), 0, 0);
  column->setSpacing(0);

  auto* upper = new QWidget(this);
  auto* rows = new QVBoxLayout(upper);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  level_ = centred(QString(), AppTypography::heading2(), QColor(255, 255, 255, 204), upper);
  rows->addWidget(level_);
  rows->addSpacing(int(20_h));
  time_ = centred(QString(), AppTypography::display1(), Qt::white, upper);
  rows->addWidget(time_);
  live_ = new QWidget(upper);
  auto* liveRows = new QVBoxLayout(live_);
  liveRows->setContentsMargins(0, 0, 0, 0);
  liveRows->setSpacing(0);
  liveRows->addWidget(centred(texts.global_relaxation(), AppTypography::captionBig(), dim, live_));
  liveRows->addSpacing(8);
  auto* line = new QHBoxLayout;
  line->setSpacing(0);
  line->addStretch(1);
  arrow_ = new QWidget(live_);
  arrow_->setFixedSize(20, 20);
  // A layout constructed with a widget installs itself on it, so arrow_->layout() is valid from
  // here on; render() depends on that when it swaps the arrow.
  new QHBoxLayout(arrow_);
  arrow_->layout()->setContentsMargins(0, 0, 0, 0);
  line->addWidget(arrow_);
  line->addSpacing(8);
  relax_ = centred(QString(), AppTypography::heading2(), dim, live_);
  // This fixed width and the narrow range for deviation_ below keep the centred line from jumping
  // as the digits change every second.
  relax_->setFixedWidth(55);
  line->addWidget(relax_);
  line->addSpacing(2);
  line->addWidget(centred(QStringLiteral("("), AppTypography::heading2(), dim, live_));
  deviation_ = centred(QString(), AppTypography::heading2(), dim, live_);
  deviation_->setMinimumWidth(60);
  deviation_->setMaximumWidth(68);
  line->addWidget(deviation_);
  line->addWidget(centred(QStringLiteral(")"), AppTypography::heading2(), dim, live_));
  line->addStretch(1);
  liveRows->addLayout(line);
  liveRows->addSpacing(int(20_h));
  threshold_ = centred(QString(), AppTypography::heading2(), dim, live_);
  liveRows->addWidget(threshold_);
  liveRows->addSpacing(int(8_h));
  liveRows->addWidget(centred(texts.trainings_threshold(), AppTypography::captionBig(), dim, live_));
  rows->addWidget(live_);
  rows->addStretch(1);
  column->addWidget(upper, 5);

  auto* lower = new QWidget(this);
  auto* lowerRows = new QVBoxLayout(lower);
  lowerRows->setContentsMargins(0, 0, 0, 0);
  prompt_ = centred(QString(), AppTypography::heading1(), Qt::white, lower);
  lowerRows->addWidget(prompt_, 0, Qt::AlignCenter);
  description_ = new TrainingExecutionCloseYourEyes({.showTitle = true, .playlist = playlist_}, lower);
  lowerRows->addWidget(description_);
  column->addWidget(lower, 2);

  column->addWidget(new BciFooterButton({.onPressed = [this] { onCancel(); }, .text = texts.button_cancel()}, this));
  // Fills the labels before any provider is known. run_ is still null at this point, which
  // render() allows for as long as the run has not started.
  render();
}

// Both tickers call back into this object, so they are stopped before it goes away.
CourseExecutionScreen::~CourseExecutionScreen() {
  countdownTicker_.cancel();
  runTicker_.cancel();
}

// Providers may not be reachable at construction, so setup waits for a show or a change of parent.
// If either bloc is missing, initialised_ stays false and the next such event tries again; after
// success the flag keeps later shows from restarting the countdown.
bool CourseExecutionScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (!initialised_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
      maybeReadProvided<CourseScreenBloc>(this) && maybeReadProvided<DeviceScreenBloc>(this))
    initState();
  return handled;
}

void CourseExecutionScreen::initState() {
  // Set first, so that an event arriving during the setup cannot enter it a second time.
  initialised_ = true;
  run_ = readProvided<CourseScreenBloc>(this);
  device_ = readProvided<DeviceScreenBloc>(this);
  // The course cubit, like the settings bloc below, is optional; without it the run still works,
  // but no progress is sent and no error pop-ups appear.
  courses_ = maybeReadProvided<CourseCubit>(this);
  if (auto settings = maybeReadProvided<CourseSettingsBloc>(this)) {
    const auto auth = maybeReadProvided<AuthCubit>(this);
    const QString email = auth ? auth->profileData().email.value_or(QString()) : QString();
    settings->add(CourseSettingsEventGet{email, course_.courseType});
  }
  bind(this, run_,
       {.build = [this](const std::shared_ptr<const CourseScreenState>&) { render(); },
        .listen =
            [this](const std::shared_ptr<const CourseScreenState>& state) {
              // A lost device ends the screen at once: both tickers stop and no result is sent
              // from here. Both are cancelled because the state may arrive during the countdown as
              // well as during the run.
              if (dynamic_cast<const DeviceDisconnected*>(state.get())) {
                countdownTicker_.cancel();
                runTicker_.cancel();
                appRouter.goBack(2);
              } else if (dynamic_cast<const CourseEnded*>(state.get())) {
                onRunEnded();
              }
            }});
  if (courses_)
    bind(this, courses_, {.listen = [this](const CourseState& state) {
           if (state.kind == CourseState::Kind::internalServerErrorCourse)
             showServerErrorPopUp(this);
           else if (state.kind == CourseState::Kind::wifiErrorConnectionCourse)
             showWifiErrorPopUp();
         }});
  countdownTicker_ = appScheduler().callEvery(1s, [this] { tickCountdown(); });
}

// Starts the run in place of showing 0. From a countdown of 3 the ticks show 2, then 1, and the
// third tick calls start().
void CourseExecutionScreen::tickCountdown() {
  if (countdown_ == 1) {
    countdownTicker_.cancel();
    start();
    return;
  }
  countdown_ -= 1;
  render();
}

void CourseExecutionScreen::start() {
  // Reached only from the countdown ticker that initState() creates, so run_ and device_ are
  // already set and can be used without a check.
  device_->isCourseRunning = true;
  isStarted_ = true;
  countdown_ = int(run_->remainingMs);
  // The session the run belongs to, read now: it may be gone by the run's end.
  if (const Session* session = device_->session()) {
    // A failure to read the id is traced and swallowed: the run goes ahead, and onRunEnded() later
    // finds no id and skips the sending.
    try {
      sessionId_ = session->uuid();
    } catch (const std::exception& error) {
      app::debugTrace(QStringLiteral("Course run: no session id: ") + QString::fromUtf8(error.what()));
    }
  }
  run_->startCourseStressResistance(playlist_);
  // Redraws once a second even when the run emits no state; the time shown is read from
  // run_->remainingMs.
  runTicker_ = appScheduler().callEvery(1s, [this] {
    countdown_ -= 1;
    render();
  });
  render();
}

// Acts once: ended_ makes a repeated CourseEnded harmless, which would otherwise send the progress
// and open the results twice.
void CourseExecutionScreen::onRunEnded() {
  if (ended_) return;
  ended_ = true;
  countdownTicker_.cancel();
  runTicker_.cancel();
  if (sessionId_ && !sessionId_->isEmpty()) {
    const auto request =
        courseProgressRequest(*run_, *sessionId_, app::dbTime(app::wallClockNow()), app::newTimeUuid());
    // The callback ignores the outcome, and the results open below without waiting for it.
    if (courses_) courses_->sendCourseProgress(request, [](CourseCubit::ProgressResult) {});
  } else {
    app::debugTrace(QStringLiteral("Course run ended without a device session: no result is sent"));
  }
  // Opened even when no session id was found, so a run without a stored result still ends on the
  // results screen.
  course_flow::goToResults(course_, makePlayer_);
}

// Cancel can be pressed before initState() has found the providers, hence the check on run_. The
// tickers stop first, so that no countdown tick can start a run after the screen is left.
void CourseExecutionScreen::onCancel() {
  countdownTicker_.cancel();
  runTicker_.cancel();
  if (run_) run_->stopCourseStage();
  appRouter.goBack();
}

QString CourseExecutionScreen::levelText() const { return level_->text(); }
QString CourseExecutionScreen::timeText() const { return time_->text(); }
// Gives the prompt during the countdown, even while the screen itself is not visible, and an empty
// string once the run has started and render() has hidden the label.
QString CourseExecutionScreen::promptText() const {
  return prompt_->isVisible() || !isStarted_ ? prompt_->text() : QString();
}
QString CourseExecutionScreen::deviationText() const { return deviation_->text(); }
// Works the colour out again from the run instead of reading the label; before run_ is set it
// returns an invalid QColor.
QColor CourseExecutionScreen::deviationColour() const {
  return run_ ? deviationColor(thresholdDeviation(run_->threshold, run_->relaxAverage)) : QColor();
}
QString CourseExecutionScreen::relaxationText() const { return relax_->text(); }
QString CourseExecutionScreen::thresholdText() const { return threshold_->text(); }

// Called from the constructor, both tickers and each state of the run, so it sets every changing
// part afresh and relies on nothing from the previous call. The part before the early return copes
// with a null run_, while the part after it needs a started run.
void CourseExecutionScreen::render() {
  const S& texts = S::ofOrCurrent(this);
  const std::int64_t level = run_ ? run_->level : 0;
  level_->setText(texts.trainings_level() + QLatin1Char(' ') + QString::number(level));
  live_->setVisible(isStarted_);
  prompt_->setVisible(!isStarted_);
  description_->setVisible(isStarted_);
  if (!isStarted_) {
    time_->setText(QString::number(countdown_));
    time_->setFont(AppTypography::display1().font(time_->font()));
    prompt_->setText(countdownPrompt(countdown_, texts));
    return;
  }
  time_->setFont(AppTypography::display2().font(time_->font()));
  // From the start on, the label shows the run's remaining time in place of the countdown number,
  // in the display2 style set just above.
  time_->setText(remainingText(run_->remainingMs));
  const double deviation = thresholdDeviation(run_->threshold, run_->relaxAverage);
  const QColor colour = deviationColor(deviation);
  relax_->setText(QString::number(run_->relaxAverage, 'f', 2));
  deviation_->setText(QString::number(deviation, 'f', 0) + QLatin1Char('%'));
  threshold_->setText(QString::number(run_->threshold, 'f', 2));
  QLayout* arrowLayout = arrow_->layout();
  // takeAt() hands over the layout item but leaves its widget alive under arrow_, so both are
  // deleted; otherwise an old arrow would remain with every redraw.
  while (QLayoutItem* item = arrowLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The comparison is strict, so an unchanged average points down: 0.52 after 0.50 gives the up
  // arrow, 0.50 after 0.50 the down one.
  const SvgGenImage& picture = run_->relaxAverage > run_->previousRelaxAverage ? Assets::svg::arrowFilledUpTrainings
                                                                               : Assets::svg::arrowFilledDownTrainings;
  // The arrow is made anew each time because its colour follows the deviation as well as its
  // direction the average.
  arrowLayout->addWidget(picture.svg(colour, 20, 20, arrow_));
}
