/*
 * Takes one quick training from preparation through a five-second countdown to its end. States of
 * the QuickTrainingCubit drive the screen: build() picks and fills a view of the region, while
 * listen() starts the countdown and opens results. Device readings flow the other way, from
 * deviceBloc_ through onReadings() into the cubit. Some kinds run on a screen of their own opened
 * above this one, which stays below and keeps feeding the cubit. Cancelling and losing the device
 * share cancelHandled_, so the screen is left only once.
 */
#include "app/screens/training/quick_trainings_execution_screen.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/bci_line_graph_screens.h"
#include "app/screens/training/training_flow.h"
#include "app/screens/training/training_screen_parts.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/screens/training/widgets/pulse_training_screens.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/scheduler.h"

using namespace design_literals;
using namespace quick_training_state;

namespace quick_trainings_execution {

// The empty result has two uses: as the binding's filter it leaves the current view alone, and in
// build() it falls back to the progress view. Running states of kinds with their own screen, such
// as GuidedMeditationInExecution, have no view here.
std::optional<RegionView> regionViewFor(const QuickTrainingState& state) {
  if (state.is<TrainingReady>()) return RegionView::countdown;
  if (state.is<PulseTrainingInExecution>()) return RegionView::pulse;
  if (state.is<LineGraphTrainingInExecution>()) return RegionView::lineGraph;
  if (state.is<FullRebootInExecution>()) return RegionView::fullReboot;
  if (state.is<TrainingLoading>()) return RegionView::progress;
  return std::nullopt;
}

// Over the countdown 5 and 4 mean breathe in, 3 and 2 breathe out, and 1 shows the go text, as
// does any number outside that range.
QString breathingCue(int counter, const S& texts) {
  if (counter == 5 || counter == 4) return texts.trainings_breathIn();
  if (counter == 3 || counter == 2) return texts.trainings_breathOut();
  return texts.trainings_trainingGo();
}

// Expects the level as displayed, counted from 1, not the state's level counted from 0. Level 4
// and everything above it share the last text.
QString fullRebootLevelDescription(std::int64_t displayedLevel, const S& texts) {
  switch (displayedLevel) {
    case 1: return texts.full_reboot_level_1_desc();
    case 2: return texts.full_reboot_level_2_desc();
    case 3: return texts.full_reboot_level_3_desc();
    default: return texts.full_reboot_level_4_desc();
  }
}

// Decides which data a kind's run is fed with, since onReadings() passes on just the readings
// reported as changed. A new kind that needs another reading must name it here as well as have it
// forwarded there.
ReadingSet followedReadings(QuickTrainingType type) {
  if (type == QuickTrainingType::quickTrainingPulse) return {Reading::heartRate};
  if (type == QuickTrainingType::trainingForSleep) return {Reading::training, Reading::feedback};
  return {Reading::training, Reading::productivity};
}

// The pulse training does not react to the device's not-connected state itself; its connection is
// checked when a reading arrives.
bool endsAtTheLostState(QuickTrainingType type) { return type != QuickTrainingType::quickTrainingPulse; }

bool isLongEnoughForResults(app::Duration executionTime) {
  // Whole minutes are compared: 4:59.9 floors to 4 and is too short, exactly 5:00 is enough. This
  // matches the limit of more than 299 seconds on the guided meditation's own screen.
  return std::chrono::floor<std::chrono::minutes>(executionTime).count() >= 5;
}

}  // namespace quick_trainings_execution

using namespace quick_trainings_execution;

namespace {

// The side padding of a view of the region.
void padSides(QWidget* view) { view->setContentsMargins(qRound(20_w), 0, qRound(20_w), 0); }

// `widget` in a layout with the side padding of the region's views.
QBoxLayout* sidesPadded(QWidget* widget) {
  // For views that must not be padded as a whole, because the gauge in them uses the full width.
  // The layout has no parent until it is added to another one, which then owns it.
  auto* padded = new QVBoxLayout;
  padded->setContentsMargins(qRound(20_w), 0, qRound(20_w), 0);
  padded->addWidget(widget);
  return padded;
}

}  // namespace

QuickTrainingsExecutionScreen::QuickTrainingsExecutionScreen(QuickTraining training, Playlist playlist,
                                                             QuickTrainingSettingsState settings, QWidget* parent)
    : QWidget(parent), training_(std::move(training)), playlist_(std::move(playlist)), settings_(std::move(settings)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The padding lives on a plain box's layout: a stacked widget is a frame, and Qt
  // recomputes a frame's contents margins whenever its style is polished. The side
  // padding is each view's own, so that a gauge's glow may reach the window's edges.
  auto* padded = new QWidget(this);
  auto* padding = new QVBoxLayout(padded);
  padding->setContentsMargins(0, qRound(80_h), 0, qRound(20_h));
  region_ = new QStackedWidget(padded);
  region_->setObjectName(QStringLiteral("region"));
  padding->addWidget(region_);
  layout->addWidget(padded, 1);
  layout->addWidget(cancelFooter([this] { onCancel(); }, this));

  // Just the progress and countdown views are built up front; show() adds the others when they are
  // first needed.
  progressView_ = new QWidget(region_);
  padSides(progressView_);
  auto* progress = new QVBoxLayout(progressView_);
  progress->addStretch();
  progress->addWidget(new BciProgressIndicator(12, 4, progressView_), 0, Qt::AlignCenter);
  progress->addStretch();
  region_->addWidget(progressView_);

  countDownView_ = new QWidget(region_);
  padSides(countDownView_);
  auto* countDown = new QVBoxLayout(countDownView_);
  countDown->addStretch();
  counter_ = plainCentredLabel({}, AppTypography::display1(), Qt::white, countDownView_);
  counter_->setObjectName(QStringLiteral("counter"));
  countDown->addWidget(counter_);
  cue_ = plainCentredLabel({}, AppTypography::heading2(), Qt::white, countDownView_);
  cue_->setObjectName(QStringLiteral("cue"));
  countDown->addWidget(cue_);
  countDown->addStretch();
  region_->addWidget(countDownView_);
  // Stays in place until the cubit reports a state with a view.
  region_->setCurrentWidget(progressView_);
}

QuickTrainingsExecutionScreen::~QuickTrainingsExecutionScreen() = default;

QString QuickTrainingsExecutionScreen::counterText() const { return counter_->text(); }
QString QuickTrainingsExecutionScreen::cueText() const { return cue_->text(); }
QString QuickTrainingsExecutionScreen::fullRebootLevelText() const {
  // The full reboot labels exist only after show() has built their view; until then the texts read
  // as empty.
  return fullRebootLevel_ ? fullRebootLevel_->text() : QString();
}
QString QuickTrainingsExecutionScreen::fullRebootDescriptionText() const {
  return fullRebootDescription_ ? fullRebootDescription_->text() : QString();
}

void QuickTrainingsExecutionScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // This screen is shown again whenever one above it closes. Without the flag each return would
  // double the bindings and prepare the playlist anew.
  if (initialised_) return;
  initialised_ = true;
  initState();
}

void QuickTrainingsExecutionScreen::initState() {
  deviceBloc_ = readProvided<DeviceScreenBloc>(this);
  quickTrainingCubit_ = readProvided<QuickTrainingCubit>(this);
  authCubit_ = readProvided<AuthCubit>(this);
  settingsBloc_ = readProvided<QuickTrainingSettingsBloc>(this);
  courseScreenBloc_ = readProvided<CourseScreenBloc>(this);

  // All bindings are made before the playlist is prepared below, so that states the preparation
  // causes reach build() and listen(). The build callback is filtered, while listen() receives
  // every state and sorts them itself.
  bind(this, quickTrainingCubit_,
       {.build = [this](const QuickTrainingState& state) { build(state); },
        .buildWhen = [](const QuickTrainingState&,
                        const QuickTrainingState& state) { return regionViewFor(state).has_value(); },
        .listen = [this](const QuickTrainingState& state) { listen(state); }});
  // The connection is checked along two paths: on a not-connected state, for kinds that end there,
  // and after every batch of readings.
  bindReadings(this, deviceBloc_,
               {.shows = [this] { return followedReadings(training_.type); },
                .listen = [this](const DeviceScreenStatePtr&) { checkConnection(); },
                .listenWhen =
                    [this](const DeviceScreenStatePtr&, const DeviceScreenStatePtr& state) {
                      return endsAtTheLostState(training_.type) && stateAs<DeviceNotConnectedState>(state.get());
                    },
                .listenReadings = [this](const ReadingSet& changed) { onReadings(changed); }});
  // A disconnect reported by the course bloc takes a different path from a cancel: onDeviceLost()
  // leaves without opening results.
  bind(this, courseScreenBloc_,
       {.listen = [this](const std::shared_ptr<const CourseScreenState>&) { onDeviceLost(); },
        .listenWhen =
            [](const std::shared_ptr<const CourseScreenState>&, const std::shared_ptr<const CourseScreenState>& state) {
              return dynamic_cast<const course_screen::DeviceDisconnected*>(state.get()) != nullptr;
            }});

  const auto& email = authCubit_->profileData().email;
  if (!email) return;  // nothing is prepared without a signed-in address
  settingsBloc_->add(QuickTrainingSettingsEventGet{*email, training_.type});
  app::debugTrace(QStringLiteral("🚨🚨🚨 PLAYLIST-NAME FROM SETTINGS: ") + playlist_.name.value_or(QString()));
  // The delay comes from the settings handed over by the onboarding screen, so the answer to the
  // request above does not change this preparation.
  quickTrainingCubit_->preparePlaylist(std::chrono::seconds(settings_.delay), playlist_, training_);
}

// Views made on demand are created once and kept, so coming back to one finds it as it was.
// build() relies on this call to have created a view before it writes into it.
void QuickTrainingsExecutionScreen::show(RegionView view) {
  regionView_ = view;
  switch (view) {
    case RegionView::progress: region_->setCurrentWidget(progressView_); break;
    case RegionView::countdown: region_->setCurrentWidget(countDownView_); break;
    case RegionView::pulse:
      if (!pulseView_) {
        region_->addWidget(pulseView_ = new PulseTrainingExecutionScreen({}, region_));
        padSides(pulseView_);
      }
      region_->setCurrentWidget(pulseView_);
      break;
    case RegionView::lineGraph:
      if (!lineGraphView_) {
        region_->addWidget(lineGraphView_ =
                               new BciLineGraphWithCustomThresholdExecutionScreen(playlist_, training_.type, region_));
        padSides(lineGraphView_);
      }
      region_->setCurrentWidget(lineGraphView_);
      break;
    case RegionView::fullReboot:
      if (!fullRebootView_) {
        fullRebootView_ = new QWidget(region_);
        // The gauge spans the window's width, so that nothing cuts its glow.
        auto* column = new QVBoxLayout(fullRebootView_);
        // No margins here, unlike the other views: the labels are padded one by one through
        // sidesPadded().
        column->setContentsMargins(0, 0, 0, 0);
        auto* upper = new QVBoxLayout;
        fullRebootLevel_ = plainCentredLabel({}, AppTypography::heading2(), Qt::white, fullRebootView_);
        upper->addLayout(sidesPadded(fullRebootLevel_));
        upper->addSpacing(40);
        fullRebootGauge_ = new FastTrainingProgressIndicator(0, QString(), fullRebootView_);
        upper->addWidget(fullRebootGauge_, 1);
        column->addLayout(upper, 5);
        fullRebootDescription_ = plainCentredLabel({}, AppTypography::body(), AppColors::white60(), fullRebootView_);
        auto* lower = sidesPadded(fullRebootDescription_);
        // Keeps the description right under the gauge instead of centred in the lower part of the
        // view.
        lower->setAlignment(fullRebootDescription_, Qt::AlignTop);
        column->addLayout(lower, 2);
        region_->addWidget(fullRebootView_);
      }
      region_->setCurrentWidget(fullRebootView_);
      break;
  }
}

// The view is shown before it is filled, because the pointers used below may still be null until
// show() has run.
void QuickTrainingsExecutionScreen::build(const QuickTrainingState& state) {
  const auto view = regionViewFor(state);
  if (!view) return show(RegionView::progress);
  show(*view);
  const S& texts = S::ofOrCurrent(this);
  if (state.is<TrainingReady>()) {
    // startCountDown() writes the same labels, so the countdown begins at 5 whichever of build()
    // and listen() is called first.
    renderCountDown();
  } else if (const auto* pulse = state.as<PulseTrainingInExecution>()) {
    pulseView_->setInput({.level = pulse->level,
                          .progressScore = pulse->progressScore,
                          .feedback = pulse->feedback,
                          .threshold = pulse->threshold,
                          .elapsedTime = pulse->elapsedTime});
  } else if (const auto* lineGraph = state.as<LineGraphTrainingInExecution>()) {
    // The cast holds because show() puts only this type into lineGraphView_.
    static_cast<BciLineGraphWithCustomThresholdExecutionScreen*>(lineGraphView_)->setState(*lineGraph);
  } else if (const auto* reboot = state.as<FullRebootInExecution>()) {
    // Level 0 of the state is shown as 1 and takes the first description; both lines need the same
    // shift by one.
    fullRebootLevel_->setText(texts.trainings_level() + QLatin1Char(' ') + QString::number(reboot->level + 1));
    fullRebootGauge_->setScore(static_cast<int>(reboot->feedbackScore),
                               app::DurationExtensions::toMMSS(reboot->elapsedTime));
    fullRebootDescription_->setText(fullRebootLevelDescription(reboot->level + 1, texts));
  }
}

// Receives every cubit state; those without a branch here pass without effect. The branches for
// completed states choose the results by the kind and by how long the run lasted.
void QuickTrainingsExecutionScreen::listen(const QuickTrainingState& state) {
  if (state.is<TrainingReady>()) return startCountDown();
  if (const auto* completed = state.as<TrainingCompleted>()) {
    // Only the training for sleep opens results from this state; for other kinds it ends here
    // without any action.
    if (training_.type == QuickTrainingType::trainingForSleep)
      training_flow::startWithTrainingForSleepResults(static_cast<int>(completed->achievedLevel));
    return;
  }
  if (const auto* lineGraph = state.as<LineGraphTrainingCompleted>()) {
    // The meditation's own screen above this one opens its results.
    if (training_.type == QuickTrainingType::guidedMeditation) return;
    if (isLongEnoughForResults(lineGraph->executionTime))
      training_flow::startWithLineGraphResults(*lineGraph);
    else
      training_flow::goToNotEnoughDataResults();
    return;
  }
  if (const auto* pulse = state.as<PulseTrainingCompleted>()) {
    // A pulse run of five whole minutes or more replaces the screens with its results; a shorter
    // one opens the not-enough-data screen instead.
    if (isLongEnoughForResults(pulse->elapsedTime))
      appRouter.startWith(new PulseTrainingResultsScreen(pulse->universalTrainingLevelsInfo));
    else
      training_flow::goToNotEnoughDataResults();
  }
}

// The 5 appears at once and the timer then ticks every second: 4, 3, 2 and 1 follow, and the fifth
// tick starts the training, five seconds after the call.
void QuickTrainingsExecutionScreen::startCountDown() {
  countDown_ = 5;
  renderCountDown();
  countDownTimer_ = appScheduler().callEvery(std::chrono::seconds(1), [this] { tick(); });
}

void QuickTrainingsExecutionScreen::tick() {
  // Tested before counting down, so the 1 stays for its full second and a 0 is never displayed.
  if (countDown_ == 1) {
    // The timer stops before the training starts. countDown_ stays at 1, so another tick would
    // start the run a second time.
    countDownTimer_.cancel();
    startTraining();
    return;
  }
  --countDown_;
  renderCountDown();
}

void QuickTrainingsExecutionScreen::renderCountDown() {
  counter_->setText(QString::number(countDown_));
  cue_->setText(breathingCue(countDown_, S::ofOrCurrent(this)));
}

// Where a kind has its own screen, the cubit is started first, so the new screen binds to a run
// that has already been requested. Kinds that return right after the start are shown by this
// screen's region.
void QuickTrainingsExecutionScreen::startTraining() {
  QuickTrainingCubit& cubit = *quickTrainingCubit_;
  switch (training_.type) {
    case QuickTrainingType::universal6mTraining:
      cubit.startUniversal6mTraining(training_);
      training_flow::goToQuickTraining6mExecution(playlist_);
      return;
    case QuickTrainingType::trainingForSleep: cubit.startTrainingForSleep(settings_.difficulty, training_); return;
    case QuickTrainingType::customRelaxTraining:
    case QuickTrainingType::skillTraining: cubit.startQuickCourseTraining(training_); return;
    case QuickTrainingType::guidedMeditation:
      cubit.startMeditation(std::chrono::seconds(settingsBloc_->state().delay), training_, settings_.feedback);
      training_flow::goToGuidedMeditationExecution(playlist_);
      return;
    case QuickTrainingType::quickTrainingPulse: cubit.startPulseTraining(training_); return;
    case QuickTrainingType::concentrationGame:
      cubit.startConcentrationCalibration(training_);
      training_flow::goToConcentrationGameExecution();
      return;
    case QuickTrainingType::concentrationContinuously:
      cubit.startQuickTrainingForConcentration(training_);
      training_flow::goToConcentrationExecution();
      return;
    // These kinds are named instead of covered by a default, so that a compiler can warn when a
    // newly added kind has no case.
    case QuickTrainingType::unknown:
    case QuickTrainingType::slots_:
    case QuickTrainingType::rest: break;
  }
  // A kind without a run: reported, and the screen goes back one step.
  app::debugTrace(QStringLiteral("❌❌❌ TRAINING NOT AVAILABLE: ") + quickTrainingTypeName(training_.type));
  // The screen is left first and the message is raised afterwards, with no parent widget, so it
  // does not hang on the screen being closed.
  appRouter.goBack();
  showBciPopUp(nullptr, QStringLiteral("❌❌❌ TRAINING NOT AVAILABLE"), {.type = PopUpType::error});
}

// Forwards just the groups that changed. Readings come from the bloc's current values, not from
// the change notice itself.
void QuickTrainingsExecutionScreen::onReadings(const ReadingSet& changed) {
  QuickTrainingCubit& cubit = *quickTrainingCubit_;
  const DeviceReadings& readings = deviceBloc_->readings();
  if (changed.has(Reading::training))
    cubit.onTrainingInfoReceived(readings.trainingValue.value_or(1), readings.trainingRelaxValue.value_or(1));
  if (changed.has(Reading::productivity))
    cubit.onProductivityMetricsReceived(readings.gravityScore.value_or(0), readings.concentrationScore.value_or(1));
  if (changed.has(Reading::feedback)) cubit.onFeedbackDataReceived(readings.feedbackData);
  if (changed.has(Reading::heartRate)) cubit.onCardioDataReceived(readings.heartRate.value_or(0));
  // Comes last, so the readings just received still count towards the run if this check ends it.
  checkConnection();
}

void QuickTrainingsExecutionScreen::checkConnection() {
  // Every connection state other than 1 is handled as a cancel. Repeated calls have no further
  // effect, because onCancel() acts only once.
  if (deviceBloc_->connectionState() != 1) onCancel();
}

void QuickTrainingsExecutionScreen::onDeviceLost() {
  // The run ends with the device: no cancel handling follows, whatever device states
  // still arrive, so no result is shown and the holder stays without a device.
  const bool leave = !cancelHandled_;
  cancelHandled_ = true;
  quickTrainingCubit_->onDeviceDisconnected();
  if (!leave) return;
  // Back past this screen, with the kind's own screen above it.
  int count = 1;
  if (Navigator* navigator = Navigator::of(this)) {
    const std::uint64_t id = navigator->routeIdOf(this);
    const auto& routes = navigator->stack().routes();
    const auto mine = std::ranges::find_if(routes, [id](const Route& route) { return route.id == id; });
    // Counts from this screen's route to the top, itself included. With routes home, this screen
    // and the meditation on top, the distance is 2, so both are closed and home remains.
    if (mine != routes.end()) count = static_cast<int>(std::distance(mine, routes.end()));
  }
  appRouter.goBack(count);
}

void QuickTrainingsExecutionScreen::onCancel() {
  // The cubit is still null until the first show, and a cancel then has nothing to stop.
  if (cancelHandled_ || !quickTrainingCubit_) return;
  // Raised before the cubit is called, so that a device state arriving during that call cannot
  // cancel again.
  cancelHandled_ = true;
  // The named kinds are not navigated away from here: the cubit finishes the run, and its
  // completed state opens the results through listen(). The remaining kinds are cancelled in the
  // cubit and two screens are closed at once.
  switch (training_.type) {
    case QuickTrainingType::trainingForSleep: quickTrainingCubit_->trainingCompleted(); return;
    case QuickTrainingType::skillTraining:
    case QuickTrainingType::customRelaxTraining: quickTrainingCubit_->stopRequested = true; return;
    default: quickTrainingCubit_->trainingCancel(); appRouter.goBack(2);
  }
}
