#pragma once

// The shared world of the quick-training run tests: the real holder on the manual
// scheduler with five recording fake players, the fake file cache, the recording REST
// facade, recorded toasts, English texts, a fixed wall clock and a scripted feeder.
// Every state the holder delivers is kept in its text form.

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include <memory>
#include <vector>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/models/playlist/playlist.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/recording_api_service.h"
#include "app/support/manual_scheduler.h"
#include "app/support/scoped_language.h"
#include "app/support/training_feeder.h"
#include "app/utils/local_notification.h"

namespace lumaro::test {

class QuickTrainingRunTest : public ::testing::Test {
 protected:
  using Milliseconds = std::chrono::milliseconds;

  QuickTrainingRunTest() {
    // Every tick writes a trace line; minutes of runs would flood the test output.
    QLoggingCategory::setFilterRules(QStringLiteral("lumaro.trace.debug=false"));
    LocalNotificationService::setInstance(std::make_shared<LocalNotificationService>(toasts));
    app::setWallClock([this] { return wallStart + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
  }
  ~QuickTrainingRunTest() override {
    LocalNotificationService::setInstance(nullptr);
    app::setWallClock({});
    QLoggingCategory::setFilterRules(QString());
  }

  static Track assetTrack(const QString& name, TrackType type) {
    return Track{.name = name, .settings = {type}, .assetPath = "audio/" + name + ".mp3"};
  }
  // A playlist of asset tracks, in the given order.
  static Playlist playlistOf(std::vector<Track> tracks) {
    Playlist playlist;
    playlist.name = QStringLiteral("Test");
    std::int64_t order = 0;
    for (auto& track : tracks) playlist.playlistTracks.push_back({order++, std::move(track)});
    return playlist;
  }
  static Playlist standardPlaylist() {
    return playlistOf({assetTrack("bg", TrackType::background), assetTrack("pos", TrackType::positive),
                       assetTrack("neg", TrackType::negative)});
  }
  static QuickTraining training(QuickTrainingType type, std::int64_t minutes = 6) {
    return QuickTraining{
        .uuid = QStringLiteral("aa41da60-dce2-48b3-8c1c-1b3b088e1bb7"), .duration = minutes, .type = type};
  }
  void prepare(const QuickTraining& run, const Playlist& playlist = standardPlaylist(),
               app::Duration pause = std::chrono::seconds(10)) {
    cubit.preparePlaylist(pause, playlist, run);
  }
  // The states seen so far by variant name, repeated names folded.
  QStringList variants() const {
    QStringList names;
    for (const auto& state : states) {
      const QString name = state.variantName();
      if (names.isEmpty() || names.back() != name) names << name;
    }
    return names;
  }
  template <typename V>
  const V* last() const {
    for (auto it = states.rbegin(); it != states.rend(); ++it)
      if (const auto* v = it->template as<V>()) return v;
    return nullptr;
  }
  template <typename V>
  std::vector<V> all() const {
    std::vector<V> out;
    for (const auto& state : states)
      if (const auto* v = state.template as<V>()) out.push_back(*v);
    return out;
  }
  QStringList toastBodies() const {
    QStringList bodies;
    for (const auto& toast : toasts->shown) bodies << toast.body;
    return bodies;
  }

  // The paths of sources, for comparing.
  static QStringList paths(const std::vector<AudioSource>& sources) {
    QStringList out;
    for (const auto& source : sources) out << pathOf(source);
    return out;
  }
  static QString pathOf(const std::optional<AudioSource>& source) {
    if (!source) return {};
    if (const auto* asset = std::get_if<AudioAssetSource>(&*source)) return asset->path;
    return std::get<AudioFileSource>(*source).path;
  }

  FakeAudioPlayer& probe() { return *players[0]; }
  FakeAudioPlayer& signal() { return *players[1]; }
  FakeAudioPlayer& background() { return *players[2]; }
  FakeAudioPlayer& negative() { return *players[3]; }
  FakeAudioPlayer& positive() { return *players[4]; }

  ScopedLanguage language{QStringLiteral("en")};
  ManualScheduler scheduler;
  app::Instant wallStart = app::Instant(std::chrono::seconds(1'780'000'000));
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  std::shared_ptr<RecordingApiService> api = std::make_shared<RecordingApiService>();
  std::vector<FakeAudioPlayer*> players;
  QuickTrainingCubit cubit{[this] {
                             auto player = std::make_unique<FakeAudioPlayer>();
                             players.push_back(player.get());
                             return player;
                           },
                           cache, api};
  TrainingFeeder feeder{cubit};
  std::vector<QuickTrainingState> states;
  Subscription watch = cubit.onState([this](const QuickTrainingState& s) { states.push_back(s); });
};

}  // namespace lumaro::test
