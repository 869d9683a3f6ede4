#pragma once

// The world of the quick-training screens' tests: an offscreen window with a navigator
// that the router uses, on the manual scheduler, and the holders the screens look up,
// provided above the navigator: the real QuickTrainingCubit (recording fake players, the
// fake file cache), the real settings holder over a temporary file, the fake device
// session, the real course-run holder with silent players, a signed-in fake account, the
// playlist fake and a course holder without a backend.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>

#include <memory>
#include <vector>

#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/bloc/course/course_cubit.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_settings_bloc.h"
#include "app/di/get_it.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/models/playlist/playlist.h"
#include "app/screens/calibration/top_screen.h"
#include "app/screens/training/training_screens.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/recording_api_service.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "app/utils/local_notification.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// The real holder; a test may also hand it a state directly.
class TestQuickTrainingCubit final : public QuickTrainingCubit {
 public:
  using QuickTrainingCubit::QuickTrainingCubit;
  void emitForTest(QuickTrainingState state) { emitState(std::move(state)); }
};

// The fixture's temporary folder, a base that outlives the window: the screens on the
// window hold the settings holder, whose preferences are written when the last of them
// goes, before the folder is removed.
struct QuickTrainingScreensFolder {
  TempDir folder;
};

class QuickTrainingScreensTest : private QuickTrainingScreensFolder, public RouterFixture {
 protected:
  using QuickTrainingScreensFolder::folder;
  static constexpr const char* kEmail = "ana@example.org";

  QuickTrainingScreensTest() {
    QLoggingCategory::setFilterRules(QStringLiteral("lumaro.trace.debug=false"));
    LocalNotificationService::setInstance(std::make_shared<LocalNotificationService>(toasts));
    app::setWallClock([this] {
      return app::Instant(std::chrono::seconds(1'780'000'000)) +
             std::chrono::duration_cast<app::Duration>(scheduler.now());
    });
    auth->profile.email = QString::fromLatin1(kEmail);
    device->setConnectionState(1);
    device->device = true;
    provide<QuickTrainingCubit>(&window, [c = cubit] { return c; });
    provide<QuickTrainingSettingsBloc>(&window, [s = settings] { return s; });
    provide<DeviceScreenBloc>(&window, [d = device] { return d; });
    provide<CourseScreenBloc>(&window, [c = courseScreen] { return c; });
    provide<AuthCubit>(&window, [a = auth] { return a; });
    provide<PlaylistCubit>(&window, [p = playlists] { return p; });
    provide<CourseCubit>(&window, [c = courses] { return c; });
    // What the main screen reads when a screen starts over at the trainings tab.
    registerSignedOutServices(unusedPreferences());  // signed out: no device client starts
    provide<ExperimentalBloc>(&window, [] { return std::make_shared<FakeExperimentalBloc>(); });
    provide<TrackingSettingsCubit>(&window, [] { return std::make_shared<FakeTrackingSettingsCubit>(); });
    provide<ProductivityBloc>(&window, [] { return std::make_shared<FakeProductivityBloc>(); });
    registerTrainingScreens(screenFactory());
    watch = cubit->onState([this](const QuickTrainingState& s) { states.push_back(s); });
  }
  ~QuickTrainingScreensTest() override {
    appRouter.goToRoot();
    settle();
    watch.cancel();
    LocalNotificationService::setInstance(nullptr);
    app::setWallClock({});
    QLoggingCategory::setFilterRules(QString());
  }

  static Track assetTrack(const QString& name, TrackType type) {
    return Track{.name = name, .settings = {type}, .assetPath = "audio/" + name + ".mp3"};
  }
  static Playlist playlistOf(const QString& name, std::vector<Track> tracks,
                             QuickTrainingType type = QuickTrainingType::universal6mTraining) {
    Playlist playlist;
    playlist.name = name;
    playlist.trainingType = type;
    std::int64_t order = 0;
    for (auto& track : tracks) playlist.playlistTracks.push_back({order++, std::move(track)});
    return playlist;
  }
  static Playlist standardPlaylist(const QString& name = QStringLiteral("Forest")) {
    return playlistOf(name, {assetTrack("bg", TrackType::background), assetTrack("pos", TrackType::positive),
                             assetTrack("neg", TrackType::negative)});
  }
  static QuickTraining training(QuickTrainingType type, std::int64_t minutes = 6) {
    return QuickTraining{
        .uuid = QStringLiteral("aa41da60-dce2-48b3-8c1c-1b3b088e1bb7"), .duration = minutes, .type = type};
  }

  // Emits a device state of type `State`, filled by `fill`.
  template <typename State>
  void deviceSends(std::function<void(DeviceScreenState&)> fill = {}) {
    auto state = makeDeviceState<State>();
    if (fill) fill(*state);
    device->emitForTest(std::move(state));
  }
  // Tells the device session's reading `reading`, its samples filled by `fill`.
  void deviceTells(Reading reading, std::function<void(DeviceReadings&)> fill = {}) {
    if (fill) fill(device->readingsForTest());
    device->notifyReadingsForTest({reading});
  }
  // Advances the manual clock in steps of `step`.
  void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    for (auto done = std::chrono::milliseconds(0); done < by; done += step) scheduler.advance(step);
  }
  template <typename V>
  const V* last() const {
    for (auto it = states.rbegin(); it != states.rend(); ++it)
      if (const auto* v = it->template as<V>()) return v;
    return nullptr;
  }
  // The top route's content as `T`.
  template <typename T>
  T* top() const {
    return topContentAs<T>(navigator);
  }

  ScopedLanguage language{QStringLiteral("en")};
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  std::vector<FakeAudioPlayer*> players;
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  std::shared_ptr<RecordingApiService> api = std::make_shared<RecordingApiService>();
  std::shared_ptr<TestQuickTrainingCubit> cubit = std::make_shared<TestQuickTrainingCubit>(
      [this] {
        auto player = std::make_unique<FakeAudioPlayer>();
        players.push_back(player.get());
        return player;
      },
      cache, api);
  std::shared_ptr<QuickTrainingSettingsBloc> settings = std::make_shared<QuickTrainingSettingsBloc>(
      std::make_shared<QSettings>(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat));
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
  std::shared_ptr<CourseScreenBloc> courseScreen = quietCourseScreenBloc();
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  std::shared_ptr<FakePlaylistCubit> playlists = std::make_shared<FakePlaylistCubit>(cache);
  std::shared_ptr<CourseCubit> courses = std::make_shared<CourseCubit>(std::make_shared<RecordingApiService>());
  std::vector<QuickTrainingState> states;
  Subscription watch;
};

}  // namespace lumaro::test
