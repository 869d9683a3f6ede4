/*
 * Edits the calibration settings in local copies and previews the tracks on a player of its own.
 * The copies start from the bloc's state, are overwritten by each state that reaches onState, and
 * go back to the bloc as a save event on Next. A state of kind done then starts the device session
 * and opens the learn screen. The preview is tracked by two flags and two subscriptions, and
 * hiding or destroying the screen releases it.
 */
#include "app/screens/calibration/calibration_settings_screen.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <chrono>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/kit_label.h"
#include "app/component_library/settings_rows.h"
#include "app/component_library/settings_slider.h"
#include "app/component_library/sound_cards.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/calibration_flow.h"
#include "app/screens/calibration/calibration_support.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/audio_player.h"
#include "app/utils/scheduler.h"

using namespace design_literals;

namespace {

// A preview stops by itself once it has played this long.
constexpr std::chrono::milliseconds kPreviewLimit{30'000};

// The index is a position in tracks(). The default branch serves the fifth track, index 4, and
// would also catch an index out of range.
QString trackTitle(int index, const S& texts) {
  switch (index) {
    case 0: return texts.device_calibration_track1();
    case 1: return texts.device_calibration_track2();
    case 2: return texts.device_calibration_track3();
    case 3: return texts.device_calibration_track4();
    default: return texts.device_calibration_track5();
  }
}

}  // namespace

// The position in this list decides a card's title and grid row, so reordering it also changes
// which title goes with which sound.
const std::vector<BciSound>& CalibrationSettingsScreen::tracks() {
  static const std::vector<BciSound> list = {BciSound::tick, BciSound::clock1, BciSound::clock2, BciSound::clock3,
                                             BciSound::clock3Nb};
  return list;
}

CalibrationSettingsScreen::CalibrationSettingsScreen(std::shared_ptr<CalibrationSettingsBloc> settingsBloc,
                                                     QWidget* parent)
    : QWidget(parent), settingsBloc_(settingsBloc ? std::move(settingsBloc) : makeCalibrationSettingsBloc()) {
  const S& texts = S::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* inner =
      calibration::scrollingColumn(this, column, qRound(16_w), qRound(16_h), qRound(16_w), qRound(8_h));
  QWidget* content = inner->parentWidget();
  inner->setSpacing(qRound(12_h));
  inner->addWidget(kitLabel(texts.device_beforeCalibration(), AppTypography::heading1(), Qt::white, content));

  // Step 1: the screen starts with the holder's current (initial) state.
  const CalibrationState& initial = settingsBloc_->state();
  // Copied before any control is built, because makeSlider, the cards and rebuildToggle read these
  // members for their first display.
  _enableAutoCalibration = initial.autoCalibration();
  _calibrationVolume = initial.calibrationVolume();
  _selectedSound = initial.calibrationSound();

  slider_ = makeSlider(content);
  inner->addWidget(slider_);

  auto* cardsBox = new QWidget(content);
  auto* grid = new QGridLayout(cardsBox);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(qRound(8_w));
  for (std::size_t i = 0; i < tracks().size(); ++i) {
    auto* card = new SettingsAudioCard({.title = trackTitle(static_cast<int>(i), texts),
                                        .sound = tracks()[i],
                                        .selectedSound = _selectedSound,
                                        .playingSound = _playingSound,
                                        .onSelected = [this](BciSound s) { selectTrack(s); },
                                        .onPreview = [this](BciSound s) { _handleAudioPreviewClick(s); }},
                                       cardsBox);
    grid->addWidget(card, static_cast<int>(i), 0);
    cards_.push_back(card);
  }
  inner->addWidget(new SettingsCard(texts.device_calibration_chooseTrack(), texts.device_calibration_chooseTrackDesc(),
                                    true, cardsBox, content));
  // The toggle gets a layout of its own, so a rebuilt row lands in the same place in the column,
  // above the stretch.
  toggleSlot_ = new QVBoxLayout;
  toggleSlot_->setContentsMargins(0, 0, 0, 0);
  inner->addLayout(toggleSlot_);
  rebuildToggle();
  inner->addStretch(1);

  footer_ = new BciFooterButton({.onPressed = [this] { next(); },
                                 .text = texts.global_next(),
                                 .onCancelPressed = [this] { back(); },
                                 .cancelText = texts.global_back()},
                                this);
  column->addWidget(footer_);

  // Bound only after the slider, cards and toggle exist, since the two callbacks work on them.
  bind(this, settingsBloc_,
       {.build = [this](const CalibrationState&) { redraw(); },
        .listen = [this](const CalibrationState& state) { onState(state); }});

  _audioPlayer = calibration::makePlayer();
}

void CalibrationSettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The flag is never reset, so a screen that is shown again keeps its local values instead of
  // requesting a load once more.
  if (loadRequested_) return;
  // Once in place (the account is found above the screen): load the stored settings.
  loadRequested_ = true;
  settingsBloc_->add(CalibrationSettingsGet{email()});
}

// The screen may have been hidden first and the player released then; releasePlayer copes with the
// second call.
CalibrationSettingsScreen::~CalibrationSettingsScreen() { releasePlayer(); }

SettingsSlider* CalibrationSettingsScreen::makeSlider(QWidget* parent) {
  const S& texts = S::current();
  return new SettingsSlider({.title = texts.device_calibration_volume(),
                             .description = texts.device_calibration_volumeDesc(),
                             .value = _calibrationVolume,
                             .min = 0,
                             .max = 100,
                             .step = 10,
                             .onChanged = [this](double v) { setVolume(v); }},
                            parent);
}

// Looks upward from this widget, and gives an empty string both without an AuthCubit and for a
// profile without an email.
QString CalibrationSettingsScreen::email() const {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return {};
  return auth->profile().email.value_or(QString());
}

QWidget* CalibrationSettingsScreen::autoCalibrationToggle() const {
  auto* row = qobject_cast<SettingsToggleButton*>(toggle_);
  return row ? row->toggle() : nullptr;
}

void CalibrationSettingsScreen::setVolume(double value) {
  _calibrationVolume = value;
  // The slider counts from 0 to 100 and the player gets a fraction, so 70 becomes 0.7. With the
  // player released only the member changes, and the next preview picks it up when it starts.
  if (_audioPlayer && !playerReleased_) _audioPlayer->setVolume(value / 100);
}

void CalibrationSettingsScreen::selectTrack(BciSound track) {
  _selectedSound = track;
  redraw();
}

// The new row is built from the member, so the member has to be set first.
void CalibrationSettingsScreen::setAutoCalibration(bool value) {
  _enableAutoCalibration = value;
  rebuildToggle();
}

void CalibrationSettingsScreen::back() {
  // A press during loading is dropped, not remembered for later.
  if (settingsBloc_->state().kind() == CalibrationState::Kind::loading) return;
  appRouter.goBack();
}

void CalibrationSettingsScreen::next() {
  if (settingsBloc_->state().kind() == CalibrationState::Kind::loading) return;
  // This only hands the values to the bloc. Moving on happens in onState, once the bloc reports
  // done.
  settingsBloc_->add(CalibrationSettingsSave{email(), _enableAutoCalibration, _selectedSound, _calibrationVolume});
}

void CalibrationSettingsScreen::_handleAudioPreviewClick(BciSound track) {
  // Both parts are needed: _playingSound stays set when a track ends by itself, and a click on
  // that card must then play it again instead of stopping it.
  if (previewPlaying_ && _playingSound == track) return _stopAudio();
  _playCalibrationSettingsAudio(track);
}

void CalibrationSettingsScreen::_playCalibrationSettingsAudio(BciSound track) {
  _playingSound = track;
  redraw();
  // releasePlayer keeps the pointer, so after a release the same player object is used again.
  // Clearing playerReleased_ lets setVolume and _stopAudio reach it once more.
  if (!_audioPlayer) _audioPlayer = calibration::makePlayer();
  playerReleased_ = false;
  AudioPlayer& player = *_audioPlayer;
  calibration::guarded(QStringLiteral("_playCalibrationSettingsAudio"), [&] {
    // Set on each start, because volume changes made while the player was released did not reach
    // it.
    player.setVolume(_calibrationVolume / 100);
    player.setSource(BciSoundExtension::getAudioSource(track));
    player.seek(std::chrono::milliseconds(0));
    player.play();
  });
  previewPlaying_ = true;
  previewEnd_ = player.onComplete([this] { previewPlaying_ = false; });
  // The flag is checked when the time is up, so a preview that has already ended is left alone.
  previewLimit_ = appScheduler().callAfter(kPreviewLimit, [this] {
    if (previewPlaying_) _stopAudio();
  });
}

void CalibrationSettingsScreen::_stopAudio() {
  // Cancelled first, so the limit of this preview cannot cut short one that is started later.
  previewLimit_.cancel();
  previewPlaying_ = false;
  if (_audioPlayer && !playerReleased_)
    calibration::guarded(QStringLiteral("_stopAudio"), [&] { _audioPlayer->stop(); });
  // For a screen that has been hidden, hideEvent does the clearing and redrawing.
  if (!isVisible()) return;
  _playingSound.reset();
  redraw();
}

// May be called repeatedly: the subscriptions are cancelled each time, but the player is stopped
// and released once per use. The flag is set before the guarded step, so a failure in there does
// not lead to a second attempt.
void CalibrationSettingsScreen::releasePlayer() {
  previewLimit_.cancel();
  previewEnd_.cancel();
  previewPlaying_ = false;
  if (!_audioPlayer || playerReleased_) return;
  playerReleased_ = true;
  calibration::guarded(QStringLiteral("release"), [&] {
    _audioPlayer->stop();
    _audioPlayer->release();
  });
}

void CalibrationSettingsScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Cleared before the redraw at the end, so no card still shows a playing track when the screen
  // comes back. The selected track is kept.
  _playingSound.reset();
  releasePlayer();
  redraw();
}

// The cards take new values in place, unlike the slider and the toggle, which are replaced by new
// widgets.
void CalibrationSettingsScreen::redraw() {
  for (auto* card : cards_) card->setSelection(_selectedSound, _playingSound);
}

void CalibrationSettingsScreen::rebuildToggle() {
  const S& texts = S::current();
  // Deferred because this can run inside the old row's own callback, through setAutoCalibration.
  // Deleting the row at once would destroy an object that is still executing.
  if (toggle_) toggle_->deleteLater();
  toggle_ = new SettingsToggleButton(
      texts.device_autoCalibration(), texts.device_autoCalibrationDesc(),
      [this](bool value) { setAutoCalibration(value); }, _enableAutoCalibration, this);
  toggleSlot_->addWidget(toggle_);
}

void CalibrationSettingsScreen::onState(const CalibrationState& state) {
  // Compared before the copies are overwritten; afterwards the difference would be lost. With 70
  // on the slider and 50 in the state, the slider is rebuilt, while equal values leave it
  // untouched.
  const bool volumeChanged = state.calibrationVolume() != _calibrationVolume;
  const bool autoChanged = state.autoCalibration() != _enableAutoCalibration;
  _enableAutoCalibration = state.autoCalibration();
  _calibrationVolume = state.calibrationVolume();
  _selectedSound = state.calibrationSound();
  if (volumeChanged) {
    // The slider shows the stored volume: a new one takes the old one's place.
    auto* layout = slider_->parentWidget()->layout();
    auto* fresh = makeSlider(slider_->parentWidget());
    // replaceWidget returns the old layout item, which then belongs to the caller, hence the
    // delete. The old slider itself is not deleted by it and is disposed of separately below.
    delete layout->replaceWidget(slider_, fresh);
    slider_->deleteLater();
    slider_ = fresh;
  }
  if (autoChanged) rebuildToggle();
  if (state.kind() != CalibrationState::Kind::done) return;
  // Without a device session the start is skipped, but the learn screen still opens.
  if (auto device = calibration::deviceBloc(this)) {
    device->selectedDeviceIndex = -1;
    device->startSessionAndNFB({});
  }
  calibration_flow::goToLearn(settingsBloc_, attemptCounter_);
}
