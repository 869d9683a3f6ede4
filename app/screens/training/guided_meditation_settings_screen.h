#pragma once

// GuidedMeditationSettingsScreen: the settings of every quick-training kind. The user
// picks the soundtrack (with previews, downloads and an information bubble per
// soundtrack) and, by kind, the feedback and the delay between instructions (guided
// meditation) or the difficulty (training for sleep). "Save" hands everything to
// QuickTrainingSettingsBloc under the signed-in address; "Back" leaves without saving.
// The holders are looked up when the screen is first shown; the preview player is the
// screen's own. Texts from the backend are shown as plain text. UI thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"
#include "app/bloc/quick_training/quick_training_settings_bloc.h"
#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/quick_training.h"
#include "app/utils/instant.h"

class AudioPlayer;
class AuthCubit;
class PlaylistCubit;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class S;
class SettingsPlaylistCard;
class SettingsSlider;

namespace TrainingDifficultyExtension {
QString getTitle(TrainingDifficulty difficulty, const S& texts);
QString getDescription(TrainingDifficulty difficulty, const S& texts);
}  // namespace TrainingDifficultyExtension

// The first playlist whose first entry (list order) is a built-in asset; none otherwise.
std::optional<Playlist> defaultSoundtrack(const std::vector<Playlist>& candidates);

class GuidedMeditationSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  using PlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

  explicit GuidedMeditationSettingsScreen(QuickTraining training, PlayerMaker makePlayer = {},
                                          QWidget* parent = nullptr);
  ~GuidedMeditationSettingsScreen() override;

  // The values being edited.
  TrainingFeedback editedFeedback() const { return feedback_; }
  TrainingDifficulty editedDifficulty() const { return difficulty_; }
  int editedDelay() const { return delay_; }
  const std::optional<Playlist>& selected() const { return selected_; }
  const std::optional<Playlist>& playing() const { return playing_; }
  const std::vector<Playlist>& candidates() const { return candidates_; }
  app::Duration guideDuration() const { return guideDuration_; }
  app::Duration totalDuration() const { return totalDuration_; }
  bool isLoaded() const;
  std::vector<SettingsPlaylistCard*> playlistCards() const { return cards_; }
  SettingsSlider* delaySlider() const { return delaySlider_; }
  QString delayDescription() const;
  bool bubbleOpen() const { return bubbleOwner_.has_value(); }
  AudioPlayer* player() const { return player_.get(); }

  // The card actions.
  void select(const Playlist& playlist);
  void previewClicked(const QString& sampleFile, const Playlist& playlist);
  void infoClicked(const Playlist& playlist, double top, const std::optional<QString>& description);
  void setFeedback(TrainingFeedback feedback);
  void setDifficulty(TrainingDifficulty difficulty);
  void setDelay(double seconds);
  // The footer.
  void save();

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;

 private:
  void initState();
  void onLoaded(const QuickTrainingSettingsState& state);
  void buildBlock();
  void redraw();
  void refreshTotal();
  void playPreview(const QString& sampleFile, const Playlist& playlist);
  void stopPreview();

  QuickTraining training_;
  PlayerMaker makePlayer_;
  std::unique_ptr<AudioPlayer> player_;
  Subscription completion_;
  std::shared_ptr<QuickTrainingSettingsBloc> settingsBloc_;
  std::shared_ptr<AuthCubit> authCubit_;
  std::shared_ptr<PlaylistCubit> playlistCubit_;
  bool initialised_ = false;
  bool blockBuilt_ = false;

  TrainingFeedback feedback_ = TrainingFeedback::relaxValue;
  TrainingDifficulty difficulty_ = TrainingDifficulty::hard;
  int delay_ = 10;
  std::vector<Playlist> candidates_;
  std::optional<Playlist> default_;
  std::optional<Playlist> selected_;
  std::optional<Playlist> playing_;
  std::vector<QString> listened_;
  app::Duration guideDuration_{0};
  app::Duration totalDuration_{0};
  std::optional<QString> bubbleOwner_;
  std::optional<QString> bubbleText_;
  double bubbleTop_ = 0;

  QStackedWidget* pages_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* content_ = nullptr;
  class QScrollArea* scroll_ = nullptr;
  QVBoxLayout* block_ = nullptr;
  std::vector<SettingsPlaylistCard*> cards_;
  QWidget* feedbackCard_ = nullptr;
  QWidget* difficultyCard_ = nullptr;
  SettingsSlider* delaySlider_ = nullptr;
  QLabel* delayDescription_ = nullptr;
  QWidget* bubble_ = nullptr;
};
