#pragma once

// "Before calibration": the volume of the calibration sound, the track played during the
// calibration (each can be previewed for up to 30 s on the screen's own player) and the
// automatic restart. Next stores the settings for the signed-in user, starts the device
// session's measurement and opens the calibration learn screen with this screen's two
// holders; the screen stays below it. Back and Next do nothing while the settings are
// being stored. Leaving the screen's visibility stops and releases the preview.
// UI thread only.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/calibration/calibration_settings_bloc.h"
#include "app/core/subscription.h"

class AudioPlayer;
class BciFooterButton;
class SettingsAudioCard;
class SettingsSlider;
class QVBoxLayout;

class CalibrationSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  // The holders are made with the screen unless given (tests hand in their own).
  explicit CalibrationSettingsScreen(std::shared_ptr<CalibrationSettingsBloc> settingsBloc = nullptr,
                                     QWidget* parent = nullptr);
  ~CalibrationSettingsScreen() override;

  // The five tracks, in the order of the cards.
  static const std::vector<BciSound>& tracks();

  const std::shared_ptr<CalibrationSettingsBloc>& settingsBloc() const { return settingsBloc_; }
  const std::shared_ptr<AttemptCounterCubit>& attemptCounter() const { return attemptCounter_; }

  bool enableAutoCalibration() const { return _enableAutoCalibration; }
  double calibrationVolume() const { return _calibrationVolume; }
  BciSound selectedSound() const { return _selectedSound; }
  std::optional<BciSound> playingSound() const { return _playingSound; }
  const std::shared_ptr<AudioPlayer>& previewPlayer() const { return _audioPlayer; }

  // The user's actions.
  void setVolume(double value);
  void selectTrack(BciSound track);
  void setAutoCalibration(bool value);
  void _handleAudioPreviewClick(BciSound track);
  void back();
  void next();

  SettingsSlider* volumeSlider() const { return slider_; }
  const std::vector<SettingsAudioCard*>& trackCards() const { return cards_; }
  QWidget* autoCalibrationToggle() const;
  BciFooterButton* footer() const { return footer_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _playCalibrationSettingsAudio(BciSound track);
  void _stopAudio();
  void releasePlayer();
  void redraw();
  void rebuildToggle();
  // The volume row showing _calibrationVolume.
  SettingsSlider* makeSlider(QWidget* parent);
  void onState(const CalibrationState& state);
  QString email() const;

  std::shared_ptr<CalibrationSettingsBloc> settingsBloc_;
  std::shared_ptr<AttemptCounterCubit> attemptCounter_ = std::make_shared<AttemptCounterCubit>();
  bool _enableAutoCalibration = false;
  double _calibrationVolume = 100;
  BciSound _selectedSound = BciSound::tick;
  std::optional<BciSound> _playingSound;
  std::shared_ptr<AudioPlayer> _audioPlayer;
  bool previewPlaying_ = false;
  bool playerReleased_ = false;
  bool loadRequested_ = false;
  Subscription previewLimit_;
  Subscription previewEnd_;

  SettingsSlider* slider_ = nullptr;
  std::vector<SettingsAudioCard*> cards_;
  QVBoxLayout* toggleSlot_ = nullptr;
  QWidget* toggle_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};
