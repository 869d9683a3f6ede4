// The trainings' road: the real holders on the manual scheduler with the real backend
// client against the fake backend over TLS, and the real file cache fetching from a
// loopback HTTPS server.

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QSslCertificate>

#include <fstream>

#include "app/bloc/course/course_cubits.h"
#include "app/bloc/periodic_send/periodic_send_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/scoped_language.h"
#include "app/support/training_feeder.h"
#include "library_test_paths.h"
#include "support/fake_collector.h"

namespace lumaro::test {
namespace {

using api::OrderedJson;

// Parses the golden file anew for each fixture object, so a test that changed its copy could not
// affect another.
OrderedJson fixture() {
  std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/trainings/road.json");
  return OrderedJson::parse(in);
}

class TrainingsRoadTest : public BackendClientTest {
 protected:
  TrainingsRoadTest() {
    signIn();
    // The override returns the same instant at each call, however far the scheduler is advanced.
    // Stamps taken at the start and at the end of a run are therefore equal, and expectedBody
    // relies on that.
    const auto clock = QDateTime::fromString(QString::fromStdString(golden.at("wallClock")), Qt::ISODateWithMs);
    app::setWallClock([at = app::Instant(std::chrono::milliseconds(clock.toMSecsSinceEpoch()))] { return at; });
  }
  // The override is set through a free function and outlives the fixture object, so it is cleared
  // here. Otherwise later tests in the process would go on reading the golden time.
  ~TrainingsRoadTest() override { app::setWallClock({}); }

  // Queues one 200 answer with the JSON text as its body. Call it before the request it is meant
  // for is started.
  void answer(const std::string& path, const OrderedJson& body) {
    backend.Script("GET", path, {{.status = 200, .body = body.dump()}});
  }
  // Hands start a completion callback and pumps until that callback has run. The result passed to
  // it is dropped, so callers check the cubit's state afterwards. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  void wait(const std::function<void(AsyncDone)>& start) {
    bool done = false;
    start([&](AsyncResult) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }

  // Initialised before the constructor's body runs, which already reads wallClock from it.
  OrderedJson golden = fixture();
  std::shared_ptr<AlwaysOnline> online = std::make_shared<AlwaysOnline>();
};

TEST_F(TrainingsRoadTest, GoldenCoursesBecomeTheExpectedCoursesInTwoTimeZones) {
  // Only the timers have golden values per zone. The other fields are compared with the same
  // expectedCourses in each pass, so they must not depend on the zone.
  for (const auto& [zone, timers] : golden.at("expectedTimers").items()) {
    ScopedTimeZone inZone(zone.c_str());
    // A new cubit for each zone, built after the zone is set, so no course parsed under the
    // previous zone is carried over.
    CourseCubit cubit(api(), online);
    answer("/profile-courses/list", golden.at("courses"));
    wait([&](AsyncDone done) { cubit.getCourses(done); });
    EXPECT_EQ(cubit.state().kind, CourseState::Kind::successCourses);
    // ASSERT, because the loop below indexes expectedCourses by the cubit's own count.
    ASSERT_EQ(cubit.courses().size(), golden.at("expectedCourses").size());
    for (std::size_t i = 0; i < cubit.courses().size(); ++i) {
      const auto& course = cubit.courses()[i];
      const auto& expected = golden.at("expectedCourses")[i];
      const auto written = course.toJson();
      EXPECT_EQ(written.at("uuid"), expected.at("uuid"));
      EXPECT_EQ(written.at("courseType"), expected.at("courseType"));
      // A course without a status writes no key at all, while the golden file has an entry for it.
      // The default OrderedJson is null, so a missing key equals a golden null.
      EXPECT_EQ(written.contains("status") ? written.at("status") : OrderedJson(), expected.at("status"));
      EXPECT_EQ(written.at("trainingsCompletedCount"), expected.at("trainingsCompletedCount"));
      // Gathers one field of all trainings into one array, so a single comparison checks the
      // values, their order and the number of trainings.
      OrderedJson retries = OrderedJson::array(), successes = OrderedJson::array(), focus = OrderedJson::array(),
                  shown = OrderedJson::array();
      for (const auto& training : written.at("trainings")) {
        retries.push_back(training.at("retries"));
        successes.push_back(training.at("isSuccessful"));
        focus.push_back(training.at("focusState"));
        // A missing timer becomes null here too. Skipping it would shift the later timers against
        // their trainings.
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
  // The size is asserted before the elements are read. The two that remain must also keep the
  // order checked below.
  ASSERT_EQ(cubit.quickTrainings().size(), 2u);
  EXPECT_EQ(cubit.quickTrainings()[0].type, QuickTrainingType::universal6mTraining);
  EXPECT_EQ(cubit.quickTrainings()[1].type, QuickTrainingType::guidedMeditation);
}

TEST_F(TrainingsRoadTest, ATrackFetchedIntoTheRealCacheMakesItsPlaylistDownloaded) {
  // Serves the track over HTTPS on the loopback. Its CA file is given to the cache below, because
  // a certificate from a test CA is not in the system's store and the TLS handshake would fail.
  FakeCollector files;
  TempDir cacheFolder;
  QtFileCache::Options options;
  options.folder = QString::fromStdString(cacheFolder.path().string());
  options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(files.CaFile().string()));
  auto cache = std::make_shared<QtFileCache>(options);
  PlaylistCubit playlists(api(), cache);
  Playlist rain;
  rain.name = QStringLiteral("Rain");
  rain.playlistTracks = {{0, Track{.name = "Rain  Drops",
                                   .settings = {TrackType::guide},
                                   .url = QString::fromStdString(files.Url("/tracks/rain.mp3"))}}};
  // Checked before the download as well, so the true result at the end can only come from the
  // fetched file.
  EXPECT_FALSE(playlists.checkIsPlaylistDownloaded(rain));
  files.Script({{.status = 200, .body = "ID3 rain drops"}});
  std::optional<FileCacheResult> fetched;
  // The file is stored under trackKey of the same track. The playlist check has to look it up by
  // the same key, or the last expectation would fail although the download succeeded.
  cache->downloadFile(rain.playlistTracks[0].track.url, PlaylistCubit::trackKey(rain.playlistTracks[0].track),
                      [&](FileCacheResult r) { fetched = r; });
  // Guards the dereference below: until the callback has run, the optional is empty.
  ASSERT_TRUE(pumpUntil([&] { return fetched.has_value(); }));
  ASSERT_TRUE(*fetched) << fetched->error().toStdString();
  EXPECT_TRUE(playlists.checkIsPlaylistDownloaded(rain));
}

TEST_F(TrainingsRoadTest, ACourseRunEndsWithTheGoldenProgressPost) {
  // The cache has its own subfolder of the fixture's folder. Only the audio players are fakes in
  // this run.
  auto cache = std::make_shared<QtFileCache>(
      QtFileCache::Options{.folder = QString::fromStdString((folder / "cache").string())});
  CourseScreenBloc run([] { return std::make_unique<FakeAudioPlayer>(); }, cache);
  CourseCubit courses(api(), online);
  // The onboarding screen's set-up of the second day.
  run.level = 1;
  run.courseUuid = "c-1";
  run.trainingUuid = "t-2";
  // The duration is given in milliseconds and equals exactly the fifty ticks of the loop below.
  // Change both together.
  run.trainingDurationMs = 50 * CourseScreenBloc::kTickMs;
  run.setTrainingRelaxBaseline(1.0);
  run.startCourseStressResistance(PlaylistCubit::builtInPlaylists().front());
  std::vector<QString> states;
  auto watch = run.onState([&](const auto& s) { states.push_back(s->name()); });
  // Both inputs are set before the clock moves, so the tick that follows sees them. Ticks 10, 20,
  // 30, 40 and 50 report a low EEG value. The relax value is 2.0, above the baseline of 1.0, for
  // ticks 1 to 25 and 0.0, below it, for ticks 26 to 50.
  for (int tick = 1; tick <= 50; ++tick) {
    run.eegLowValue(tick % 10 == 0);
    run.setRelaxValue(tick <= 25 ? 2.0 : 0.0);
    scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
  }
  // One tick more than the training's fifty, so that the run has passed its end before the states
  // are examined.
  scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
  // CourseEnded is the last state but one, because one more state follows it. With fewer than two
  // states the subtraction wraps round and at() throws instead of reading outside the vector.
  ASSERT_EQ(states.at(states.size() - 2), "CourseEnded");
  // One entry for each of the fifty ticks; the extra tick adds none.
  EXPECT_EQ(run.successes.size(), 50u);

  // The execution screen's post of the result.
  backend.Script("POST", "/profile-course-progresses/training",
                 {{.status = 200, .body = R"({"data": {"attemptsCount": 1, "trainingsCompletedCount": 2,
                                                "trainingsTotalCount": 3}, "success": true})"}});
  // Nothing below calls getCourses. The list is scripted because sending the progress also reloads
  // the courses, as the count of three at the end shows.
  answer("/profile-courses/list", golden.at("courses"));
  // The measured fields are taken from the finished run and not written as literals, so the
  // comparison with the golden body also checks what the run computed. The percentage is rounded
  // to the nearest whole number, with halves going away from zero: 49.5 would be sent as 50.
  const api::ProfileCourseProgressRequest request{"s-1",
                                                  run.courseUuid,
                                                  run.trainingUuid,
                                                  "2026-12-17T07:10:00.000Z",
                                                  run.isSuccessful,
                                                  run.trainingRelaxBaseline,
                                                  run.trainingRelaxationAvg,
                                                  static_cast<std::int64_t>(std::lround(run.resultPercentage)),
                                                  "p-1"};
  std::optional<CourseCubit::ProgressResult> answered;
  courses.sendCourseProgress(request, [&](CourseCubit::ProgressResult r) { answered = r; });
  ASSERT_TRUE(pumpUntil([&] { return answered.has_value(); }));
  ASSERT_TRUE(*answered);
  const auto posted = backend.Requests("/profile-course-progresses/training");
  // Exactly one post: a repeated send would fail here even if its body were right.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(OrderedJson::parse(posted[0].body), golden.at("progressBody"));
  // The count is the 2 of the scripted answer to the post.
  EXPECT_EQ(courses.state().trainingsCompletedCount, 2);
  EXPECT_EQ(courses.courses().size(), 3u);
}

// A six-minute training on the real holder: its tracks come through the real file cache
// from a loopback HTTPS server, its result goes through the real backend client.
class QuickTrainingRoadTest : public TrainingsRoadTest {
 protected:
  QuickTrainingRoadTest() {
    // Every tick writes a trace line; six minutes would flood the test output.
    QLoggingCategory::setFilterRules(QStringLiteral("lumaro.trace.debug=false"));
    // The cache is set up with the loopback server's CA file, as in the playlist test above, and
    // is shared by the playlist cubit and the training cubit. A track fetched through it is thus
    // visible to both.
    QtFileCache::Options options;
    options.folder = QString::fromStdString(cacheFolder.path().string());
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(files.CaFile().string()));
    cache = std::make_shared<QtFileCache>(options);
    playlists = std::make_unique<PlaylistCubit>(api(), cache);
    cubit = std::make_shared<QuickTrainingCubit>([] { return std::make_unique<FakeAudioPlayer>(); }, cache, api());
    feeder = std::make_unique<TrainingFeeder>(*cubit);
  }

  // Fetches the playlist's two tracks into the cache as the playlist downloads do.
  Playlist downloadedPlaylist() {
    // One background and one positive track, so that each of the two source lists checked in
    // runSixMinutes gets one entry.
    Playlist playlist;
    playlist.name = QStringLiteral("Sea");
    playlist.playlistTracks = {{0, Track{.name = "Sea Waves",
                                         .settings = {TrackType::background},
                                         .url = QString::fromStdString(files.Url("/sea.mp3"))}},
                               {1, Track{.name = "Gulls",
                                         .settings = {TrackType::positive},
                                         .url = QString::fromStdString(files.Url("/gulls.mp3"))}}};
    // Two answers for two requests. The bodies are not compared later, so it does not matter which
    // track receives which.
    files.Script({{.status = 200, .body = "ID3 sea"}, {.status = 200, .body = "ID3 gulls"}});
    int fetched = 0;
    for (const auto& entry : playlist.playlistTracks)
      cache->downloadFile(entry.track.url, PlaylistCubit::trackKey(entry.track), [&](FileCacheResult r) {
        // EXPECT, because a failed download must still be counted; leaving the callback early
        // would make the pump below run until it gives up.
        EXPECT_TRUE(r) << r.error().toStdString();
        ++fetched;
      });
    // The callbacks write to the local counter, so the function has to stay here until both have
    // run. ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(pumpUntil([&] { return fetched == 2; }));
    EXPECT_TRUE(playlists->checkIsPlaylistDownloaded(playlist));
    return playlist;
  }

  // Prepares and runs six minutes: the relax value rises for 150 s (two levels won, the
  // third under way), then falls away.
  void runSixMinutes() {
    const QuickTraining training{
        .uuid = QuickTraining::kUniversalTrainingUuid, .duration = 6, .type = QuickTrainingType::universal6mTraining};
    // The session id comes back as externalSessionId in the expected body.
    cubit->onQuickCalibrationCompleted(QStringLiteral("session-1"), 0.3);
    // The expected body repeats 0.2 as alpha, 0.3 as beta and 0.5 as relaxBaseline. Changing these
    // arguments means changing expectedBody too.
    cubit->onBaselinesReceived(0.1, 0.2, 0.3, 0.4, 0.5, 0.5);
    cubit->preparePlaylist(std::chrono::seconds(10), downloadedPlaylist(), training);
    // The training may be started only once it is ready, which needs the playlist's files in the
    // cache.
    ASSERT_TRUE(cubit->state().is<quick_training_state::TrainingReady>());
    ASSERT_EQ(cubit->backgroundSources.size(), 1u);
    ASSERT_EQ(cubit->positiveSources.size(), 1u);
    // The scheduler's clock need not stand at zero here, so the curve is measured from this
    // moment.
    const auto start = scheduler.now();
    feeder->relax([start](Scheduler::Duration t) {
      // The curve starts at the baseline of 0.5, reaches 0.7 after 100 s and nearly 0.8 just
      // before 150 s, then drops to 0.0 for the rest of the run.
      const double s = std::chrono::duration<double>(t - start).count();
      return s < 150 ? 0.5 + 0.002 * s : 0.0;
    });
    cubit->startUniversal6mTraining(training);
    // Six minutes are 360 s; the extra second carries the run past its end.
    scheduler.advance(std::chrono::seconds(361));
    // Null when the cubit is in another state, hence the ASSERT before use. The levels are copied
    // out, so they stay valid when the cubit moves on to a new state.
    const auto* completed = cubit->state().as<quick_training_state::QuickTraining6mCompleted>();
    ASSERT_TRUE(completed);
    levels = completed->listTrainingLevelInfo;
  }

  // The golden body: the ten keys in order with the result of two won levels and the
  // share of the third.
  OrderedJson expectedBody(const std::string& externalUuid) const {
    // The wall clock stands still, so one UTC text with milliseconds serves both startAt and
    // finishedAt.
    const std::string wall = QDateTime::fromString(QString::fromStdString(golden.at("wallClock")), Qt::ISODateWithMs)
                                 .toUTC()
                                 .toString(Qt::ISODateWithMs)
                                 .toStdString();
    // Callers compare the dumped text, so the order of the keys counts as well as the values. The
    // result adds 100 for each of the two won levels to the third level's share: a share of 40
    // would give 240. The externalUuid is passed in, as it is not known beforehand.
    return OrderedJson{{"quickTrainingUuid", "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7"},
                       {"externalSessionId", "session-1"},
                       {"externalUuid", externalUuid},
                       {"startAt", wall},
                       {"finishedAt", wall},
                       {"resultPercent", 200 + levels.at(2).percent},
                       {"levelStarted", 1},
                       {"alpha", 0.2},
                       {"beta", 0.3},
                       {"relaxBaseline", 0.5}};
  }

  // Filter rules hold for the whole process, so the one set in the constructor is withdrawn for
  // the tests that follow.
  ~QuickTrainingRoadTest() override { QLoggingCategory::setFilterRules(QString()); }

  // Members are destroyed in reverse order. The feeder, which was given a reference to the cubit,
  // goes before it, and the cache folder is removed only after the holders that use the cache.
  ScopedLanguage language{QStringLiteral("en")};
  FakeCollector files;
  TempDir cacheFolder;
  std::shared_ptr<QtFileCache> cache;
  std::unique_ptr<PlaylistCubit> playlists;
  std::shared_ptr<QuickTrainingCubit> cubit;
  std::unique_ptr<TrainingFeeder> feeder;
  std::vector<TrainingLevelInfo> levels;
};

TEST_F(QuickTrainingRoadTest, ASixMinuteRunWinsTwoLevelsAndItsResultReachesTheBackend) {
  // Scripted before the run, because the cubit sends its result by itself when the training
  // completes.
  backend.Script("POST", "/quick-training-results/add", {{.status = 200, .body = R"({"success": true})"}});
  runSixMinutes();
  // If runSixMinutes stopped at a failed ASSERT, levels is empty and the test ends here, before
  // the indexing below.
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].percent, 100);
  EXPECT_EQ(levels[1].percent, 100);
  EXPECT_GT(levels[2].percent, 0);
  EXPECT_LT(levels[2].percent, 100);
  // Advancing the manual scheduler does not wait for the network, so the request's arrival has to
  // be pumped for.
  ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/quick-training-results/add").size() == 1; }));
  const auto sent = OrderedJson::parse(backend.Requests("/quick-training-results/add")[0].body);
  // The externalUuid is taken from the sent body itself, so this line says nothing about its form.
  // The next line checks its length: 32 hex digits and four hyphens make 36.
  EXPECT_EQ(sent.dump(), expectedBody(sent.at("externalUuid").get<std::string>()).dump());
  EXPECT_EQ(sent.at("externalUuid").get<std::string>().size(), 36u);
}

TEST_F(QuickTrainingRoadTest, AResultTheBackendRefusesWaitsInTheOfflineStoreForTheNextPass) {
  backend.Script("POST", "/quick-training-results/add", {{.status = 503}});
  runSixMinutes();
  // The refusal is only logged; the request stays in the offline store.
  ASSERT_TRUE(pumpUntil([&] { return trace.filter("Quick training result not accepted").size() == 1; }));
  ASSERT_EQ(others->getNotUploadedOtherRequests().size(), 1u);
  // A copy, since the store is empty by the time its externalUuid is compared.
  const auto stored = others->getNotUploadedOtherRequests()[0];
  EXPECT_EQ(stored.path.toStdString(), "/quick-training-results/add");
  // Forgets the refused attempt, so that the count of one below covers only the re-send.
  backend.ClearRequests();
  // The re-send pass reads the same repositories as the backend client.
  container.registerSingleton<LocalSessionRepository>(sessions);
  container.registerSingleton<LocalNfbRepository>(nfbs);
  container.registerSingleton<LocalStateRepository>(states);
  container.registerSingleton<LocalOtherRequestRepository>(others);
  // The bloc is given the container, so the repositories are registered before it is built.
  PeriodicSendBloc bloc(container);
  bloc.start();
  // Starting alone is not enough: the pass runs when the manual clock has moved on by kPassDelay.
  scheduler.advance(PeriodicSendBloc::kPassDelay);
  // The store becomes empty only when the re-sent request has been accepted and its record
  // removed.
  ASSERT_TRUE(pumpUntil([&] { return others->getNotUploadedOtherRequests().empty(); }));
  const auto requests = backend.Requests("/quick-training-results/add");
  ASSERT_EQ(requests.size(), 1u);
  const auto sent = OrderedJson::parse(requests[0].body);
  // The re-sent body carries the stored externalUuid and is otherwise the same as a first send, so
  // the retry does not turn into a new result.
  EXPECT_EQ(sent.dump(), expectedBody(stored.externalUuid.toStdString()).dump());
}

}  // namespace
}  // namespace lumaro::test
