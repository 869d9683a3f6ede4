/*
 * Runs the waiting and counting phases of a guided rest and draws them, together with the depth
 * pills. Device readings reach onDeviceState, which starts the music and the timer once; after
 * that the timer's ticks move the remaining and rested seconds. The constructor builds the widgets
 * and the audio controller, while the device session and settings are picked up later in
 * initState, so the helpers that read them allow for their absence. Readings, ticks and depth taps
 * end in render, which copies the whole state into the widgets. Both ways out, finish and
 * onFooterPressed, shut down the audio before they hand over to the router.
 */
#include "app/screens/trackings/rest/rest_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/curves.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/generated/l10n.h"
#include "app/gui/asset_gen_image.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/trackings/rest/result_rest_screen.h"
#include "app/screens/trackings/utils/tracking_sounds.h"
#include "app/screens/trackings/utils/volume_slots.h"
#include "app/screens/trackings/widgets/circle_rest_animation_widget.h"
#include "app/theme/design_units.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/scheduler.h"

using namespace design_literals;
using namespace std::chrono_literals;

namespace {

// The colour goes into a style sheet, so both a name such as "white" and an rgba(...) term work.
QLabel* centredLabel(int pixelSize, const QString& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet(
      QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(color).arg(pixelSize));
  return label;
}

}  // namespace

namespace {

constexpr std::chrono::milliseconds kToggleAnimation{300};
constexpr int kTitleGap = 6;

// The depth pill's face: fully rounded, in the colour its owner gives at each frame.
class RestToggleFace final : public QWidget {
 public:
  // The colour is asked for at every paint instead of being stored, so an animation step only has
  // to call update() on the face.
  explicit RestToggleFace(std::function<QColor()> color) : color_(std::move(color)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_());
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }

 private:
  std::function<QColor()> color_;
};

}  // namespace

QColor restModeColor(RestMode mode) {
  switch (mode) {
    case RestMode::surface: return QColor::fromRgba(0xFFFB6D30);
    case RestMode::normal: return QColor::fromRgba(0xFFFFE27B);
    case RestMode::deep: return QColor::fromRgba(0xFF8AFF96);
  }
  // Reached only when the value is none of the three cases above.
  return Qt::white;
}

double restModeMiddleStop(RestMode mode) {
  switch (mode) {
    case RestMode::surface: return 0.9;
    case RestMode::normal: return 0.5;
    case RestMode::deep: return 0.1;
  }
  return 0.5;
}

// For example, 45 rested seconds of 120 give 37.5, which rounds to 38. The early return also
// avoids a division by zero.
int restedPercent(double restedSeconds, qint64 restTime) {
  if (restTime <= 0) return 0;
  return static_cast<int>(std::round(restedSeconds / double(restTime) * 100));
}

// The animation starts at its end value, 1 for the selected depth and 0 otherwise, so a new pill
// appears at its final size. The closing render() applies that value and must stay after face_,
// title_ and row_ are created, because it uses all three.
RestToggleWidget::RestToggleWidget(RestMode mode, RestMode selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      mode_(mode),
      selected_(selected),
      selection_(mode == selected ? 1 : 0, kToggleAnimation, curves::ease, [this] { render(); }) {
  face_ = new RestToggleFace([this] { return faceColor(); });
  face_->setFixedHeight(44);
  row_ = new QHBoxLayout(face_);
  row_->setContentsMargins(14, 0, 14, 0);
  row_->setSpacing(0);
  row_->addWidget(SvgGenImage("assets/svg/lightning.svg").svg(restModeColor(mode), 20, 20, face_));
  title_ = new QLabel(RestModeExtension::title(mode, popUpTexts(this)), face_);
  title_->setStyleSheet(QStringLiteral("color: black; font-size: 15px; background: transparent;"));
  row_->addWidget(title_);
  auto* tap = new BciScaleTap(face_, std::move(onTap), 0.97, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tap);
  render();
}

// The selection itself changes at once and only the look follows gradually, so isSelected() and
// titleText() already give the new state while the pill is still moving.
void RestToggleWidget::setSelected(RestMode selected) {
  selected_ = selected;
  selection_.animateTo(isSelected() ? 1 : 0);
}

QString RestToggleWidget::titleText() const { return isSelected() ? title_->text() : QString(); }

// Blends each channel on its own from dark grey to white. Halfway, a channel is 48 + (255 - 48) *
// 0.5 = 151.5 on the 0 to 255 scale.
QColor RestToggleWidget::faceColor() const {
  const double t = selection_.value();
  const QColor from(0xFF303030), to(Qt::white);
  return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                          float(from.greenF() + (to.greenF() - from.greenF()) * t),
                          float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

void RestToggleWidget::render() {
  // The title opens from nothing to its whole width (and its gap after the icon) as the
  // pill grows, and closes the same way.
  const double t = selection_.value();
  // The size hint gives the title's full width even while the maximum width below squeezes it.
  // With a title 40 pixels wide, the face is 14 + 20 + 14 = 48 wide when closed, 48 + 23 = 71
  // halfway and 48 + 46 = 94 when open.
  const int titleWidth = title_->sizeHint().width();
  title_->setVisible(t > 0);
  title_->setMaximumWidth(int(std::lround(titleWidth * t)));
  row_->setSpacing(int(std::lround(kTitleGap * t)));
  const QMargins margins = row_->contentsMargins();
  const int iconWidth = 20;
  face_->setFixedWidth(margins.left() + iconWidth + margins.right() + int(std::lround((kTitleGap + titleWidth) * t)));
  face_->update();
  updateGeometry();
}

RestScreen::RestScreen(qint64 restTime, RestScreenDependencies dependencies, QWidget* parent)
    : QWidget(parent), restTime_(restTime), dependencies_(std::move(dependencies)), _remainingTime(restTime) {
  setObjectName(QStringLiteral("restScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#restScreen { background: black; }"));
  const S& texts = popUpTexts(this);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(int(20_w), 24, int(20_w), 0);
  column_->setSpacing(0);
  title_ = centredLabel(int(24_sp), QStringLiteral("white"), this);
  column_->addWidget(title_);
  column_->addSpacing(24);
  animation_ = new CircleRestAnimationWidget(0, this);
  column_->addWidget(animation_, 0, Qt::AlignHCenter);
  column_->addSpacing(24);
  caption_ = centredLabel(int(14_sp), QStringLiteral("rgba(255,255,255,153)"), this);
  column_->addWidget(caption_);
  column_->addSpacing(8);
  time_ = centredLabel(int(40_sp), QStringLiteral("white"), this);
  column_->addWidget(time_);
  column_->addSpacing(16);
  gauge_ = new GradientSliderWidget(
      {.middleStop = restModeMiddleStop(_selectedMode), .marker = RestModeExtension::getRestThreshold(_selectedMode)},
      this);
  column_->addWidget(gauge_, 0, Qt::AlignHCenter);
  column_->addSpacing(16);
  auto* quality = centredLabel(int(13_sp), QStringLiteral("rgba(255,255,255,153)"), this);
  quality->setText(texts.tracking_qualityRest());
  column_->addWidget(quality);
  column_->addSpacing(16);
  auto* toggles = new QHBoxLayout;
  toggles->setSpacing(8);
  toggles->addStretch(1);
  const RestMode modes[] = {RestMode::surface, RestMode::normal, RestMode::deep};
  for (int i = 0; i < 3; ++i) {
    toggles_[i] = new RestToggleWidget(
        modes[i], _selectedMode, [this, mode = modes[i]] { selectMode(mode); }, this);
    toggles->addWidget(toggles_[i]);
  }
  toggles->addStretch(1);
  column_->addLayout(toggles);
  column_->addStretch(1);
  // The player comes from the injected factory, so a caller can supply its own. The controller
  // exists from here on, before any reading can start the music.
  _volumeControllerRest = std::make_unique<VolumeController>(dependencies_.makePlayer());
  render();
}

// The timer's callback holds a bare this, so it must not outlive the screen.
RestScreen::~RestScreen() { _timer.cancel(); }

// The providers are looked up from the widget's place in the tree, which may not be settled in the
// constructor. Each show or change of parent tries again until both required ones are found, and
// initialised_ then keeps the set-up from running twice.
bool RestScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (!initialised_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
      maybeReadProvided<DeviceScreenBloc>(this) && maybeReadProvided<TrackingSettingsCubit>(this))
    initState();
  return handled;
}

void RestScreen::initState() {
  initialised_ = true;
  _deviceBloc = readProvided<DeviceScreenBloc>(this);
  _trackingSettings = readProvided<TrackingSettingsCubit>(this);
  // The playlists are optional. Without them, or without one named like the setting, restSound_
  // stays empty and the rest runs silently. If several share the name, the last one wins.
  if (auto playlists = maybeReadProvided<PlaylistCubit>(this)) {
    const QString wanted = _trackingSettings->state().restSound;
    for (const Playlist& playlist : playlists->getFilterPlaylist(QuickTrainingType::rest))
      if (playlist.name == wanted) restSound_ = playlist;
  }
  // The median moves with the productivity samples and the fatigue watch's steps.
  bindReadings(this, _deviceBloc,
               {.shows =
                    [] {
                      return ReadingSet{Reading::productivity, Reading::fatigueWatch};
                    },
                .build =
                    [this](const DeviceScreenStatePtr&, const ReadingSet&) {
                      // The start check runs before the drawing, so the reading that starts the
                      // rest also switches the title, caption and footer.
                      onDeviceState();
                      render();
                    }});
}

double RestScreen::threshold() const { return RestModeExtension::getRestThreshold(_selectedMode); }

// The 0 given without a device session would look like very deep rest, so the start and the
// counting check medianMeasured() first.
double RestScreen::median() const { return _deviceBloc ? _deviceBloc->concentrationMedian() : 0; }

bool RestScreen::medianMeasured() const { return _deviceBloc && _deviceBloc->isConcentrationMedianMeasured(); }

void RestScreen::onDeviceState() {
  // The start needs a median strictly below the threshold, whereas tick also counts a second spent
  // exactly on it. The negated comparison keeps a NaN median from starting the rest.
  if (_isRestStarted || !medianMeasured() || !(median() < threshold())) return;
  _isRestStarted = true;
  playRestSound();
  startTimer();
}

void RestScreen::startTimer() {
  _timer = appScheduler().callEvery(1s, [this] { tick(); });
}

// The end is checked before the subtraction, so 00:00 stays on display until the following tick
// calls finish. At most one rested second is added per second taken off, which keeps the rested
// share within 100 percent.
void RestScreen::tick() {
  if (_remainingTime < 1) return finish();
  adjustVolume();
  _remainingTime -= 1;
  if (medianMeasured() && median() <= threshold()) _restedSeconds += 1;
  render();
}

// The user's rest volume is the ceiling, reached at a median of 0. With a threshold of 40, a
// median of 10 and a volume setting of 80, the target is 30 / 40 * 0.8 = 0.6. At or above the
// threshold the sound is lowered a step per tick instead.
void RestScreen::adjustVolume() {
  if (!_trackingSettings) return;
  const double max = _trackingSettings->state().volumeRest / 100;
  const double v = median(), thr = threshold();
  if (v >= thr) return _volumeControllerRest->reduceVolumeSlowlyOnce();
  _volumeControllerRest->changeVolumeSlowly(std::clamp((thr - v) / thr * max, 0.0, max));
}

// Only the playlist's first track is used, and it is looped to last the whole rest.
void RestScreen::playRestSound() {
  if (_isAudioPlaying || !restSound_ || restSound_->playlistTracks.empty()) return;
  _volumeControllerRest->changeVolume(_trackingSettings->state().volumeRest / 100);
  const Track track = restSound_->playlistTracks.front().track;
  // Fetching a track can finish after the screen is gone, so the callbacks hold a guarded pointer
  // and test it before use.
  QPointer<RestScreen> self(this);
  auto play = [self](const AudioSource& source) {
    if (!self || !self->_isAudioPlaying) return;
    self->_volumeControllerRest->playAudio(source, [self] {
      if (self && self->_volumeControllerRest->audioPlayer())
        self->_volumeControllerRest->audioPlayer()->setLooping(true);
    });
  };
  // Must be set before play runs, which does nothing while the flag is false. stopAudio clears it,
  // so a track that arrives after the end is dropped.
  _isAudioPlaying = true;
  if (track.assetPath) return play(AudioAssetSource{*track.assetPath});
  if (!dependencies_.fileCache) return;
  handleUrlTrack(*dependencies_.fileCache, track, *restSound_, [play](std::expected<QString, QString> path) {
    if (path) play(AudioFileSource{*path});
  });
}

void RestScreen::stopAudio() {
  _isAudioPlaying = false;
  _volumeControllerRest->decreaseVolumeGradually();
}

void RestScreen::finish() {
  // Cancelled first, so that no further tick adjusts the volume of a disposed player.
  _timer.cancel();
  stopAudio();
  _volumeControllerRest->disposeAudio();
  appRouter.replaceRoute(new ResultRestScreen(restedPercent(_restedSeconds, restTime_)));
}

// Once the rest has started, stopping early still leads to the result, with the share measured
// against the full planned time. Before the start there is nothing to report and the screen just
// goes back.
void RestScreen::onFooterPressed() {
  if (_isRestStarted) return finish();
  stopAudio();
  _volumeControllerRest->disposeAudio();
  appRouter.goBack();
}

// Seconds already counted stay as they are; the new threshold applies from the next reading or
// tick.
void RestScreen::selectMode(RestMode mode) {
  _selectedMode = mode;
  render();
}

// For example, 30 rested seconds of 120 give 25. It drops back to 0 once the remaining time
// reaches 0.
double RestScreen::_calculateProgress() const {
  if (_remainingTime == 0 || restTime_ <= 0) return 0;
  return _restedSeconds / double(restTime_) * 100;
}

QString RestScreen::titleText() const { return title_->text(); }

QString RestScreen::timeText() const { return time_->text(); }

void RestScreen::render() {
  const S& texts = popUpTexts(this);
  title_->setText(_isRestStarted ? texts.tracking_restMode() : texts.tracking_await());
  caption_->setText(_isRestStarted ? texts.tracking_leftRest() : texts.tracking_startRest());
  time_->setText(app::DurationExtensions::toMMSS(std::chrono::seconds(std::max<qint64>(_remainingTime, 0))));
  animation_->setProgress(_calculateProgress());
  gauge_->setFields({.middleStop = restModeMiddleStop(_selectedMode),
                     .value = median(),
                     .marker = RestModeExtension::getRestThreshold(_selectedMode)});
  for (auto* toggle : toggles_) toggle->setSelected(_selectedMode);
  // The footer's text and style are fixed when it is built, so it is replaced when the rest starts
  // and otherwise kept. The first call, from the constructor, creates it after the stretch, which
  // places it at the bottom.
  if (!footer_ || footerStarted_ != _isRestStarted) {
    delete footer_;
    footerStarted_ = _isRestStarted;
    footer_ = new BciFooterButton({.onPressed = [this] { onFooterPressed(); },
                                   .text = _isRestStarted ? texts.tracking_interrupt() : texts.global_back(),
                                   .isLight = !_isRestStarted},
                                  this);
    column_->addWidget(footer_);
  }
}
