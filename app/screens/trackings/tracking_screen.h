#pragma once

// The Tracking tab: the three trackings of the selected preset live (the pinned one large,
// all three small), each coloured by where its value lies against the user's thresholds;
// the fatigue card with the rest offer; today's fatigue slots. It follows the device
// session's states and the readings it shows, and the tracking settings (binding
// helper); it owns the tab's sounds engine, which it tells about visibility
// ("Tracking-screen") and the rest offer.
// "Now" is app::wallClockNow(), which tests replace. UI thread only.

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/screens/trackings/utils/tracking_sounds.h"
#include "app/screens/trackings/widgets/tracking_rules.h"

class ButtonGoToSettings;
class CustomSliderWidget;
class QLabel;
class QVBoxLayout;
class RestCardWidget;

struct TrackingScreenDependencies {
  // The live values; by default those the device session offers. Without them the values
  // read as 0 and no sounds play.
  std::shared_ptr<TrackingLiveValues> live = {};
  // The players of the sounds engine.
  TrackingSounds::PlayerFactory makePlayer = makeAudioPlayer;
  // Where the sounds engine fetches tracks given by address; without it only the tracks
  // shipped with the program play.
  std::shared_ptr<FileCache> fileCache = {};
};

class TrackingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TrackingScreen(TrackingScreenDependencies dependencies = {}, QWidget* parent = nullptr);
  ~TrackingScreen() override;

  bool isTrackingActive() const { return _isTrackingActive; }
  // The pinned tracking of the selected preset (its first when none is pinned).
  TrackingModel pinnedModel() const;
  // The band colour of a tracking's live value.
  QColor _getColor(const TrackingModel& tracking) const;
  bool _isEnableRest() const;
  WorkRest workRest() const;
  QColor pinnedColor() const { return pinnedColor_; }

  ButtonGoToSettings* settingsButton() const { return settingsButton_; }
  CustomSliderWidget* pinnedSlider() const { return pinnedSlider_; }
  CustomSliderWidget* smallSlider(int index) const { return smallSliders_[index]; }
  RestCardWidget* restCard() const { return restCard_; }
  QString slotsHeading() const;
  // Each slot row's texts: name, times, minutes, growth word, percent.
  std::vector<QStringList> slotRows() const;
  TrackingSounds* sounds() const { return sounds_.get(); }

  // A tap on the fatigue card.
  void onRestOffer();
  // A tap on the pinned display (-1) or a small one (0 to 2).
  void onSliderTap(int index);
  // How many times the screen has rebuilt its displays (for tests): once per state it
  // follows, settings change and notification of a reading it shows.
  int builds() const { return builds_; }
  // The readings the screen shows now: those of its trackings, the accumulated fatigue
  // and the fatigue watch's times.
  ReadingSet shownReadings() const;

 protected:
  bool event(QEvent* event) override;

 private:
  class TopCard;
  class SlotRow;
  void initState();
  // Sets again what `changed` moves; everything after a state, a settings change or a
  // change of language.
  void build(const ReadingSet& changed);
  double liveValue(TypeTracking type) const;
  // The band the sounds engine found at this state (from the settings without one).
  FatigueType fatigueBand() const;
  std::vector<TrackingModel> trackings() const;

  // The texts of the last build: other texts (a new language) set everything again.
  const S* builtTexts_ = nullptr;
  int builds_ = 0;

  TrackingScreenDependencies dependencies_;
  bool initialised_ = false;
  std::shared_ptr<DeviceScreenBloc> _deviceBloc;
  std::shared_ptr<TrackingSettingsCubit> _trackingSettings;
  std::shared_ptr<TrackingLiveValues> live_;
  std::unique_ptr<TrackingSounds> sounds_;
  bool _isTrackingActive = false;
  QColor pinnedColor_;

  TopCard* topCard_ = nullptr;
  ButtonGoToSettings* settingsButton_ = nullptr;
  CustomSliderWidget* pinnedSlider_ = nullptr;
  CustomSliderWidget* smallSliders_[3] = {};
  RestCardWidget* restCard_ = nullptr;
  QLabel* slotsHeading_ = nullptr;
  QVBoxLayout* slotsList_ = nullptr;
  std::vector<SlotRow*> slotRows_;
};
