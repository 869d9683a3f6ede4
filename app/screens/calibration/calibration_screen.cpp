/*
 * Runs one calibration from the first show to its result. initState() binds to the device bloc and
 * starts the measurement, after which two independent paths drive the screen: the timer's tick()
 * advances the ring, while react() receives the bloc's result and ends the calibration. Both meet
 * in redraw(), which derives the whole display from _step, _isFinished and the bloc's failure
 * flag. A success leaves through onNext(); a failure leaves through onCancel(), called by a button
 * or by the automatic restart. The settings and the attempt counter are shared with the waiting
 * screen, so they outlive this one.
 */
#include "app/screens/calibration/calibration_screen.h"

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/constants/sounds.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/calibration_flow.h"
#include "app/screens/calibration/calibration_ring.h"
#include "app/screens/calibration/calibration_support.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/audio_player.h"
#include "app/utils/scheduler.h"

using namespace design_literals;
using namespace std::chrono_literals;

namespace {

// Automatic restarts happen while the attempt counter is at most this.
constexpr int kMaxAutomaticAttempt = 5;

// Filters only the listener; the build callback bound in initState() has no such filter.
bool isListenedState(const DeviceScreenState* s) {
  return stateAs<CalibrationFinished>(s) || stateAs<ErrorDeviceConnectionState>(s) || stateAs<BaselinesReceived>(s);
}

// A square box that keeps the ring at the screen width less 35 units.
class RingBox : public QWidget {
 public:
  explicit RingBox(QWidget* parent) : QWidget(parent) {}
  QSize sizeHint() const override {
    const int side = qRound(DesignUnits::screenSize().width() - 35_w);
    return {side, side};
  }
};

}  // namespace

CalibrationScreen::CalibrationScreen(std::shared_ptr<CalibrationSettingsBloc> settingsBloc,
                                     std::shared_ptr<AttemptCounterCubit> attemptCounter, QWidget* parent)
    : QWidget(parent), _calSettingsBloc(std::move(settingsBloc)), _attemptCounterBloc(std::move(attemptCounter)) {
  const S& texts = S::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(16_w), qRound(16_h), qRound(16_w), 0);
  title_ = kitLabel(texts.device_baselineMeasures(), AppTypography::heading1(), Qt::white, this);
  column->addWidget(title_);
  column->addSpacing(qRound(16_h));

  // The box has no layout, so its children are placed by hand. The inner box covers the middle
  // 60%: with a side of 300 it starts at 60 and is 180 wide. It is created after the ring and
  // therefore lies above it.
  auto* box = new RingBox(this);
  const int side = box->sizeHint().width();
  box->setFixedSize(side, side);
  ring_ = new CalibrationRing(box);
  ring_->setGeometry(0, 0, side, side);
  auto* insideBox = new QWidget(box);
  insideBox->setGeometry(qRound(side * 0.2), qRound(side * 0.2), qRound(side * 0.6), qRound(side * 0.6));
  // Page 0 is the measuring view and page 1 the result text; redraw() selects them by index, so
  // the order must stay.
  inside_ = new QStackedLayout(insideBox);
  auto* measuring = new QWidget(insideBox);
  auto* measuringColumn = new QVBoxLayout(measuring);
  measuringColumn->addStretch(1);
  measuringColumn->addWidget(Assets::image::closedEyes.image(side * 0.25), 0, Qt::AlignCenter);
  auto* close = kitLabel(texts.device_closeAyes(), AppTypography::body(), Qt::white, measuring);
  close->setAlignment(Qt::AlignCenter);
  measuringColumn->addWidget(close);
  measuringColumn->addStretch(1);
  inside_->addWidget(measuring);
  ringText_ = kitLabel(QString(), AppTypography::heading2().withSize(18_sp).withWeight(700), Qt::white, insideBox);
  ringText_->setAlignment(Qt::AlignCenter);
  inside_->addWidget(ringText_);
  column->addWidget(box, 0, Qt::AlignHCenter);

  result_ = new QWidget(this);
  auto* resultColumn = new QVBoxLayout(result_);
  resultColumn->setContentsMargins(0, qRound(16_h), 0, 0);
  resultTitle_ = kitLabel(QString(), AppTypography::heading2(), Qt::white, result_);
  resultDescription_ = kitLabel(QString(), AppTypography::body(), QColor(255, 255, 255, 153), result_);
  resultTitle_->setAlignment(Qt::AlignCenter);
  resultDescription_->setAlignment(Qt::AlignCenter);
  resultColumn->addWidget(resultTitle_);
  resultColumn->addWidget(resultDescription_);
  column->addWidget(result_);
  column->addStretch(1);
  footerSlot_ = new QVBoxLayout;
  footerSlot_->setContentsMargins(qRound(-16_w), 0, qRound(-16_w), 0);
  column->addLayout(footerSlot_);
  // This first redraw also creates the footer. No device bloc is held yet, so isFailed() is false
  // and the footer has only Cancel.
  redraw();
}

CalibrationScreen::~CalibrationScreen() {
  startCalibrationTimer.cancel();
  autoRestart_.cancel();
  // The completion player is made in initState(), so it is null if the screen was never shown. The
  // guard keeps a failing release from leaving the destructor.
  if (_playerCalibrationCompleted)
    calibration::guarded(QStringLiteral("dispose"), [&] { _playerCalibrationCompleted->release(); });
}

void CalibrationScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A later show must not bind again or start a second calibration.
  if (started_) return;
  started_ = true;
  initState();
}

void CalibrationScreen::initState() {
  _deviceBloc = calibration::deviceBloc(this);
  _quickTrainingCubit = maybeReadProvided<QuickTrainingCubit>(this);
  _playerCalibrationCompleted = calibration::makePlayer();
  if (_deviceBloc) {
    // Binding comes before the start, so a result that arrives at once still finds its listener.
    bind(this, _deviceBloc,
         {.build = [this](const DeviceScreenStatePtr&) { redraw(); },
          .listen = [this](const DeviceScreenStatePtr& state) { react(state); },
          .listenWhen = [](const DeviceScreenStatePtr&,
                           const DeviceScreenStatePtr& s) { return isListenedState(s.get()); }});
  }
  onStartCalibration();
}

bool CalibrationScreen::isFailed() const { return _deviceBloc && _deviceBloc->isCalibrationFailed(); }

void CalibrationScreen::onStartCalibration() {
  if (!_deviceBloc) return;
  bool started = false;
  // Both a failed call and a refusal end here: no sound is played, no timer runs and the ring
  // stays at step 0.
  if (!calibration::guarded(QStringLiteral("onStartCalibration"),
                            [&] { started = _deviceBloc->startQuickCalibration(); }) ||
      !started)
    return;
  const CalibrationState& settings = _calSettingsBloc->state();
  if (auto player = _deviceBloc->sessionAudioPlayer()) {
    // The result of this guard is ignored on purpose: the timer below starts whether or not the
    // sound does.
    calibration::guarded(QStringLiteral("onStartCalibration"), [&] {
      player->setVolume(settings.calibrationVolume() / 100);
      player->setSource(BciSoundExtension::getAudioSource(settings.calibrationSound()));
      player->play();
    });
  }
  startCalibrationTimer = appScheduler().callEvery(kStepPeriod, [this] { tick(); });
}

void CalibrationScreen::tick() {
  ++_step;
  redraw();
  // A full ring does not finish the calibration; only the bloc's result sets _isFinished. After a
  // failure the next tick stops the timer and jumps to the end: noticed at step 40, the step
  // becomes 85, so the whole ring turns red and not just its first 40 segments.
  if (_step >= kSteps || isFailed()) {
    startCalibrationTimer.cancel();
    if (auto player = _deviceBloc ? _deviceBloc->sessionAudioPlayer() : nullptr)
      calibration::guarded(QStringLiteral("tick"), [&] { player->pause(); });
    _step = kSteps;
    redraw();
  }
}

void CalibrationScreen::react(const DeviceScreenStatePtr& state) {
  const DeviceScreenState* s = state.get();
  if (stateAs<CalibrationFinished>(s)) return onCalibrationFinished();
  if (stateAs<ErrorDeviceConnectionState>(s)) return showDeviceConnectionErrorPopUp(this);
}

// Finishes the display first, then settles the attempt counter, and leaves the screen last. The
// local copies of the bloc and the counter keep both alive for the delayed check, while the screen
// itself is held only by a weak pointer.
void CalibrationScreen::onCalibrationFinished() {
  const QPointer<CalibrationScreen> self(this);
  const std::shared_ptr<DeviceScreenBloc> bloc = _deviceBloc;
  const bool success = bloc->failReason() == FailReason::None;
  if (success) {
    _onCompletedCalSound();
    if (_quickTrainingCubit) {
      std::optional<QString> sessionId;
      if (const Session* session = bloc->session())
        calibration::guarded(QStringLiteral("onCalibrationFinished"), [&] { sessionId = session->uuid(); });
      // Without a session the quick trainings refuse the value ("Session ID is null"):
      // logged, and the calibration still ends.
      calibration::guarded(QStringLiteral("onQuickCalibrationCompleted"), [&] {
        _quickTrainingCubit->onQuickCalibrationCompleted(sessionId, bloc->individualNormalizedPower());
      });
    }
  }
  _isFinished = true;
  redraw();
  if (auto player = bloc->sessionAudioPlayer()) calibration::guarded(QStringLiteral("stop"), [&] { player->stop(); });
  if (_calSettingsBloc->state().autoCalibration()) {
    const std::shared_ptr<AttemptCounterCubit> counter = _attemptCounterBloc;
    // Read when the check runs, not when it was scheduled.
    auto check = [self, bloc, counter] {
      // Reads the failure state afresh, so a calibration that no longer counts as failed resets
      // the counter instead of restarting.
      if (!bloc->isCalibrationFailed()) return counter->reset();
      // A counter of 5 still restarts and becomes 6; the next failure finds 6 and leaves the
      // choice to the footer's buttons.
      if (counter->state() > kMaxAutomaticAttempt || !self) return;
      // Counted before onCancel(), which replaces this route; the counter travels on to the next
      // waiting screen, so the limit holds across restarts.
      counter->increment();
      self->onCancel(true);
    };
    if (success) {
      // The main screen replaces this one before the check is due: the reset runs now.
      check();
    } else {
      // Kept in a member so that Cancel or the destructor can stop a restart that is still
      // pending.
      autoRestart_ = appScheduler().callAfter(2s, check);
    }
  }
  // Must stay the last step, because it leads to the main screen replacing this one.
  if (success) onNext();
}

// Uses a player of its own at full volume, so stopping the session's player right afterwards does
// not cut the signal off, and the chosen calibration volume does not affect it.
void CalibrationScreen::_onCompletedCalSound() {
  if (!_playerCalibrationCompleted) return;
  calibration::guarded(QStringLiteral("_onCompletedCalSound"), [&] {
    _playerCalibrationCompleted->setVolume(1.0);
    _playerCalibrationCompleted->setSource(Images::audioSignal);
    _playerCalibrationCompleted->play();
  });
}

void CalibrationScreen::onNext() {
  // Set before any navigation, so the flag is already in place when the main screen opens.
  if (_deviceBloc) _deviceBloc->showIafWelcome = true;
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return calibration::restartWithMainScreen();
  // Copies the current onboarding and changes this one field, so the other values are sent back as
  // they were.
  const Onboarding onboarding = auth->onboarding().copyWith({.learnCalibration = true});
  // A failure to store the change is ignored: the navigation still happens.
  auth->updateSettings(onboarding.toJson(), [](std::optional<ProfileData>) { calibration::restartWithMainScreen(); });
}

// Cancel stops both timers before abandoning the calibration. A retry clears the device selection
// and starts the session anew before the waiting screen takes this route's place, since that
// screen polls the bloc for readiness.
void CalibrationScreen::onCancel(bool retry) {
  if (!retry) {
    startCalibrationTimer.cancel();
    autoRestart_.cancel();
    return calibration::abandonCalibration(this);
  }
  if (_deviceBloc) {
    _deviceBloc->selectedDeviceIndex = -1;
    _deviceBloc->startSessionAndNFB({});
  }
  calibration_flow::replaceWithLearn(_calSettingsBloc, _attemptCounterBloc);
}

// Only TooManyArtifacts has a text of its own; any other reason gets the peak text, so call this
// only for a failed calibration.
QString CalibrationScreen::_getFailReasonString(FailReason reason) {
  const S& texts = S::current();
  return reason == FailReason::TooManyArtifacts ? texts.device_failedCalibrationDesc_too_many_artifacts()
                                                : texts.device_failedCalibrationDesc_peak_is_a_border();
}

// redraw() fills the ring label from the start, even while its page is hidden. The three getters
// therefore return an empty string until the calibration has finished.
QString CalibrationScreen::ringText() const { return _isFinished ? ringText_->text() : QString(); }
QString CalibrationScreen::resultTitle() const { return _isFinished ? resultTitle_->text() : QString(); }
QString CalibrationScreen::resultDescription() const { return _isFinished ? resultDescription_->text() : QString(); }

// Can be called at any time and repeatedly, as it sets everything from the current state. The
// constructor, the ticks, the bloc's states and the result all use it.
void CalibrationScreen::redraw() {
  const S& texts = S::current();
  const bool failed = isFailed();
  ring_->setProgress(_step, failed);
  inside_->setCurrentIndex(_isFinished ? 1 : 0);
  ringText_->setText(failed ? texts.device_tryAgain() : texts.global_ok());
  result_->setVisible(_isFinished);
  if (_isFinished) {
    resultTitle_->setText(failed ? texts.global_failed() : texts.global_good().toUpper());
    resultDescription_->setText(failed && _deviceBloc ? _getFailReasonString(_deviceBloc->failReason())
                                                      : texts.device_goodCalibrationDesc());
  }
  // footerFailed_ starts at -1, which equals neither 0 nor 1, so the first call always builds a
  // footer. Later calls rebuild it only when the failure flag changes; replacing it on every tick
  // would take the button away under a press. Anything that must refresh each time belongs above
  // this line.
  if (footerFailed_ == static_cast<int>(failed)) return;
  footerFailed_ = static_cast<int>(failed);
  if (footer_) {
    // The old footer may hold the press that led here: it leaves the page now and goes
    // later.
    footer_->hide();
    footerSlot_->removeWidget(footer_);
    footer_->deleteLater();
  }
  if (failed) {
    footer_ = new BciFooterButton({.onPressed = [this] { onCancel(true); },
                                   .text = texts.device_tryAgain(),
                                   .onCancelPressed = [this] { onCancel(false); },
                                   .cancelText = texts.button_cancel(),
                                   .isLight = true},
                                  this);
  } else {
    footer_ = new BciFooterButton({.onPressed = [this] { onCancel(false); }, .text = texts.button_cancel()}, this);
  }
  footerSlot_->addWidget(footer_);
}
