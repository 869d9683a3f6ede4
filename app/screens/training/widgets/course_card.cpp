/*
 * Builds a tappable course card whose state line turns a course and the current time into a row of
 * icons and captions. Each recompute runs the status walk, hands a pause's end to the course
 * holder and rebuilds the row, which holds a live countdown during a pause. A countdown that runs
 * out notifies the holder, and once the holder announces the finish the line recomputes. The
 * countdown's row may therefore be replaced while its own tick is still running, so old rows are
 * stopped and deleted later, not at once.
 */
#include "app/screens/training/widgets/course_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/bloc/course/course_cubit.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/screens/training/widgets/training_card_parts.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/instant.h"
#include "app/utils/scheduler.h"

using namespace design_literals;

namespace {

QDateTime now() { return app::toLocalDateTime(app::wallClockNow()); }

}  // namespace

// --- CourseTrainingCountDown ---

CourseTrainingCountDown::CourseTrainingCountDown(QDateTime pauseEnd, BciCourse course, QWidget* parent)
    : QWidget(parent), pauseEnd_(std::move(pauseEnd)), course_(std::move(course)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  seconds_ = secondsUntil(pauseEnd_, now());
  label_ = stateLineCaption(countdownText(seconds_), this);
  layout->addWidget(label_);
  // The first tick comes a second later, so a pause already over at construction shows 0:00:00
  // first and reaches the holder with that tick.
  timer_ = appScheduler().callEvery(std::chrono::seconds(1), [this] { tick(); });
}

QString CourseTrainingCountDown::timeLeft() const { return label_->text(); }

// Recomputes from the clock instead of counting down, so a late tick leaves no error behind.
// Seconds are truncated: with 900 ms left secondsUntil gives 0 and the pause counts as over, which
// matches courseLineStatus, where the same stamp is no longer ahead.
void CourseTrainingCountDown::tick() {
  seconds_ = secondsUntil(pauseEnd_, now());
  if (seconds_ < 1) {
    // Cancelled before the holder is called, so the finish is reported once. That call comes last
    // because it can lead to CourseStateIndicator::fill(), which replaces the row this countdown
    // sits in.
    timer_.cancel();
    seconds_ = 0;
    label_->setText(countdownText(seconds_));
    if (auto cubit = maybeReadProvided<CourseCubit>(this)) cubit->onCourseCountdownFinished(course_);
    return;
  }
  label_->setText(countdownText(seconds_));
}

// --- CourseStateIndicator ---

CourseStateIndicator::CourseStateIndicator(BciCourse course, bool framed, QWidget* parent)
    : QWidget(parent), course_(std::move(course)), framed_(framed) {
  auto* layout = new QHBoxLayout(this);
  if (framed_)
    layout->setContentsMargins(qRound(8_w), qRound(4_h), qRound(8_w), qRound(4_h));
  else
    layout->setContentsMargins(0, 0, 0, 0);
  // Keeps the line at its size hint, so it shrinks or grows with each new row.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  recompute();
  // The holder may be found only once the line is in place: it learns the pause then.
  bind<CourseCubit>(this, {.build = [this](const CourseState&) { publishRetryTime(); },
                           .listen = [this](const CourseState&) { recompute(); },
                           .listenWhen =
                               [](const CourseState&, const CourseState& current) {
                                 return current.kind == CourseState::Kind::courseCountdownFinished;
                               }});
}

// The walk must come first: the publishing and the row both read status_. The course is the copy
// taken at construction, so a changed result comes from the moment, not from new course data.
void CourseStateIndicator::recompute() {
  status_ = courseLineStatus(course_, now());
  publishRetryTime();
  fill();
}

// Runs from recompute() and again from the binding. retryTimeSet_ is stored only after a holder
// was found, so an early miss is tried again, while an end already handed over isn't written
// twice.
void CourseStateIndicator::publishRetryTime() {
  if (status_.shown != api::CourseStatus::timer || !status_.pauseEnd || retryTimeSet_ == status_.pauseEnd) return;
  if (auto cubit = maybeReadProvided<CourseCubit>(this)) {
    cubit->retryTime = status_.pauseEnd;
    retryTimeSet_ = status_.pauseEnd;
  }
}

void CourseStateIndicator::fill() {
  // The old row may hold the countdown whose tick led here: it goes later, inert.
  if (countDown_) countDown_->stop();
  // Taken out of the layout now so that the new row gets its place. The countdown is a child of
  // the row and goes with it, hence the pointer reset below.
  if (row_) {
    row_->hide();
    layout()->removeWidget(row_);
    row_->deleteLater();
  }
  countDown_ = nullptr;
  row_ = new QWidget(this);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto gap = [row](double width) { row->addSpacing(qRound(width)); };
  const S& texts = S::ofOrCurrent(this);
  const auto count = [&] {
    return stateLineCaption(
        courseTrainingProgressCount(shownCompletedCount(course_, status_.shown), course_.trainingsTotalCount), row_);
  };
  switch (status_.shown) {
    case api::CourseStatus::tryAgain:
    case api::CourseStatus::newTrainingAvailable: {
      row->addWidget(stateLineIcon(Assets::svg::playOutlined, row_));
      gap(4_w);
      row->addWidget(count());
      row->addWidget(new DotSeparator(row_));
      row->addWidget(stateLineIcon(Assets::svg::timer, row_));
      gap(4_w);
      // The first training's duration stands for the course; front() on an empty list would be
      // undefined.
      const std::int64_t minutes = course_.trainings.empty() ? 0 : course_.trainings.front().duration;
      row->addWidget(stateLineCaption(QString::number(minutes) + QLatin1Char(' ') + texts.global_min(), row_));
      // Whole days, truncated: 47 hours give 1 and show nothing, 48 hours give 2 and show the
      // text.
      const auto days = std::chrono::duration_cast<std::chrono::days>(status_.sinceLastStamp).count();
      if (days > 1) {
        row->addWidget(new DotSeparator(row_));
        row->addWidget(stateLineCaption(daysAgoText(days, texts), row_));
      }
      break;
    }
    case api::CourseStatus::timer:
      row->addWidget(stateLineIcon(Assets::svg::pauseCircle, row_));
      gap(4_w);
      if (status_.pauseEnd) {
        countDown_ = new CourseTrainingCountDown(*status_.pauseEnd, course_, row_);
        row->addWidget(countDown_);
      }
      row->addWidget(new DotSeparator(row_));
      row->addWidget(count());
      row->addWidget(new DotSeparator(row_));
      row->addWidget(stateLineCaption(texts.trainings_cooldown(), row_));
      break;
    // `locked` lands here too, which the walk leaves when no training decided; the row then names
    // the course's own status, not status_.shown.
    default:
      // Without a status of its own the course has no name to show; the row stays empty.
      if (course_.status) row->addWidget(stateLineCaption(courseStatusName(*course_.status, texts), row_));
      break;
  }
  layout()->addWidget(row_);
}

QStringList CourseStateIndicator::shownTexts() const {
  QStringList out;
  for (auto* label : row_->findChildren<QLabel*>()) out << label->text();
  return out;
}

void CourseStateIndicator::paintEvent(QPaintEvent*) {
  if (framed_) paintStateLineFrame(*this);
}

// --- CourseCard ---

CourseCard::CourseCard(BciCourse course, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  const S& texts = S::ofOrCurrent(this);
  auto* box = new TrainingCardBox(this);  // in place at once, so the state line finds its holder
  auto* inner = new QHBoxLayout(box);
  inner->setContentsMargins(qRound(16_w), qRound(16_w), qRound(16_w), qRound(16_w));
  inner->setSpacing(qRound(12_w));
  inner->addWidget(new RoundedPicture(Assets::image::courseStressresistanceCard.provider(), 118_w, 24_r, box), 0,
                   Qt::AlignTop);
  auto* column = new QVBoxLayout();
  column->setSpacing(qRound(4_h));
  // An empty name becomes no name, since title() falls back to its placeholder only for an absent
  // one.
  const std::optional<QString> name = course.name.isEmpty() ? std::nullopt : std::optional(course.name);
  title_ = new LineLimitedLabel(CourseTypeExtension::title(course.courseType, texts, name), 2,
                                AppTypography::bodySemibold().withColor(Qt::white), Qt::white, box);
  title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(title_);
  stateLine_ = new CourseStateIndicator(course, false, box);
  column->addWidget(stateLine_, 0, Qt::AlignLeft);
  auto* description = new LineLimitedLabel(CourseTypeExtension::onboardingMarkdown(course.courseType, texts), 3,
                                           AppTypography::captionBig(), Qt::white, box);
  description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(description);
  column->addStretch();
  inner->addLayout(column, 1);
  auto* tap = new BciScaleTap(
      box, [this] { this->tap(); }, 0.97, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tap);
}

QString CourseCard::shownTitle() const { return title_->fullText(); }

void CourseCard::tap() {
  if (onTap_) onTap_();
}
