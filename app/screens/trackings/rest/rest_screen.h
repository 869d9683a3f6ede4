#pragma once

// The guided rest of tracking. It waits until the device session's concentration median
// falls below the threshold of the chosen depth, then counts the rest time down once a
// second on appScheduler(), plays the user's rest music louder the deeper the user rests,
// counts the seconds spent at or below the threshold, and finally replaces itself by the
// result screen with the rested share in percent. A median the device session has not
// measured (its fatigue watch is not running, or has taken none since it began) neither
// starts the rest nor counts as rested. UI thread only.

#include <QWidget>

#include <memory>
#include <optional>

#include "app/component_library/kit_animation.h"
#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/models/tracking/tracking_models.h"
#include "app/utils/audio_player.h"

class BciFooterButton;
class CircleRestAnimationWidget;
class DeviceScreenBloc;
class FileCache;
class GradientSliderWidget;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;
class TrackingSettingsCubit;
class VolumeController;

// One depth button: a pill with a lightning icon in the depth's colour; the selected one
// is white and also shows the depth's title in black. A change of selection grows or
// shrinks the pill and blends its colour over 300 ms. Shrinks to 0.97 while pressed.
class RestToggleWidget : public QWidget {
  Q_OBJECT

 public:
  RestToggleWidget(RestMode mode, RestMode selected, std::function<void()> onTap, QWidget* parent = nullptr);

  void setSelected(RestMode selected);
  bool isSelected() const { return mode_ == selected_; }
  RestMode mode() const { return mode_; }
  QString titleText() const;
  // The pill as drawn now, for tests and the gallery.
  const QWidget* face() const { return face_; }
  QColor faceColor() const;

 private:
  void render();

  RestMode mode_;
  RestMode selected_;
  QWidget* face_ = nullptr;
  QLabel* title_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  KitAnimation selection_;  // 0 not selected … 1 selected
};

// The colour of a depth's lightning: surface 0xFFFB6D30, normal 0xFFFFE27B, deep 0xFF8AFF96.
QColor restModeColor(RestMode mode);
// The gradient's middle stop of a depth: surface 0.9, normal 0.5, deep 0.1.
double restModeMiddleStop(RestMode mode);
// The rested share in percent, rounded half away from zero; 0 for a rest of 0 seconds.
int restedPercent(double restedSeconds, qint64 restTime);

struct RestScreenDependencies {
  std::function<std::unique_ptr<AudioPlayer>()> makePlayer = makeAudioPlayer;
  // Where the rest music given by address is fetched; without it only the music shipped
  // with the program plays.
  std::shared_ptr<FileCache> fileCache = {};
};

class RestScreen : public QWidget {
  Q_OBJECT

 public:
  explicit RestScreen(qint64 restTime, RestScreenDependencies dependencies = {}, QWidget* parent = nullptr);
  ~RestScreen() override;

  qint64 restTime() const { return restTime_; }
  qint64 remainingTime() const { return _remainingTime; }
  double restedSeconds() const { return _restedSeconds; }
  bool isRestStarted() const { return _isRestStarted; }
  RestMode selectedMode() const { return _selectedMode; }
  double _calculateProgress() const;
  VolumeController* volumeController() const { return _volumeControllerRest.get(); }
  const std::optional<Playlist>& restSound() const { return restSound_; }
  QString titleText() const;
  QString timeText() const;
  CircleRestAnimationWidget* animation() const { return animation_; }
  BciFooterButton* footer() const { return footer_; }

  // A tap on a depth button.
  void selectMode(RestMode mode);
  // The footer's button: "Back" before the start, "Stop" after.
  void onFooterPressed();

 protected:
  bool event(QEvent* event) override;

 private:
  void initState();
  void onDeviceState();
  void startTimer();
  void tick();
  void adjustVolume();
  void playRestSound();
  void stopAudio();
  void finish();
  void render();
  double threshold() const;
  double median() const;
  bool medianMeasured() const;

  qint64 restTime_;
  RestScreenDependencies dependencies_;
  bool initialised_ = false;
  qint64 _remainingTime;
  RestMode _selectedMode = RestMode::deep;
  bool _isRestStarted = false;
  double _restedSeconds = 0;
  bool _isAudioPlaying = false;
  std::unique_ptr<VolumeController> _volumeControllerRest;
  std::optional<Playlist> restSound_;
  std::shared_ptr<DeviceScreenBloc> _deviceBloc;
  std::shared_ptr<TrackingSettingsCubit> _trackingSettings;
  Subscription _timer;

  QLabel* title_ = nullptr;
  CircleRestAnimationWidget* animation_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* time_ = nullptr;
  GradientSliderWidget* gauge_ = nullptr;
  RestToggleWidget* toggles_[3] = {};
  QVBoxLayout* column_ = nullptr;
  BciFooterButton* footer_ = nullptr;
  bool footerStarted_ = false;
};
