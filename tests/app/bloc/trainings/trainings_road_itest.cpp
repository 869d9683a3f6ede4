// The trainings' road: the real holders on the manual scheduler with the real backend
// client against the fake backend over TLS, and the real file cache fetching from a
// loopback HTTPS server.

#include <gtest/gtest.h>

#include <QSslCertificate>

#include <fstream>

#include "app/bloc/course/course_cubits.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_audio_player.h"
#include "support/fake_collector.h"

namespace lumaro::test {
namespace {

using api::OrderedJson;

OrderedJson fixture() {
  std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/trainings/road.json");
  return OrderedJson::parse(in);
}

class AlwaysOnline final : public app::Connectivity {
 public:
  std::set<app::ConnectionKind> connectionKinds() const override { return {app::ConnectionKind::Wifi}; }
};

class TrainingsRoadTest : public BackendClientTest {
 protected:
  TrainingsRoadTest() {
    signIn();
    const auto clock = QDateTime::fromString(QString::fromStdString(golden.at("wallClock")), Qt::ISODateWithMs);
    app::setWallClock([at = app::Instant(std::chrono::milliseconds(clock.toMSecsSinceEpoch()))] { return at; });
  }
  ~TrainingsRoadTest() override { app::setWallClock({}); }

  void answer(const std::string& path, const OrderedJson& body) {
    backend.Script("GET", path, {{.status = 200, .body = body.dump()}});
  }
  void wait(const std::function<void(AsyncDone)>& start) {
    bool done = false;
    start([&](AsyncResult) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }

  OrderedJson golden = fixture();
  std::shared_ptr<AlwaysOnline> online = std::make_shared<AlwaysOnline>();
};

TEST_F(TrainingsRoadTest, GoldenCoursesBecomeTheExpectedCoursesInTwoTimeZones) {
  for (const auto& [zone, timers] : golden.at("expectedTimers").items()) {
    ScopedTimeZone inZone(zone.c_str());
    CourseCubit cubit(api(), online);
    answer("/profile-courses/list", golden.at("courses"));
    wait([&](AsyncDone done) { cubit.getCourses(done); });
    EXPECT_EQ(cubit.state().kind, CourseState::Kind::successCourses);
    ASSERT_EQ(cubit.courses().size(), golden.at("expectedCourses").size());
    for (std::size_t i = 0; i < cubit.courses().size(); ++i) {
      const auto& course = cubit.courses()[i];
      const auto& expected = golden.at("expectedCourses")[i];
      const auto written = course.toJson();
      EXPECT_EQ(written.at("uuid"), expected.at("uuid"));
      EXPECT_EQ(written.at("courseType"), expected.at("courseType"));
      EXPECT_EQ(written.contains("status") ? written.at("status") : OrderedJson(), expected.at("status"));
      EXPECT_EQ(written.at("trainingsCompletedCount"), expected.at("trainingsCompletedCount"));
      OrderedJson retries = OrderedJson::array(), successes = OrderedJson::array(), focus = OrderedJson::array(),
                  shown = OrderedJson::array();
      for (const auto& training : written.at("trainings")) {
        retries.push_back(training.at("retries"));
        successes.push_back(training.at("isSuccessful"));
        focus.push_back(training.at("focusState"));
        shown.push_back(training.contains("timer") ? training.at("timer") : OrderedJson());
      }
      EXPECT_EQ(retries, expected.at("retries"));
      EXPECT_EQ(successes, expected.at("isSuccessful"));
      EXPECT_EQ(focus, expected.at("focusState"));
      EXPECT_EQ(shown, timers.at(expected.at("uuid").get<std::string>())) << zone;
    }
  }
}

TEST_F(TrainingsRoadTest, QuickTrainingsOfUnknownTypeAreDropped) {
  CourseCubit cubit(api(), online);
  answer("/quick-trainings/list", golden.at("quickTrainings"));
  wait([&](AsyncDone done) { cubit.getQuitTrainings(done); });
  ASSERT_EQ(cubit.quickTrainings().size(), 2u);
  EXPECT_EQ(cubit.quickTrainings()[0].type, QuickTrainingType::universal6mTraining);
  EXPECT_EQ(cubit.quickTrainings()[1].type, QuickTrainingType::guidedMeditation);
}

TEST_F(TrainingsRoadTest, ATrackFetchedIntoTheRealCacheMakesItsPlaylistDownloaded) {
  FakeCollector files;
  TempDir cacheFolder;
  QtFileCache::Options options;
  options.folder = QString::fromStdString(cacheFolder.path().string());
  options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(files.CaFile().string()));
  auto cache = std::make_shared<QtFileCache>(options);
  PlaylistCubit playlists(api(), cache);
  Playlist rain;
  rain.name = QStringLiteral("Rain");
  rain.playlistTracks = {{0, Track{.name = "Rain  Drops", .settings = {TrackType::guide},
                                  .url = QString::fromStdString(files.Url("/tracks/rain.mp3"))}}};
  EXPECT_FALSE(playlists.checkIsPlaylistDownloaded(rain));
  files.Script({{.status = 200, .body = "ID3 rain drops"}});
  std::optional<FileCacheResult> fetched;
  cache->downloadFile(rain.playlistTracks[0].track.url, PlaylistCubit::trackKey(rain.playlistTracks[0].track),
                      [&](FileCacheResult r) { fetched = r; });
  ASSERT_TRUE(pumpUntil([&] { return fetched.has_value(); }));
  ASSERT_TRUE(*fetched) << fetched->error().toStdString();
  EXPECT_TRUE(playlists.checkIsPlaylistDownloaded(rain));
}

TEST_F(TrainingsRoadTest, ACourseRunEndsWithTheGoldenProgressPost) {
  auto cache = std::make_shared<QtFileCache>(QtFileCache::Options{.folder = QString::fromStdString((folder / "cache").string())});
  CourseScreenBloc run([] { return std::make_unique<FakeAudioPlayer>(); }, cache);
  CourseCubit courses(api(), online);
  // The onboarding screen's set-up of the second day.
  run.level = 1;
  run.courseUuid = "c-1";
  run.trainingUuid = "t-2";
  run.trainingDurationMs = 50 * CourseScreenBloc::kTickMs;
  run.setTrainingRelaxBaseline(1.0);
  run.startCourseStressResistance(PlaylistCubit::builtInPlaylists().front());
  std::vector<QString> states;
  auto watch = run.onState([&](const auto& s) { states.push_back(s->name()); });
  for (int tick = 1; tick <= 50; ++tick) {
    run.eegLowValue(tick % 10 == 0);
    run.setRelaxValue(tick <= 25 ? 2.0 : 0.0);
    scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
  }
  scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
  ASSERT_EQ(states.at(states.size() - 2), "CourseEnded");
  EXPECT_EQ(run.successes.size(), 50u);

  // The execution screen's post of the result.
  backend.Script("POST", "/profile-course-progresses/training",
                 {{.status = 200, .body = R"({"data": {"attemptsCount": 1, "trainingsCompletedCount": 2,
                                                "trainingsTotalCount": 3}, "success": true})"}});
  answer("/profile-courses/list", golden.at("courses"));
  const api::ProfileCourseProgressRequest request{
      "s-1", run.courseUuid, run.trainingUuid, "2026-12-17T07:10:00.000Z", run.isSuccessful,
      run.trainingRelaxBaseline, run.trainingRelaxationAvg,
      static_cast<std::int64_t>(std::lround(run.resultPercentage)), "p-1"};
  std::optional<CourseCubit::ProgressResult> answered;
  courses.sendCourseProgress(request, [&](CourseCubit::ProgressResult r) { answered = r; });
  ASSERT_TRUE(pumpUntil([&] { return answered.has_value(); }));
  ASSERT_TRUE(*answered);
  const auto posted = backend.Requests("/profile-course-progresses/training");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(OrderedJson::parse(posted[0].body), golden.at("progressBody"));
  EXPECT_EQ(courses.state().trainingsCompletedCount, 2);
  EXPECT_EQ(courses.courses().size(), 3u);
}

}  // namespace
}  // namespace lumaro::test
