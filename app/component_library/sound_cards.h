#pragma once

// The selection cards of the settings screens: one per built-in sound (SettingsAudioCard)
// and one per playlist (SettingsPlaylistCard). The cards hold no audio player: playing,
// stopping and remembering the choice belong to the screen that lists them; the cards
// report taps through callbacks and draw the state the screen hands back (setters).
// UI thread only.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/component_library/bci_sound.h"
#include "app/models/playlist/playlist.h"

class QLabel;
class S;
class FileCache;
class PlaylistCubit;

// What the badge at a card's cover shows.
enum class CardBadge { progress, download, pause, check, play };

// The audio card's first-match rules.
QString audioCardStatusText(bool selected, bool playing, const S& texts);
CardBadge audioCardBadge(bool selected, bool playing);

// The playlist card's flags and its first-match rules.
struct PlaylistCardFlags {
  bool isPlaying = false;
  bool isSelected = false;
  bool isListened = false;
  bool isLoading = false;
  bool isDefault = false;
  bool allDownloaded = false;

  bool available() const { return allDownloaded || isDefault; }
  bool highlighted() const { return isSelected && available(); }
  bool needsDownload() const { return isListened && !allDownloaded && !isDefault; }
};
QString playlistCardStatusText(const PlaylistCardFlags& flags, const S& texts);
CardBadge playlistCardBadge(const PlaylistCardFlags& flags);

// The translation shown for `languageCode`: the first with that ISO code, else the first
// English one, else none.
std::optional<TranslationLanguages> playlistTranslation(const Playlist& playlist, const QString& languageCode);

struct SettingsAudioCardOptions {
  QString title;
  BciSound sound = BciSound::birds;
  std::optional<BciSound> selectedSound = {};
  std::optional<BciSound> playingSound = {};
  std::function<void(BciSound)> onSelected = {};
  std::function<void(BciSound)> onPreview = {};
};

class SettingsAudioCard : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsAudioCard(SettingsAudioCardOptions options, QWidget* parent = nullptr);

  void setSelection(std::optional<BciSound> selectedSound, std::optional<BciSound> playingSound);
  QString statusText() const;
  CardBadge badge() const;
  QWidget* cover() const { return cover_; }
  QWidget* panel() const { return panel_; }

 private:
  void refresh();

  SettingsAudioCardOptions options_;
  QWidget* panel_ = nullptr;
  QWidget* cover_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  class SoundCardCover* coverView_ = nullptr;
};

struct SettingsPlaylistCardOptions {
  Playlist playlist;
  bool isPlaying = false;
  bool isSelected = false;
  bool isListened = false;
  bool isInfoOpen = false;
  std::function<void(const Playlist&)> onSelected = {};
  std::function<void(const QString& sampleFile, const Playlist&)> onPreview = {};
  std::function<void()> onStopAudio = {};
  // Without it the card has no information button.
  std::function<void(const Playlist&, double top, std::optional<QString> description)> onInfo = {};
  // The file cache; the container's when not given.
  std::shared_ptr<FileCache> cache = {};
};

class SettingsPlaylistCard : public QWidget {
  Q_OBJECT

 public:
  // Starts reading the cover, the sample and the cached tracks once the card has been
  // shown for the first time (after the current turn of the event loop).
  explicit SettingsPlaylistCard(SettingsPlaylistCardOptions options, QWidget* parent = nullptr);

  void setFlags(bool isPlaying, bool isSelected, bool isListened, bool isInfoOpen);

  PlaylistCardFlags flags() const;
  QString statusText() const;
  CardBadge badge() const;
  bool isLoading() const { return isLoading_; }
  bool panelEnabled() const;
  int downloadedTrackCount() const { return downloadedTracks_; }
  const std::optional<QString>& sampleFile() const { return sampleFile_; }
  const std::optional<QString>& coverFile() const { return coverFile_; }
  const std::optional<TranslationLanguages>& translation() const { return translation_; }
  QString shownTitle() const;
  QWidget* cover() const { return cover_; }
  QWidget* panel() const { return panel_; }
  QWidget* infoButton() const { return info_; }

  // The card's steps; the taps call them.
  void checkTracks(bool download);
  void onCoverTapped();
  void onPanelTapped();
  void onInfoTapped();

 signals:
  // A pass of checkTracks has ended (tests wait for it).
  void tracksChecked();

 private:
  void start();
  void checkTrack(std::size_t index, bool download, std::shared_ptr<int> found);
  void endPass(bool download, int found);
  void refresh();
  std::shared_ptr<FileCache> cache() const;

  SettingsPlaylistCardOptions options_;
  std::shared_ptr<PlaylistCubit> playlistCubit_;
  bool isDefault_ = false;
  bool isLoading_ = false;
  bool started_ = false;
  std::size_t trackCount_ = 0;
  int downloadedTracks_ = 0;
  std::optional<QString> coverFile_;
  std::optional<QString> sampleFile_;
  std::optional<TranslationLanguages> translation_;
  QWidget* panel_ = nullptr;
  QWidget* cover_ = nullptr;
  QWidget* info_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  class SoundCardCover* coverView_ = nullptr;
};
