#pragma once

// The tracking screens' world: the application's navigator on the manual clock, English
// texts, the fake device session with live values per metric, a real tracking settings
// holder over in-memory preferences, the fakes of the signed-in user, the playlists and
// the players, and the fake visibility watcher. "Now" is a fixed wall-clock moment the
// test moves.

#include <QCoreApplication>

#include "app/generated/intl.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/screens/trackings/tracking_screen.h"
#include "app/support/fakes/fake_visibility_watcher.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "app/trackings/tracking_sounds_fixture.h"

namespace lumaro::test {

class TrackingScreenFixture : public RouterFixture {
 protected:
  TrackingScreenFixture() {
    resetTrackingPresetLists();
    app::setWallClock([this] { return now; });
    device->trackingComparator = 3;
    auth->profile.email = QStringLiteral("ann@example.com");
    provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
    provide<TrackingSettingsCubit>(&window, [this] { return settings; });
    provide<AuthCubit>(&window, [this] { return std::static_pointer_cast<AuthCubit>(auth); });
    provide<PlaylistCubit>(&window, [this] { return std::static_pointer_cast<PlaylistCubit>(playlists); });
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
  }
  ~TrackingScreenFixture() override {
    app::setWallClock({});
    resetTrackingPresetLists();
  }

  TrackingScreen* openTrackingScreen() {
    auto* screen = new TrackingScreen({.live = live, .makePlayer = playerFactory()});
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // A device with live values, after its baselines.
  void goLive() {
    device->device = true;
    device->emitForTest(makeDeviceState<BaselinesReceived>());
    settle();
  }
  // Tells that every reading of the device session moved, as a run of live samples does.
  void update() {
    device->notifyReadingsForTest(ReadingSet::all());
    settle();
  }
  void setFatigue(double f) {
    device->fatigue = f;
    update();
  }
  std::function<std::unique_ptr<AudioPlayer>()> playerFactory() {
    return [this] {
      auto player = std::make_unique<FakeAudioPlayer>();
      players.push_back(player.get());
      return player;
    };
  }
  QWidget* top() const { return navigator->contentOf(navigator->stack().top()->id); }
  template <typename T>
  T* topContent() const {
    QWidget* content = top();
    if (!content) return nullptr;
    if (auto* self = qobject_cast<T*>(content)) return self;
    return content->findChild<T*>();
  }

  ScopedLanguage language{QStringLiteral("en")};
  FakeVisibilityWatcher visibility;
  app::Instant now{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours(12)};
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
  std::shared_ptr<FakeLiveValues> live = std::make_shared<FakeLiveValues>(device);
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  std::shared_ptr<FakePlaylistCubit> playlists = std::make_shared<FakePlaylistCubit>(cache);
  std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
  std::shared_ptr<TrackingSettingsCubit> settings = std::make_shared<TrackingSettingsCubit>(preferences);
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  std::vector<FakeAudioPlayer*> players;
};

}  // namespace lumaro::test
