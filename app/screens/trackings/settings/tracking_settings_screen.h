#pragma once

// Where the signed-in user edits the tracking settings: the preset with its thresholds and
// colour, the threshold and rest sounds with their volumes and delays, the two fatigue
// levels and the buffer size; and where custom presets are created, edited and deleted.
// It edits working copies; "Tracking" stores everything through the settings holder,
// hands the buffer size and the mild-fatigue level to the device session and, on the
// holder's done state, returns to the main screen. Sample previews stop after 30 s and
// whenever the screen is fully hidden ("Tracking-screen-settings"), which also releases
// the player; a later preview makes a new one. UI thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/utils/audio_player.h"

class BciInfoBubble;
class ColorPickerWidget;
class DeviceScreenBloc;
class PlaylistCubit;
class PresetCardWidget;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsPlaylistCard;

struct TrackingSettingsDependencies {
  std::function<std::unique_ptr<AudioPlayer>()> makePlayer = makeAudioPlayer;
};

class TrackingSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  enum class SoundGroup { upper, lower, rest };

  explicit TrackingSettingsScreen(TrackingSettingsDependencies dependencies = {}, QWidget* parent = nullptr);
  ~TrackingSettingsScreen() override;

  // The working copies.
  const PresetModel& selectedPresetModel() const { return selectedPresetModel_; }
  const QString& presetName() const { return presetName_; }
  const std::vector<TrackingModel>& workingTrackings() const { return trackings_; }
  std::uint32_t selectedColor() const { return selectedColor_; }
  const std::optional<Playlist>& chosen(SoundGroup group) const;
  const std::optional<Playlist>& playingPlaylist() const { return playingPlaylist_; }
  TrackingSettingsValues values() const;
  // The preset card's description.
  QString _presetInfo() const;
  bool isCreateEnabled() const;
  bool isDeleteShown() const;
  // The step of the range slider of working tracking `index`.
  double trackingStep(int index) const;
  PresetCardWidget* presetCard() const { return presetCard_; }
  AudioPlayer* audioPlayer() const { return player_.get(); }
  const std::vector<SettingsPlaylistCard*>& playlistCards(SoundGroup group) const;

  // The controls.
  void moveTracking(int index, double lower, double upper);
  void pickColor(std::uint32_t argb);
  void setVolume(SoundGroup group, double volume);
  void setDelay(SoundGroup group, double seconds);
  void setNotificationPeriod(double minutes);
  void setFatigueLevels(std::optional<double> yBy10, std::optional<double> zBy10);
  void setBufferCapacity(TrackingsBufferCapacity capacity);
  void choose(SoundGroup group, const Playlist& playlist);
  void listen(const QString& sampleFile, const Playlist& playlist);
  void _stopAudio();
  void _handleInfoClick(const Playlist& playlist, double top, std::optional<QString> text);
  void _closePlaylistInfoBubble();
  void createPreset();
  void editPreset();
  void showDeleteConfirmation(const QString& name);
  // "Tracking" and "Back".
  void save();
  void back();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void initState();
  void takePreset(const TrackingSettingsState& state);
  void buildContent();
  void renderPresetCard();
  void renderRows();
  void renderCards();
  void renderBubble();
  QWidget* soundCard(SoundGroup group);
  QString email() const;
  std::optional<Playlist>& chosenSlot(SoundGroup group);

  TrackingSettingsDependencies dependencies_;
  bool initialised_ = false;
  bool destroying_ = false;
  std::shared_ptr<TrackingSettingsCubit> expBloc_;
  std::shared_ptr<PlaylistCubit> playlists_;
  std::shared_ptr<DeviceScreenBloc> device_;

  PresetModel selectedPresetModel_;
  QString presetName_;
  std::vector<TrackingModel> trackings_;
  std::uint32_t selectedColor_ = 0;
  bool isFirstKey_ = true;
  bool isLastKey_ = false;
  double selectedUpperVolume_ = 50, upperSoundDelay_ = 50, selectedLowerVolume_ = 50, lowerSoundDelay_ = 50;
  double selectedRestVolume_ = 50;
  int restSoundDelayMin_ = 6;
  double tempAcFatigueComparatorYBy10_ = 30, tempAcFatigueComparatorZBy10_ = 60;
  TrackingsBufferCapacity bufferCapacity_ = TrackingsBufferCapacity::regular;
  std::vector<Playlist> slotsPlaylists_, restPlaylists_;
  std::optional<Playlist> upperPlaylist_, lowerPlaylist_, restPlaylist_;
  std::optional<Playlist> playingPlaylist_;
  std::vector<Playlist> listenedPlaylists_;
  std::optional<Playlist> infoBubblePlaylist_;
  std::optional<double> infoBubbleTop_;
  std::optional<QString> infoBubbleText_;
  std::unique_ptr<AudioPlayer> player_;
  Subscription previewLimit_;
  Subscription previewEnd_;

  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QVBoxLayout* presetSlot_ = nullptr;
  PresetCardWidget* presetCard_ = nullptr;
  ColorPickerWidget* colorPicker_ = nullptr;
  QWidget* bufferRows_ = nullptr;
  QVBoxLayout* bufferSlot_ = nullptr;
  QWidget* presetRow_ = nullptr;
  QVBoxLayout* presetRowSlot_ = nullptr;
  std::vector<SettingsPlaylistCard*> cards_[3];
  std::vector<Playlist> cardPlaylists_[3];
  BciInfoBubble* bubble_ = nullptr;
};
