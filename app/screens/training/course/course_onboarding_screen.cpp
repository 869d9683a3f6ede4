/*
 * Shows one course as a page that scrolls over a picture, above a bar whose start button follows
 * the device, the baseline, the break and the soundtrack. The screen sets itself up once, from its
 * event handler: it reads the holders, builds the steps, renders, binds, and only then requests
 * the settings. Steps are built before rendering because the grid copies them when it is made. A
 * finished course countdown rebuilds the steps and every widget on the page, so widget pointers
 * from before a render must not be kept. Starting copies the current step into the shared run
 * holder before the run opens.
 */
#include "app/screens/training/course/course_onboarding_screen.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/course/course_cubit.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/course/course_settings_bloc.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_markdown.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/course/course_screen_kit.h"
#include "app/screens/training/course/course_steps.h"
#include "app/screens/training/widgets/course_card.h"
#include "app/screens/training/widgets/onboarding_backdrop.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/debug_trace.h"
#include "app/utils/instant.h"

using namespace design_literals;

namespace {

QDateTime localNow() { return app::toLocalDateTime(app::wallClockNow()); }

// Paints a white-and-black step picture in `color`: its white parts take the colour and
// its dark marks stay dark, so the check inside a filled circle survives (a plain tint
// would fill the whole circle, mark included).
void paintShaded(QPainter& painter, const SvgGenImage& picture, const QRectF& box, const QColor& color) {
  // The layer is sized in physical pixels and tagged with the ratio, so drawing uses logical units
  // and stays sharp: a 24 unit box at ratio 2 gets a 48 pixel image.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QImage layer((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  // An empty box gives a null image, which has no pixels to paint on or read.
  if (layer.isNull()) return;
  layer.setDevicePixelRatio(ratio);
  // A new QImage holds uninitialised memory, so it is cleared before the picture is drawn over it.
  layer.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the pixel loop writes to the image directly.
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    picture.paint(p, QRectF(QPointF(), box.size()));
  }
  // Each channel is multiplied by the colour's channel and alpha. A white pixel (255) with red 255
  // and alpha 64 gives 255 * 255 * 64 / 65025 = 64, equal to the new alpha; a black pixel stays 0
  // and keeps only its scaled alpha.
  const int r = color.red(), g = color.green(), b = color.blue(), a = color.alpha();
  for (int y = 0; y < layer.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      const QRgb px = row[x];
      // Premultiplied components scaled by the colour's stay premultiplied.
      row[x] = qRgba(qRed(px) * r * a / (255 * 255), qGreen(px) * g * a / (255 * 255), qBlue(px) * b * a / (255 * 255),
                     qAlpha(px) * a / 255);
    }
  }
  painter.drawImage(box.topLeft(), layer);
}

}  // namespace

// ---- TrainingBox ----

TrainingBox::TrainingBox(StressCourse step, QWidget* parent) : QWidget(parent), step_(std::move(step)) {
  // With heightForWidth returning the width, this lets the layout keep each box square while the
  // columns stretch.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMinimumSize(40, 40);
}

QColor TrainingBox::color() const { return stepColor(step_.state); }

// A failed step has two pictures: a negative timeToRetry shows the restart sign, zero or more
// shows the cross. States not named here fall back to the lock.
SvgGenImage TrainingBox::picture() const {
  switch (step_.state) {
    case StressCourseState::good:
    case StressCourseState::perfect: return Assets::svg::checkFilled;
    case StressCourseState::failed: return step_.timeToRetry < 0 ? Assets::svg::restart : Assets::svg::xMarkFilled;
    case StressCourseState::start: return Assets::svg::lockOpen;
    default: return Assets::svg::locked;
  }
}

// Steps that are not open yet are drawn in white at about a quarter opacity (64 of 255) when
// timeToRetry is negative, and in opaque red otherwise. Other states use the step's own colour, as
// the glow does.
QColor TrainingBox::pictureColor() const {
  switch (step_.state) {
    case StressCourseState::available:
    case StressCourseState::locked:
    case StressCourseState::failedStart:
      return step_.timeToRetry < 0 ? QColor(255, 255, 255, 64) : QColor::fromRgba(0xFFFF626Au);
    default: return color();
  }
}

// Gives text only for a finished step whose status is not completed; a focusState of 72 becomes
// "72%". paintEvent reserves no room for an empty text.
QString TrainingBox::focusText() const {
  if (!step_.isFinished || step_.status == api::CourseStatus::completed) return {};
  return QString::number(step_.focusState) + QLatin1Char('%');
}

void TrainingBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath shape;
  shape.addRoundedRect(box, 16, 16);
  painter.fillPath(shape, QColor(255, 255, 255, 26));
  const QColor c = color();
  // The glow is centred two fifths down the box with a radius of 0.8 of its width. Its alpha falls
  // from 55 to 10 and then 5, so the faint white fill beneath still shows at the edges.
  QRadialGradient glow(QPointF(box.center().x(), box.top() + box.height() * 0.4), box.width() * 0.8);
  auto at = [&](int alpha) {
    QColor shade = c;
    shade.setAlpha(alpha);
    return shade;
  };
  glow.setColorAt(0.1, at(55));
  glow.setColorAt(0.6, at(10));
  glow.setColorAt(1.0, at(5));
  painter.fillPath(shape, glow);

  // Picks the picture's size: 24 for steps not yet run, 16 for a failed step with a negative
  // timeToRetry, 12 for the rest.
  const bool tall = step_.state == StressCourseState::start || step_.state == StressCourseState::available ||
                    step_.state == StressCourseState::locked || step_.state == StressCourseState::failedStart ||
                    (step_.state == StressCourseState::failed && step_.timeToRetry < 0);
  const double side = tall ? (step_.state == StressCourseState::failed ? 16 : 24) : 12;
  const QString text = focusText();
  QFont font = AppTypography::bodySemibold().font(this->font());
  const double textHeight = text.isEmpty() ? 0 : QFontMetricsF(font).height() + 4;
  // Centres picture and text as one block. In a box 64 high with a 12 unit picture and a text
  // height of 24 (20 plus the gap of 4), the picture starts at 32 - 18 = 14 and the text at 14 +
  // 12 + 4 = 30.
  const double top = box.center().y() - (side + textHeight) / 2;
  paintShaded(painter, picture(), QRectF(box.center().x() - side / 2, top, side, side), pictureColor());
  if (!text.isEmpty()) {
    painter.setFont(font);
    painter.setPen(c);
    painter.drawText(QRectF(box.left(), top + side + 4, box.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
                     text);
  }
}

// ---- CourseProgressGrid ----

CourseProgressGrid::CourseProgressGrid(const std::vector<StressCourse>& steps, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 20, 0, 20);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(16);
  // Fills row by row: the seventh step has index 6 and lands in row 1, column 1.
  for (int i = 0; i < int(steps.size()); ++i)
    grid->addWidget(new TrainingBox(steps[std::size_t(i)], this), i / 5, i % 5);
  // All five columns get the same stretch even when some are empty, so a course with two steps
  // does not show two oversized boxes.
  for (int column = 0; column < 5; ++column) grid->setColumnStretch(column, 1);
}

// Children are listed in the order they were created, so the boxes come back in step order.
std::vector<TrainingBox*> CourseProgressGrid::boxes() const {
  std::vector<TrainingBox*> out;
  for (auto* box : findChildren<TrainingBox*>(Qt::FindDirectChildrenOnly)) out.push_back(box);
  return out;
}

// ---- CourseOnboardingButtons ----

CourseOnboardingButtons::CourseOnboardingButtons(std::function<void()> onSettings, std::function<void()> onStart,
                                                 QWidget* parent)
    : QWidget(parent), onSettings_(std::move(onSettings)), onStart_(std::move(onStart)) {
  const S& texts = S::ofOrCurrent(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(12_w), int(12_h), int(12_w), int(20_h));
  column->setSpacing(20);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  // The picture in the button's black text colour: drawn as it is, it is white on white.
  auto* settingsIcon = new SvgPictureView(Assets::svg::settingsSlider, QColor(Qt::black));
  settingsIcon->setFixedSize(24, 24);
  auto* settings = new BciButton({.onPressed = [this] { pressSettings(); },
                                  .text = texts.global_settings(),
                                  .color = Qt::white,
                                  .textColor = QColor(Qt::black),
                                  .height = 48,
                                  .prefix = settingsIcon,
                                  .isFullWidth = true},
                                 this);
  settings->setObjectName(QStringLiteral("courseSettingsButton"));
  row->addWidget(settings, 1);
  // The slot holds nothing but the start button, so update() can replace the button without
  // disturbing its place in the row beside the settings button.
  startSlot_ = new QWidget(this);
  auto* slot = new QVBoxLayout(startSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  row->addWidget(startSlot_, 1);
  column->addLayout(row);
  auto* back = new BciButton(
      {.onPressed = [this] { pressBack(); }, .text = texts.global_back(), .height = 48, .isFullWidth = true}, this);
  column->addWidget(back);
  // Creates a first start button from empty input, so start_ is set once the constructor ends; the
  // screen passes the real values later.
  update(BciCourse{}, false, 0, false, false);
}

// Derives the button's text and enabled state from the same input, so the two agree. This overload
// hides QWidget::update() on this class; a plain repaint request needs the qualified name.
void CourseOnboardingButtons::update(const BciCourse& course, bool hasDevice, double relaxBaseline,
                                     bool isCourseInBreak, bool isPlaylistReady) {
  const StartButtonInput input{.relaxBaseline = relaxBaseline,
                               .hasDevice = hasDevice,
                               .isCourseInBreak = isCourseInBreak,
                               .isPlaylistReady = isPlaylistReady,
                               .isCourseReady = course.isReady()};
  const QString text = startButtonText(input, S::ofOrCurrent(this));
  // The leading :: is needed because the member isStartEnabled() hides the free function.
  const bool enabled = ::isStartEnabled(input);
  // Device and run states can arrive often; an unchanged button is kept instead of being rebuilt
  // for each of them.
  if (start_ && start_->text() == text && startEnabled_ == enabled) return;
  startEnabled_ = enabled;
  // Deleting the old button also takes it out of the slot's layout, so the new one stands alone
  // there. On the first call start_ is null and the delete does nothing.
  delete start_;
  start_ = new BciButton({.onPressed = [this] { pressStart(); },
                          .text = text,
                          .color = Qt::white,
                          .textColor = QColor(Qt::black),
                          .height = 48,
                          .isFullWidth = true,
                          .isEnabled = enabled},
                         startSlot_);
  start_->setObjectName(QStringLiteral("courseStartButton"));
  startSlot_->layout()->addWidget(start_);
}

QString CourseOnboardingButtons::startText() const { return start_ ? start_->text() : QString(); }

// Checks the flag itself because this method is public and can be called without going through the
// button.
void CourseOnboardingButtons::pressStart() {
  if (startEnabled_ && onStart_) onStart_();
}

void CourseOnboardingButtons::pressSettings() {
  if (onSettings_) onSettings_();
}

void CourseOnboardingButtons::pressBack() { appRouter.goBack(); }

// ---- CourseOnboardingScreen ----

CourseOnboardingScreen::CourseOnboardingScreen(BciCourse course, CoursePlayerMaker makePlayer, QWidget* parent)
    : QWidget(parent), givenCourse_(course), _course(std::move(course)), makePlayer_(std::move(makePlayer)) {
  // The initialisers rely on givenCourse_ being declared before _course: the first copies the
  // argument and the second moves from it. Swapping the members would copy an already moved-from
  // course. The holders are not read here but in initState().
  setObjectName(QStringLiteral("courseOnboardingScreen"));
  course_kit::paintBlack(this);
  pages_ = course_kit::makeLoadingPages(this);
  page_ = pages_.page;
}

CourseOnboardingScreen::~CourseOnboardingScreen() = default;

// The base class handles the event first; setup then runs once, on the first event that
// readyToStart accepts.
bool CourseOnboardingScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (!initialised_ && course_kit::readyToStart(this, event)) initState();
  return handled;
}

// Also true before initState(), while there is no settings holder yet.
bool CourseOnboardingScreen::isLoading() const {
  return !_courseSettingsBloc || _courseSettingsBloc->state().kind != CourseSettingsState::Kind::loaded;
}

// A missing device holder counts as no device, and a missing run holder as a baseline of 0.
bool CourseOnboardingScreen::deviceReady() const {
  return isDeviceReady(device_ && device_->hasDevice(), run_ ? run_->trainingRelaxBaseline : 0);
}

void CourseOnboardingScreen::initState() {
  // Set before anything else, so an event delivered during the setup cannot start it a second
  // time.
  initialised_ = true;
  // The first three holders are used later without a null check. The device, run and course
  // holders may be absent, so each use of them has to test the pointer.
  _courseSettingsBloc = readProvided<CourseSettingsBloc>(this);
  _playlistCubit = readProvided<PlaylistCubit>(this);
  _authCubit = readProvided<AuthCubit>(this);
  device_ = maybeReadProvided<DeviceScreenBloc>(this);
  run_ = maybeReadProvided<CourseScreenBloc>(this);
  courses_ = maybeReadProvided<CourseCubit>(this);
  // Read once; every later soundtrack check searches this copy of the list.
  playlists_ = _playlistCubit->getFilterPlaylist(QuickTrainingType::universal6mTraining);
  _course = givenCourse_;
  courseStatus_ = givenCourse_.status;
  // The order matters: buildSteps() needs device_ and run_, renderPage() needs steps_, and the
  // availability check ends by updating the buttons that renderPage() made.
  buildSteps();
  renderPage();
  checkIsCourseAvailable(givenCourse_);

  bind(this, _courseSettingsBloc,
       {.build =
            [this](const CourseSettingsState& state) {
              pages_.showLoaded(state.kind == CourseSettingsState::Kind::loaded);
            },
        .listen = [this](const CourseSettingsState& state) { onSettingsLoaded(state.playlistName); },
        .listenWhen =
            [](const CourseSettingsState&, const CourseSettingsState& current) {
              return current.kind == CourseSettingsState::Kind::loaded;
            }});
  if (device_) bind(this, device_, {.build = [this](const DeviceScreenStatePtr&) { renderButtons(); }});
  if (run_) bind(this, run_, {.build = [this](const std::shared_ptr<const CourseScreenState>&) { renderButtons(); }});
  if (courses_)
    bind(this, courses_,
         {.listen =
              [this](const CourseState& state) {
                if (state.course) _course = *state.course;
                // Steps and break both depend on the current time, so both are worked out again
                // when a countdown ends, before the page is rebuilt from them.
                checkIsCourseAvailable(_course);
                buildSteps();
                renderPage();
              },
          .listenWhen =
              [](const CourseState&, const CourseState& current) {
                return current.kind == CourseState::Kind::courseCountdownFinished;
              }});
  renderButtons();
  // Asked for once the page follows the holder, so the loaded state it answers with
  // runs the soundtrack check.
  _courseSettingsBloc->add(
      CourseSettingsEventGet{_authCubit->profileData().email.value_or(QString()), givenCourse_.courseType});
}

void CourseOnboardingScreen::buildSteps() {
  const CourseSteps made = buildCourseSteps(givenCourse_, localNow(), deviceReady());
  steps_ = made.steps;
  // When no step is selected by the new build, the earlier index stays, and it may then lie beyond
  // the new list; onStartCourse() clamps it.
  if (made.selectedStepIndex) selectedStepIndex_ = made.selectedStepIndex;
}

// Updates the break flag if at least one training has a readable timer, and refreshes the buttons
// either way.
void CourseOnboardingScreen::checkIsCourseAvailable(const BciCourse& course) {
  // Trainings without a readable timer leave the flag as it is.
  bool any = false;
  for (const BciTraining& training : course.trainings) any = any || (training.timer && readTimer(*training.timer));
  if (any) isCourseInBreak_ = ::isCourseInBreak(course, localNow());
  renderButtons();
}

// Looks up the named playlist and keeps it in selectedPlaylist_, which onStartCourse() later hands
// to the run. The result is true for a downloaded playlist and also for the default one,
// downloaded or not.
bool CourseOnboardingScreen::checkIsSelectedPlaylistDownloaded(const QString& playlistName) {
  // Cleared first, so a name that matches nothing leaves no selection instead of the previous one.
  // With duplicate names the first match wins.
  selectedPlaylist_.reset();
  for (const Playlist& playlist : playlists_)
    if (playlist.name == playlistName) {
      selectedPlaylist_ = playlist;
      break;
    }
  const std::optional<Playlist> defaultPlaylist = PlaylistCubit::getDefaultPlaylist(playlists_);
  const bool isDefault = defaultPlaylist && selectedPlaylist_ && selectedPlaylist_->name == defaultPlaylist->name;
  const bool isDownloaded = _playlistCubit->checkIsPlaylistDownloaded(selectedPlaylist_);
  app::debugTrace(
      QStringLiteral("SelectedPlaylist: ") +
      (selectedPlaylist_ ? selectedPlaylist_->name.value_or(QString()) : QStringLiteral("null")) +
      QStringLiteral(" (isDownloaded: ") + (isDownloaded ? QStringLiteral("true") : QStringLiteral("false")) +
      QStringLiteral(") | \nDefaultPlaylist: ") +
      (defaultPlaylist ? defaultPlaylist->name.value_or(QString()) : QStringLiteral("no available default")) +
      QStringLiteral("\n    "));
  return isDownloaded || isDefault;
}

// Without a usable soundtrack this stores the default and waits for the next loaded state. If that
// default is named and found in playlists_, the next pass returns early and the cycle ends. With
// no default or no email the soundtrack stays not ready.
void CourseOnboardingScreen::onSettingsLoaded(const std::optional<QString>& playlistName) {
  isPlaylistReady_ = checkIsSelectedPlaylistDownloaded(playlistName.value_or(QString()));
  renderButtons();
  if (isPlaylistReady_) return;
  const std::optional<Playlist> defaultPlaylist = PlaylistCubit::getDefaultPlaylist(playlists_);
  const std::optional<QString> email = _authCubit->profileData().email;
  if (!defaultPlaylist || !email) return;
  app::debugTrace(QStringLiteral("🚨 Setting default playlist \"") + defaultPlaylist->name.value_or(QString()) +
                  QStringLiteral("\" selected by default..."));
  // The holder answers with a loaded state, which runs this check again.
  _courseSettingsBloc->add(CourseSettingsEventSave{*email, givenCourse_.courseType, defaultPlaylist->name});
}

void CourseOnboardingScreen::renderPage() {
  // A widget keeps its existing layout until that is deleted, so the old one must go before a new
  // one can be installed. The child list is a snapshot of direct children, and deleting one does
  // not delete its siblings.
  delete page_->layout();
  for (QWidget* child : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  // These pointers now dangle. grid_ in particular is set again only for some statuses, and
  // renderButtons() and onScroll() test the other two.
  grid_ = nullptr;
  buttons_ = nullptr;
  backdrop_ = nullptr;
  const S& texts = S::ofOrCurrent(this);
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The content scrolls over the picture, which darkens with the offset.
  backdrop_ = new OnboardingBackdrop(Assets::image::courseStressResistanceOnBoarding.provider(), 270, page_);
  scroll_ = course_kit::scrollArea(backdrop_, QStringLiteral("transparent"));
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  // The top margin repeats the 270 given to the backdrop, leaving that stretch free of content
  // while the scroll offset is zero.
  rows->setContentsMargins(28, 270, 28, 24);
  rows->setSpacing(0);
  auto* line = new CourseStateIndicator(givenCourse_, true, content);
  rows->addWidget(line, 0, Qt::AlignLeft);
  rows->addSpacing(8);
  title_ = course_kit::plainLabel(CourseTypeExtension::title(_course.courseType, texts, _course.name),
                                  AppTypography::heading1(), Qt::white, content);
  rows->addWidget(title_);
  rows->addSpacing(8);
  // The status was taken when the screen was set up, so a later course state does not make the
  // grid appear or vanish.
  if (courseStatus_ == api::CourseStatus::inProgress || courseStatus_ == api::CourseStatus::completed) {
    grid_ = new CourseProgressGrid(steps_, content);
    rows->addWidget(grid_);
  }
  rows->addWidget(new BciMarkdown(CourseTypeExtension::onboardingMarkdown(_course.courseType, texts), content));
  rows->addStretch(1);
  scroll_->setWidget(content);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int offset) { onScroll(offset); });
  auto* backdropLayout = new QVBoxLayout(backdrop_);
  backdropLayout->setContentsMargins(0, 0, 0, 0);
  backdropLayout->addWidget(scroll_);
  column->addWidget(backdrop_, 1);
  buttons_ = new CourseOnboardingButtons([this] { onSettings(); }, [this] { onStartCourse(); }, page_);
  column->addWidget(buttons_);
  // A fresh scroll bar has not signalled any change yet, so the shade is set once by hand; the new
  // button bar likewise needs its real input.
  onScroll(scroll_->verticalScrollBar()->value());
  renderButtons();
}

void CourseOnboardingScreen::onScroll(int offset) {
  // The shade grows linearly over the first 150 units: an offset of 75 gives 0.5, and 150 or more
  // gives 1.
  shadowOpacity_ = std::clamp(offset / 150.0, 0.0, 1.0);
  if (backdrop_) backdrop_->setShade(shadowOpacity_);
}

void CourseOnboardingScreen::renderButtons() {
  // There is no button bar before the first render.
  if (!buttons_) return;
  buttons_->update(givenCourse_, device_ && device_->hasDevice(), run_ ? run_->trainingRelaxBaseline : 0,
                   isCourseInBreak_, isPlaylistReady_);
}

QString CourseOnboardingScreen::shownTitle() const { return title_ ? title_->text() : QString(); }

void CourseOnboardingScreen::onStartCourse() {
  if (steps_.empty() || !run_) return;
  // No selection means the first step. The index is clamped to the last one: 7 with five steps
  // becomes 4.
  const std::size_t index = std::min<std::size_t>(std::size_t(selectedStepIndex_.value_or(0)), steps_.size() - 1);
  const StressCourse& step = steps_[index];
  run_->stressCourse = step;
  run_->level = step.level;
  run_->lastBaseline = step.lastBaseline;
  run_->lastTrainingRelaxationAvg = step.lastTrainingRelaxationAvg;
  run_->courseUuid = step.courseUUid;
  run_->trainingUuid = step.trainingUUid;
  // Drops the points of an earlier run, since the run holder is shared and outlives this page's
  // use of it.
  run_->chartPoints.clear();
  // Minutes to milliseconds: 6 becomes 360000.
  run_->trainingDurationMs = step.trainingDuration * 60000;
  // The reload may answer after this screen is gone; the guarded pointer then reads null and
  // nothing opens.
  QPointer<CourseOnboardingScreen> self(this);
  // The result is ignored, so the run opens even if the reload failed. The course and playlist are
  // read when the answer comes, not when the button was pressed.
  auto open = [self](AsyncResult) {
    if (!self) return;
    course_flow::goToExecution(self->_course, self->selectedPlaylist_.value_or(Playlist{}), self->makePlayer_);
  };
  if (courses_)
    courses_->getCourses(open);
  else
    open({});
}

void CourseOnboardingScreen::onSettings() { course_flow::goToSettings(_course, makePlayer_); }
