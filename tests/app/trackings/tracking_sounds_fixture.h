#pragma once

// The tracking sounds' world on the manual scheduler: the fake device session with live
// values per metric, a tracking settings holder over in-memory preferences, the playlists'
// fake with a "slots" playlist per side and recording players made for every controller.

#include <map>

#include "app/screens/trackings/utils/tracking_sounds.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/fakes/fake_preferences.h"
#include "app/support/manual_scheduler.h"

namespace lumaro::test {

// The live values as the fake device session would give them.
class FakeLiveValues final : public TrackingLiveValues {
 public:
  explicit FakeLiveValues(std::shared_ptr<FakeDeviceScreenBloc> device) : device_(std::move(device)) {}
  double getTypeTrackingValue(TypeTracking type) const override {
    auto it = values.find(type);
    return it == values.end() ? 0 : it->second;
  }
  bool hasDevice() const override { return device_->device; }
  double acFatigueValue() const override { return device_->fatigue; }
  double acFatigueComparatorY() const override { return device_->trackingComparator; }
  std::map<TypeTracking, double> values;

 private:
  std::shared_ptr<FakeDeviceScreenBloc> device_;
};

// A "slots" playlist whose first track is an asset or a cached download.
inline Playlist slotsPlaylist(const QString& name, const QString& trackName, std::optional<QString> assetPath) {
  Playlist playlist;
  playlist.name = name;
  playlist.trainingType = QuickTrainingType::slots_;
  Track track;
  track.name = trackName;
  track.url = QStringLiteral("https://cdn.example/") + trackName;
  track.assetPath = assetPath;
  playlist.playlistTracks.push_back({.trackOrder = 0, .track = track});
  return playlist;
}

class TrackingSoundsWorld {
 public:
  TrackingSoundsWorld() { device->trackingComparator = 3; }

  // Tells that every reading of the device session moved, as a run of live samples does.
  void update() { device->notifyReadingsForTest(ReadingSet::all()); }
  void setPinnedValue(double value) {
    live->values[TypeTracking::cognitive] = value;
    update();
  }
  void setFatigue(double f) {
    device->fatigue = f;
    update();
  }
  // The players in the order the engine made them: upper, lower, rest, then fresh ones.
  FakeAudioPlayer& player(std::size_t index) { return *players.at(index); }
  TrackingSounds::PlayerFactory factory() {
    return [this] {
      auto player = std::make_unique<FakeAudioPlayer>();
      players.push_back(player.get());
      return player;
    };
  }
  // "asset:<path>" or "file:<path>" of the player's source; empty without one.
  static QString source(const FakeAudioPlayer& player) {
    if (!player.current) return {};
    if (const auto* asset = std::get_if<AudioAssetSource>(&*player.current))
      return QStringLiteral("asset:") + asset->path;
    return QStringLiteral("file:") + std::get<AudioFileSource>(*player.current).path;
  }
  static int plays(const FakeAudioPlayer& player) {
    return static_cast<int>(player.calls.count(QStringLiteral("play")));
  }

  ManualScheduler scheduler;
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
  std::shared_ptr<FakeLiveValues> live = std::make_shared<FakeLiveValues>(device);
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  std::shared_ptr<FakePlaylistCubit> playlists = std::make_shared<FakePlaylistCubit>(cache);
  std::vector<FakeAudioPlayer*> players;
};

}  // namespace lumaro::test
