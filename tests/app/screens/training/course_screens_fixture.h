/*
 * Gives tests of the course screens a running navigator in which time, sound, files and sign-in
 * are under the test's control. The constructor sets the wall clock and provides the holders on
 * the window, where the screens look for them. A test then builds a course with training() or
 * openCourse(), shows a screen with open() and reads what is on top through topContent(). What the
 * screens did is read back from calls, from the requests in courses->sent and from the two lists
 * of players. Members depend on each other in the order they are declared, and the settings holder
 * also needs the folder from the base class.
 */
#pragma once

// The course screens' world: the application's navigator on the manual clock with a wall
// clock that follows it, English texts, the fake device session, the real course run
// holder with fake players, the real course settings holder over a temporary file, the
// fakes of the signed-in user, the playlists and the course holder.

#include <QTemporaryDir>

#include "app/bloc/course/course_settings_bloc.h"
#include "app/generated/intl.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/productivity/productivity_fixture.h"
#include "app/screens/training/course/course_execution_screen.h"
#include "app/screens/training/course/course_onboarding_screen.h"
#include "app/screens/training/course/course_results_screen.h"
#include "app/screens/training/course/course_settings_screen.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "app/utils/instant.h"

namespace lumaro::test {

// The course holder's calls, recorded; the reload completes at once.
class RecordingCourseCubit final : public CourseCubit {
 public:
  // The log is borrowed, not owned, and has to outlive the cubit.
  explicit RecordingCourseCubit(CallLog* log) : log_(log) {}
  void getCourses(AsyncDone done) override {
    log_->push_back("getCourses");
    complete(done);
  }
  // Keeps a copy of the request and answers at once with an empty result, so a test needs no
  // waiting before it looks at sent.
  void sendCourseProgress(const api::ProfileCourseProgressRequest& request,
                          std::function<void(ProgressResult)> done) override {
    log_->push_back("sendCourseProgress");
    sent.push_back(request);
    done(std::nullopt);
  }
  // Emits a state with only its kind set, which lets a test play the holder's part towards the
  // screens.
  void report(CourseState::Kind kind) { emitState(CourseState{.kind = kind}); }
  std::vector<api::ProfileCourseProgressRequest> sent;

 private:
  CallLog* log_;
};

// The fixture's temporary folder, a base that outlives the window: the screens on the
// window hold the settings holder, and its preferences are written when the last of them
// goes, which must happen before the folder is removed.
struct CourseScreensFolder {
  QTemporaryDir folder;
};

// The folder's base comes first, so it is constructed before the window and the settings holder
// and destroyed after them. Swapping the bases would break both ends.
class CourseScreensFixture : private CourseScreensFolder, public RouterFixture {
 protected:
  using CourseScreensFolder::folder;

  CourseScreensFixture() {
    // Advancing the scheduler moves the wall clock by the same amount, so timers and time stamps
    // agree.
    app::setWallClock([this] { return start + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
    auth->profile.email = QStringLiteral("ann@example.com");
    playlists->set({builtIn(), downloadable("rain")});
    // The lambdas read the members when called. The casts are there because each holder is
    // provided under its base type, while run and settings already have the type asked for.
    provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
    provide<CourseScreenBloc>(&window, [this] { return run; });
    provide<CourseSettingsBloc>(&window, [this] { return settings; });
    provide<AuthCubit>(&window, [this] { return std::static_pointer_cast<AuthCubit>(auth); });
    provide<PlaylistCubit>(&window, [this] { return std::static_pointer_cast<PlaylistCubit>(playlists); });
    provide<CourseCubit>(&window, [this] { return std::static_pointer_cast<CourseCubit>(courses); });
    // The window is its parent and deletes it.
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
  }
  // The clock's lambda uses start and the scheduler, so it is removed before the members go.
  ~CourseScreensFixture() override { app::setWallClock({}); }

  QDateTime now() const { return app::toLocalDateTime(app::wallClockNow()); }
  QString in(std::chrono::seconds fromNow) const { return api::isoDateTime(now().addSecs(fromNow.count())); }

  // Takes the first built-in playlist of the six-minute type, or else the first of all, which
  // requires the list not to be empty.
  static Playlist builtIn() {
    auto list = PlaylistCubit::builtInPlaylists();
    for (auto& p : list)
      if (p.trainingType == QuickTrainingType::universal6mTraining) return p;
    return list.front();
  }
  // The name goes into the sample's address and the track's name, but the track's own address is
  // the same for every playlist made here.
  static Playlist downloadable(const QString& name) {
    Playlist p;
    p.name = name;
    p.sampleUrl = QStringLiteral("https://example.com/") + name + QStringLiteral(".mp3");
    p.trainingType = QuickTrainingType::universal6mTraining;
    Track track;
    track.name = name + QStringLiteral(" track");
    track.url = QStringLiteral("https://example.com/t.mp3");
    track.settings.change = TrackType::background;
    p.playlistTracks = {{0, track}};
    return p;
  }

  // The uuid is made from focus, so trainings with equal focus share it: focus 80 gives
  // "training-80". Without a timer the training has no time stamp.
  BciTraining training(bool finished, bool successful, std::int64_t focus, std::optional<std::chrono::seconds> timer,
                       std::int64_t minutes = 9) const {
    BciTraining made{.uuid = QStringLiteral("training-%1").arg(focus),
                     .duration = minutes,
                     .delay = 24,
                     .isFinished = finished,
                     .isSuccessful = successful,
                     .trainingRelaxationAvg = 0.5,
                     .sessionBaselineAvg = 0.4,
                     .focusState = focus};
    if (timer) made.timer = in(*timer);
    return made;
  }
  // A course in progress whose next training is open (its predecessor's pause is over).
  BciCourse openCourse(std::int64_t total = 25) const {
    using namespace std::chrono_literals;
    BciCourse c{.name = QStringLiteral("Calm"),
                .uuid = QStringLiteral("course-1"),
                .trainingsTotalCount = total,
                .trainingsCompletedCount = 1,
                .status = api::CourseStatus::inProgress,
                .trainings = {training(true, true, 80, -2h), training(false, false, 0, -1h, 1)}};
    // Two trainings are listed above, so the loop starts at 2 and fills up to the total: 23 more
    // for 25. These have no stamp, and a total below 2 still leaves two trainings.
    for (std::int64_t i = 2; i < total; ++i) c.trainings.push_back(training(false, false, 0, std::nullopt));
    return c;
  }

  // A device present with its relaxation baseline known.
  void deviceReady() {
    device->device = true;
    run->setTrainingRelaxBaseline(0.5);
  }

  // Goes to the screen and lets the navigation settle, then returns the same pointer so that a
  // test can create and open in one expression.
  template <typename T>
  T* open(T* screen) {
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  QWidget* top() const { return navigator->contentOf(navigator->stack().top()->id); }
  template <typename T>
  T* topContent() const {
    // Accepts either the page itself or its first descendant of type T, and gives null when the
    // page has no content or no such widget.
    QWidget* content = top();
    if (!content) return nullptr;
    if (auto* self = qobject_cast<T*>(content)) return self;
    return content->findChild<T*>();
  }
  // The caller of the maker owns the player. The list keeps a plain pointer, valid only while that
  // owner keeps the player alive.
  CoursePlayerMaker playerMaker() {
    return [this] {
      auto player = std::make_unique<FakeAudioPlayer>();
      players.push_back(player.get());
      return player;
    };
  }

  ScopedLanguage language{QStringLiteral("en")};
  // A fixed noon in UTC, so time stamps do not depend on the day the tests run.
  app::Instant start{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours(12)};
  CallLog calls;
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>(&calls);
  // Players made for the run holder. Those made through playerMaker() go to players instead, so a
  // test can tell the two apart.
  std::vector<FakeAudioPlayer*> runPlayers;
  std::shared_ptr<CourseScreenBloc> run = std::make_shared<CourseScreenBloc>(
      [this] {
        auto player = std::make_unique<FakeAudioPlayer>();
        runPlayers.push_back(player.get());
        return player;
      },
      std::make_shared<FakeFileCache>());
  // A real settings file inside the temporary folder, so nothing is read from or written to the
  // user's own preferences.
  std::shared_ptr<CourseSettingsBloc> settings = std::make_shared<CourseSettingsBloc>(
      std::make_shared<QSettings>(folder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat));
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  // Shared with the playlist cubit below and therefore declared before it. The run holder has a
  // separate cache of its own.
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  std::shared_ptr<FakePlaylistCubit> playlists = std::make_shared<FakePlaylistCubit>(cache);
  std::shared_ptr<RecordingCourseCubit> courses = std::make_shared<RecordingCourseCubit>(&calls);
  std::vector<FakeAudioPlayer*> players;
};

}  // namespace lumaro::test
