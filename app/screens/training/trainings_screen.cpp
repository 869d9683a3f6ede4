/*
 * Shows the trainings tab and keeps its header and cards in step with three looked-up state
 * holders. The first show event looks the holders up and binds each of them to build(), which
 * reads all three whichever one changed. build() gathers a snapshot, sets the header from it, and
 * makes the cards anew when the courses or the quick trainings differ from those the present cards
 * were made from. A tap on a card leaves for the onboarding of that course or training.
 */
#include "app/screens/training/trainings_screen.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/bloc/course/course_cubit.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_app_bar.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/course/course_flow.h"
#include "app/screens/training/quick_training_onboarding_screen.h"
#include "app/screens/training/widgets/course_card.h"
#include "app/screens/training/widgets/quick_training_card.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

// A baseline of exactly 0 counts as none, and any other value wins even without a device: (0.4,
// false) gives available, (0, true) preparing and (0, false) unavailable.
TrainingsAvailability trainingsAvailability(double relaxBaseline, bool hasDevice) {
  if (relaxBaseline != 0) return TrainingsAvailability::available;
  return hasDevice ? TrainingsAvailability::preparing : TrainingsAvailability::unavailable;
}

TrainingsHeader::TrainingsHeader(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(24_w), 0, qRound(24_w), qRound(12_h));
  column->setSpacing(qRound(4_h));
  title_ = kitLabel({}, AppTypography::heading2(), Qt::white, this);
  description_ = kitLabel({}, AppTypography::body(), AppColors::white60(), this);
  column->addWidget(title_);
  column->addWidget(description_);
}

// Each case sets both labels, so the title and the description always belong to the same state.
// Until the first call both are empty.
void TrainingsHeader::setAvailability(TrainingsAvailability availability) {
  const S& texts = S::ofOrCurrent(this);
  switch (availability) {
    case TrainingsAvailability::available:
      title_->setText(texts.trainings_available_header());
      description_->setText(texts.trainings_available_desc());
      break;
    case TrainingsAvailability::preparing:
      title_->setText(texts.trainings_preparing_header());
      description_->setText(texts.trainings_preparing_desc());
      break;
    case TrainingsAvailability::unavailable:
      title_->setText(texts.trainings_unavailable_header());
      description_->setText(texts.trainings_unavailable_desc());
      break;
  }
}

QString TrainingsHeader::title() const { return title_->text(); }
QString TrainingsHeader::description() const { return description_->text(); }

// Lays out the header and two empty lists. The holders are read at the first show, so until then
// shownCourses() and shownQuickTrainings() return empty lists.
TrainingsScreen::TrainingsScreen(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  columnLayout->addWidget(new BciAppBar(column));
  columnLayout->addSpacing(qRound(8_h));
  header_ = new TrainingsHeader(column);
  columnLayout->addWidget(header_);
  courses_ = new QVBoxLayout;
  courses_->setSpacing(qRound(8_h));
  columnLayout->addLayout(courses_);
  columnLayout->addSpacing(qRound(8_h));
  quick_ = new QVBoxLayout;
  quick_->setSpacing(qRound(8_h));
  columnLayout->addLayout(quick_);
  // The stretch takes the spare height, so a short list stays at the top instead of spreading over
  // the tab.
  columnLayout->addStretch();
  scroll->setWidget(column);
  layout->addWidget(scroll);
}

TrainingsScreen::~TrainingsScreen() = default;

std::vector<QuickTraining> TrainingsScreen::builtInQuickTrainings() {
  return {{.duration = 25, .type = QuickTrainingType::trainingForSleep},
          {.duration = 25, .type = QuickTrainingType::customRelaxTraining},
          {.duration = 25, .type = QuickTrainingType::skillTraining},
          {.duration = 10, .type = QuickTrainingType::concentrationGame},
          {.duration = 10, .type = QuickTrainingType::concentrationContinuously}};
}

QuickTraining TrainingsScreen::pulseTraining() {
  return {.duration = 10, .type = QuickTrainingType::quickTrainingPulse};
}

// Qt sends a show event every time the widget is shown again. Without the flag each one would bind
// another set of callbacks and queue another pop-up.
void TrainingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (initialised_) return;
  initialised_ = true;
  initState();
}

// Nothing here calls build() directly: the first cards come from the bindings. All three holders
// are fetched before the first bind because build() returns at once while one of them is null.
void TrainingsScreen::initState() {
  deviceBloc_ = readProvided<DeviceScreenBloc>(this);
  courseScreenBloc_ = readProvided<CourseScreenBloc>(this);
  courseCubit_ = readProvided<CourseCubit>(this);
  // The pulse training is offered while a heart rate is read.
  bindReadings(this, deviceBloc_,
               {.shows = [] { return ReadingSet{Reading::heartRate}; },
                .build = [this](const DeviceScreenStatePtr&, const ReadingSet&) { build(); }});
  bind(this, courseScreenBloc_, {.build = [this](const std::shared_ptr<const CourseScreenState>&) { build(); }});
  bind(this, courseCubit_, {.build = [this](const CourseState&) { build(); }});
  // After the first frame, once per creation.
  QMetaObject::invokeMethod(
      this, [this] { offerPopUpOnce(); }, Qt::QueuedConnection);
}

// Runs from the event loop once the first show event has returned; Qt drops the queued call if the
// screen is deleted before that. The device is checked first, so at most one pop-up appears:
// without a device the set-up one, with a device and a baseline of 0 the calibration one,
// otherwise none.
void TrainingsScreen::offerPopUpOnce() {
  const S& texts = S::ofOrCurrent(this);
  if (!deviceBloc_->hasDevice()) return showDeviceNeedsToBeSetUpPopUp(this);
  if (courseScreenBloc_->trainingRelaxBaseline == 0)
    showBciPopUp(this, texts.trainings_calibrationInProgress(),
                 {.description = texts.trainings_calibrationInProgressDesc()});
}

void TrainingsScreen::build() {
  if (!deviceBloc_ || !courseScreenBloc_ || !courseCubit_) return;
  Shown next;
  next.availability = trainingsAvailability(courseScreenBloc_->trainingRelaxBaseline, deviceBloc_->hasDevice());
  next.courses = courseCubit_->courses();
  next.quick = courseCubit_->quickTrainings();
  for (const auto& training : builtInQuickTrainings()) next.quick.push_back(training);
  if (deviceBloc_->heartRate() != 0) next.quick.push_back(pulseTraining());
  // shown_ follows every build, while built_ keeps the lists the present cards were made from.
  shown_ = next;
  header_->setAvailability(next.availability);
  // Availability is left out of this test since the header is already set. A heart rate going from
  // 62 to 70 gives equal lists and keeps the cards; going from 62 to 0 drops the pulse training
  // and makes them anew.
  if (built_ && built_->courses == next.courses && built_->quick == next.quick) return;
  built_ = next;
  // takeAt() hands over the layout item but not its widget, so the two are disposed of separately.
  // The card is hidden at once and deleted later, which keeps it alive if its own handler is still
  // running. Both lists must hold widgets alone, because a spacer or nested layout has a null
  // widget().
  for (QVBoxLayout* list : {courses_, quick_})
    while (QLayoutItem* item = list->takeAt(0)) {
      item->widget()->hide();
      item->widget()->deleteLater();
      delete item;
    }
  QWidget* column = header_->parentWidget();
  // The lambdas hold their own copy of the course or training, because next is gone when build()
  // returns and a tap comes later.
  for (const auto& course : next.courses)
    courses_->addWidget(new CourseCard(
        course, [this, course] { openCourse(course); }, column));
  for (const auto& training : next.quick)
    quick_->addWidget(new QuickTrainingCard(
        training, [this, training] { openQuickTraining(training); }, column));
}

void TrainingsScreen::openCourse(const BciCourse& course) { course_flow::goToOnboarding(course); }

void TrainingsScreen::openQuickTraining(const QuickTraining& training) {
  appRouter.goTo(new QuickTrainingOnboardingScreen(training));
}
