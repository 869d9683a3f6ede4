#pragma once

// The soundtrack of a course: for the stress-resistance course one playlist card per
// offered playlist, with a sample player, the description bubble and the selection;
// "Save" stores the chosen playlist's name for the user and the course type and goes
// back, "Back" goes back without saving. Any other course type has no settings. It
// reads the course settings, the signed-in user and the playlists provided above it
// once it is first shown. UI thread only.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/course.h"
#include "app/screens/training/course/course_flow.h"

class AuthCubit;
class BciInfoBubble;
class CourseSettingsBloc;
class PlaylistCubit;
class QScrollArea;
class SettingsPlaylistCard;

class CourseSettingsScreen : public QWidget {
  Q_OBJECT

 public:
  CourseSettingsScreen(BciCourse course, CoursePlayerMaker makePlayer = {}, QWidget* parent = nullptr);
  ~CourseSettingsScreen() override;

  const std::vector<Playlist>& playlists() const { return playlists_; }
  const std::optional<Playlist>& selectedPlaylist() const { return selectedPlaylist_; }
  const std::optional<Playlist>& defaultPlaylist() const { return defaultPlaylist_; }
  const std::optional<Playlist>& playingPlaylist() const { return playingPlaylist_; }
  const std::vector<Playlist>& listenedPlaylists() const { return listenedPlaylists_; }
  std::optional<double> bubbleTop() const { return bubbleTop_; }
  const std::optional<Playlist>& bubblePlaylist() const { return bubblePlaylist_; }
  bool isLoading() const;
  const std::vector<SettingsPlaylistCard*>& cards() const { return cards_; }
  // The text of the body when the course has no settings, else empty.
  QString noSettingsText() const;
  AudioPlayer* player() const { return _audioPlayer.get(); }

  // The card callbacks.
  void select(const Playlist& playlist);
  void preview(const QString& sampleFile, const Playlist& playlist);
  void _handleInfoClick(const Playlist& playlist, double top, std::optional<QString> text);
  void _closeBubble();
  void _stopAudio();
  void onSave();
  void onBack();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void initState();
  void buildPage();
  void renderCards();
  void renderBubble();
  void _playAudio(const QString& file, const Playlist& playlist);

  BciCourse course_;
  CoursePlayerMaker makePlayer_;
  std::unique_ptr<AudioPlayer> _audioPlayer;
  Subscription completion_;
  bool initialised_ = false;
  bool playing_ = false;

  std::shared_ptr<CourseSettingsBloc> _courseSettingsBloc;
  std::shared_ptr<AuthCubit> authCubit_;
  std::shared_ptr<PlaylistCubit> playlistCubit_;

  std::vector<Playlist> playlists_;
  std::optional<Playlist> selectedPlaylist_;
  std::optional<Playlist> defaultPlaylist_;
  std::optional<Playlist> playingPlaylist_;
  std::vector<Playlist> listenedPlaylists_;
  std::optional<double> bubbleTop_;
  std::optional<QString> bubbleText_;
  std::optional<Playlist> bubblePlaylist_;

  course_kit::LoadingPages pages_;
  QWidget* page_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* column_ = nullptr;
  BciInfoBubble* bubble_ = nullptr;
  class QLabel* noSettings_ = nullptr;
  std::vector<SettingsPlaylistCard*> cards_;
};
