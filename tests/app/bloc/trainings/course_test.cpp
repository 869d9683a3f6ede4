// CourseCubit's loads and progress posts, and CourseScreenBloc's runs.

#include <gtest/gtest.h>

#include "app/bloc/course/course_cubits.h"
#include "app/screens/training/course/course_steps.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/manual_scheduler.h"

namespace {

using namespace std::chrono_literals;
using lumaro::test::FailingApiService;
using lumaro::test::FakeAudioPlayer;
using lumaro::test::FakeFileCache;
using lumaro::test::ManualScheduler;
using CourseKind = CourseState::Kind;

// Stands in for the platform's network check. Offline is expressed as an empty set of connection
// kinds, not as a kind of its own. Tests flip the flag between loads, since the cubit holds this
// same object through a shared pointer.
class SwitchableConnectivity final : public app::Connectivity {
 public:
  std::set<app::ConnectionKind> connectionKinds() const override {
    return online ? std::set{app::ConnectionKind::Ethernet} : std::set<app::ConnectionKind>{};
  }
  bool online = true;
};

// Answers the course calls with what the test put in.
class CoursesApi final : public FailingApiService {
 public:
  // Counts the request before choosing the answer, so failed requests count too and an unchanged
  // counter proves that the cubit never got here. A set status becomes an http error whose
  // response body is the text the cubit may show. The callback runs before the method returns, and
  // load() relies on that.
  void getCourses(api::ApiCallback<api::CourseResponse> done) override {
    ++courseRequests;
    if (status) {
      api::HttpResponse response;
      response.statusCode = *status;
      response.data = "server says no";
      api::HttpError error;
      error.kind = api::HttpErrorKind::badResponse;
      error.response = response;
      return done(std::unexpected(api::ApiError{api::ApiError::Kind::http, "failed", error}));
    }
    done(courses);
  }
  // Ignores the request's content. Without a prepared answer it reports the base fake's
  // unavailable error, so a test that forgets to set one sees a failure and not an empty success.
  void sendCourseProgress(const api::ProfileCourseProgressRequest&,
                          api::ApiCallback<api::ProfileCourseProgressResponse> done) override {
    if (!progress) return done(unavailable());
    done(*progress);
  }
  api::CourseResponse courses{{}, true};
  // While this is empty, getCourses answers with the prepared courses; a value turns every later
  // answer into that http status.
  std::optional<int> status;
  std::optional<api::ProfileCourseProgressResponse> progress;
  int courseRequests = 0;
};

// Member order matters here. The api and network exist before the cubit that is built from them,
// and the recorded states exist before the subscription that writes into them. Destruction runs in
// reverse, so the subscription goes before the vector it fills.
class CourseCubitTest : public ::testing::Test {
 protected:
  std::shared_ptr<CoursesApi> api = std::make_shared<CoursesApi>();
  std::shared_ptr<SwitchableConnectivity> network = std::make_shared<SwitchableConnectivity>();
  CourseCubit cubit{api, network};
  std::vector<CourseState> states;
  Subscription watch = cubit.onState([this](const CourseState& s) { states.push_back(s); });

  std::vector<CourseKind> kinds() const {
    std::vector<CourseKind> out;
    for (const auto& s : states) out.push_back(s.kind);
    return out;
  }
  // Checks right after the call that the callback has run, which works because the fakes answer
  // synchronously. It ignores the result, so the same helper serves successful, failed and offline
  // loads.
  void load() {
    bool done = false;
    cubit.getCourses([&](AsyncResult) { done = true; });
    EXPECT_TRUE(done);
  }
};

// The second answer still lists course "c" but has success false, so the list in it must be
// ignored and the course held from the first load dropped. The error is a passing state:
// successCourses follows it, which is why the message is read from states[1] and not from the last
// state.
TEST_F(CourseCubitTest, AnAnswerWithoutSuccessIsAnErrorAndEmptiesTheCourses) {
  api->courses.list.push_back({.uuid = "c"});
  load();
  EXPECT_EQ(cubit.courses().size(), 1u);
  states.clear();
  api->courses.success = false;
  load();
  EXPECT_EQ(kinds(),
            (std::vector{CourseKind::waitingCourses, CourseKind::exeptionCourses, CourseKind::successCourses}));
  EXPECT_EQ(states[1].message, "error");
  // The test sets no total anywhere, so 25 is a default.
  EXPECT_EQ(states[1].trainingsTotalCount, 25);
  EXPECT_TRUE(cubit.courses().empty());
}

// Runs three failures on one cubit. A 502 gets the server error kind, a 404 hands on the response
// body as message, and a missing network ends the load early: two states instead of three and no
// closing successCourses.
TEST_F(CourseCubitTest, ServerErrorsAndMissingNetworkCarryNoCounters) {
  api->status = 502;
  load();
  EXPECT_EQ(kinds(), (std::vector{CourseKind::waitingCourses, CourseKind::internalServerErrorCourse,
                                  CourseKind::successCourses}));
  EXPECT_FALSE(states.back().attemptsCount);
  EXPECT_FALSE(states.back().trainingsTotalCount);
  states.clear();
  api->status = 404;
  load();
  EXPECT_EQ(states.at(1).message, "server says no");
  states.clear();
  network->online = false;
  // Taken before the offline load, so that the comparison below shows no request went out.
  const int requests = api->courseRequests;
  load();
  EXPECT_EQ(kinds(), (std::vector{CourseKind::waitingCourses, CourseKind::wifiErrorConnectionCourse}));
  EXPECT_EQ(api->courseRequests, requests);
}

// Runs the same conversion east and west of UTC, so a timer that mixes up local time and UTC fails
// in at least one zone. POSIX zone strings count westward, hence -5:30 for a zone ahead of UTC.
// The second one is on daylight time, four hours behind UTC, on the dates used.
TEST_F(CourseCubitTest, TimersFollowTheCourseStatusInLocalTime) {
  for (const char* zone : {"<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0"}) {
    lumaro::test::ScopedTimeZone inZone(zone);
    const app::Instant now = app::currentInstant();
    // Freezes the clock at one instant; otherwise the timers, written with the current time, could
    // not be compared for equality.
    app::setWallClock([now] { return now; });
    // A successful attempt ending up in three fields of the first training: 80 as its focus state,
    // the true as isSuccessful, and its mere presence as one retry.
    api::Progress won{"+00:00", "2025-03-14T10:00:00.000Z", 80, 1.5, 1.2, true};
    api::Training first{.uuid = "t1", .duration = 9, .retryDelayHours = 3, .delay = 0, .progresses = {won}};
    api::Training second{.uuid = "t2", .duration = 9, .retryDelayHours = 3, .delay = 24};
    api::Training third{.uuid = "t3", .delay = 24};
    // Has no profile course, meaning the user has not joined it: the status stays empty, the
    // completed count is 0 and every training's timer is simply the current time, whatever its
    // delay.
    api::CourseData none{.uuid = "d47165b9-b8b7-40fe-933d-379aab041b57", .trainings = {first, second}};
    api::CourseData running{.uuid = "c",
                            .trainings = {first, second, third},
                            .profileCourses = {{4, std::nullopt, api::CourseStatus::inProgress}}};
    const auto plain = CourseCubit::toBciCourse(none);
    EXPECT_FALSE(plain.status);
    EXPECT_EQ(plain.courseType, CourseType::threeTrainingsForTest);
    EXPECT_EQ(plain.trainingsCompletedCount, 0);
    for (const auto& t : plain.trainings) EXPECT_EQ(t.timer, api::isoDateTime(app::toLocalDateTime(now))) << zone;

    const auto course = CourseCubit::toBciCourse(running);
    // Comes from the profile course's own counter. Only one training here has an attempt, so
    // counting attempts would give 1.
    EXPECT_EQ(course.trainingsCompletedCount, 4);
    EXPECT_FALSE(course.trainings[0].timer);  // its last attempt succeeded
    // The second training opens its own 24 hour delay after the previous one's attempt: 10:00 UTC
    // on 14 March becomes 10:00 UTC on 15 March. Neither the 3 hour retry delay nor the duration
    // of 9 is added. On the local clock that is 15:30 in the first zone and 06:00 in the second.
    const QDateTime opens = QDateTime::fromString(*course.trainings[1].timer, Qt::ISODateWithMs);
    EXPECT_EQ(opens.toUTC(), QDateTime(QDate(2025, 3, 15), QTime(10, 0), Qt::UTC)) << zone;
    // Qt reads a date string without an offset as local time and one ending in Z as UTC, so this
    // checks that the timer text carries no UTC mark.
    EXPECT_EQ(opens.timeSpec(), Qt::LocalTime);
    EXPECT_FALSE(course.trainings[2].timer);  // the previous one has no attempt
    EXPECT_TRUE(course.trainings[0].isSuccessful);
    EXPECT_EQ(course.trainings[0].focusState, 80);
    EXPECT_EQ(course.trainings[0].retries, 1);
    // The clock is set through a free function and outlasts this pass; clearing it lets the next
    // zone take a fresh current time.
    app::setWallClock({});
  }
}

// Follows a freshly joined course from conversion to the steps on screen. With no attempt to count
// from, the first training gets the current time as its timer, while the later ones get none and
// so stay locked, even the third, which sets no delay.
TEST_F(CourseCubitTest, AnEnrolledCourseWithoutAnAttemptOpensItsFirstTrainingAtOnce) {
  const app::Instant now = app::currentInstant();
  app::Instant clock = now;
  // The lambda reads the variable by reference, so assigning to it later moves the time.
  app::setWallClock([&clock] { return clock; });
  // A course the user joined: in progress, nothing completed, no training attempted.
  api::CourseData enrolled{.uuid = "c",
                           .trainingsTotalCount = 3,
                           .trainings = {{.uuid = "t1", .duration = 5}, {.uuid = "t2", .delay = 24}, {.uuid = "t3"}},
                           .profileCourses = {{0, std::nullopt, api::CourseStatus::inProgress}}};
  const BciCourse course = CourseCubit::toBciCourse(enrolled);
  EXPECT_EQ(course.trainings[0].timer, api::isoDateTime(app::toLocalDateTime(now)));
  EXPECT_FALSE(course.trainings[1].timer);
  EXPECT_FALSE(course.trainings[2].timer);
  // Puts the first timer two seconds into the past, so the course counts as ready and its first
  // step as startable.
  clock = now + 2s;
  EXPECT_TRUE(course.isReady());
  const QDateTime later = app::toLocalDateTime(clock);
  const CourseSteps steps = buildCourseSteps(course, later, true);
  ASSERT_EQ(steps.steps.size(), 3u);
  EXPECT_EQ(steps.steps[0].state, StressCourseState::start);
  EXPECT_EQ(steps.steps[1].state, StressCourseState::locked);
  EXPECT_EQ(steps.steps[2].state, StressCourseState::locked);
  EXPECT_EQ(steps.selectedStepIndex, 0);
  EXPECT_FALSE(isCourseInBreak(course, later));
  app::setWallClock({});
}

// Sends three progress posts on one cubit. A full answer sets the counters and triggers one
// reload, and the counters survive that reload. An answer lacking one counter is rejected whole,
// and a failed request leaves the cubit in the waiting state, with no error state after it.
TEST_F(CourseCubitTest, AProgressAnswerWithAllCountersSetsThemAndReloads) {
  api->progress = api::ProfileCourseProgressResponse{{2, 3, 25}, true};
  std::optional<CourseCubit::ProgressResult> answer;
  cubit.sendCourseProgress({}, [&](CourseCubit::ProgressResult r) { answer = r; });
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(api->courseRequests, 1);
  EXPECT_EQ(cubit.state().attemptsCount, 2);
  EXPECT_EQ(cubit.state().trainingsCompletedCount, 3);
  EXPECT_EQ(cubit.state().kind, CourseKind::successCourses);

  states.clear();
  // The total is missing, so the 5 and 6 must not be taken over either: attemptsCount is still the
  // 2 from the first answer.
  api->progress = api::ProfileCourseProgressResponse{{5, 6, std::nullopt}, true};
  cubit.sendCourseProgress({}, [&](CourseCubit::ProgressResult r) { answer = r; });
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  EXPECT_EQ(kinds(), (std::vector{CourseKind::waitingCourses, CourseKind::exeptionCourses}));
  EXPECT_EQ(states.back().message, "Invalid response data");
  EXPECT_EQ(states.back().attemptsCount, 2);

  states.clear();
  api->progress.reset();
  cubit.sendCourseProgress({}, [&](CourseCubit::ProgressResult r) { answer = r; });
  EXPECT_FALSE(*answer);
  EXPECT_EQ(cubit.state().kind, CourseKind::waitingCourses);
}

// Uses a cubit and fake of its own, because the shared fake has no answer for quick trainings. Of
// the two entries sent, only the one with a known type may arrive.
TEST_F(CourseCubitTest, QuickTrainingsOfUnknownTypeAreDropped) {
  struct Api final : FailingApiService {
    void getQuickTrainings(api::ApiCallback<api::SortResponse<QuickTraining>> done) override {
      done(api::SortResponse<QuickTraining>{
          std::nullopt,
          {{"a", 6, {}, QuickTrainingType::universal6mTraining}, {"b", 3, {}, QuickTrainingType::unknown}},
          true});
    }
  };
  CourseCubit course{std::make_shared<Api>(), network};
  // Passes an empty callback, so the outcome shows only in the cubit's own list.
  course.getQuitTrainings({});
  ASSERT_EQ(course.quickTrainings().size(), 1u);
  EXPECT_EQ(course.quickTrainings()[0].uuid, "a");
  course.setTrainingsTotalCount(9);
  EXPECT_EQ(course.state().kind, CourseKind::plain);
  course.clearState();
  EXPECT_EQ(course.state(), CourseState{});
}

// The scheduler, cache and player list are declared ahead of the bloc, whose player factory writes
// into that list. Time moves only through the scheduler, which lets the tests place each value
// exactly before a tick.
class CourseScreenTest : public ::testing::Test {
 protected:
  ManualScheduler scheduler;
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  std::vector<FakeAudioPlayer*> players;  // artifact, positive, negative, background
  // The bloc owns the players; the test keeps raw pointers, taken before ownership moves, and may
  // use them only while the bloc lives.
  CourseScreenBloc bloc{[this] {
                          auto player = std::make_unique<FakeAudioPlayer>();
                          players.push_back(player.get());
                          return player;
                        },
                        cache};
  std::vector<QString> states;
  Subscription watch = bloc.onState([this](const auto& s) { states.push_back(s->name()); });

  // Covers each way a track can get its sound. The two bird tracks name a bundled asset, "Rain"
  // has none and is found in the cache under its key "rain", and "Missing" has neither, so a run
  // has to do without it.
  Playlist playlist() {
    Playlist p;
    p.playlistTracks = {
        {0, Track{.name = "bird positive", .settings = {TrackType::positive}, .assetPath = "audio/birds_positive.mp3"}},
        {0, Track{.name = "bird negative", .settings = {TrackType::negative}, .assetPath = "audio/birds_negative.mp3"}},
        {0, Track{.name = "Rain", .settings = {TrackType::background}}},
        {0, Track{.name = "Missing", .settings = {TrackType::guide}}}};
    cache->put("rain", "https://files.example/rain.mp3", {}, "rain");
    return p;
  }
};

// The first, third and fourth thresholds lie 2.5 % above the second argument: 2.0 gives 2.05 and
// 1.0 gives 1.025. A third argument that equals the second or is NaN adds nothing, so a bad value
// cannot spoil the threshold. The samples mirror each other: 0.8 against 1.0 is silent on the
// positive side, 1.5 on the negative one.
TEST_F(CourseScreenTest, ThresholdsAndFeedbackSamples) {
  EXPECT_DOUBLE_EQ(CourseScreenBloc::courseThreshold(1, 2.0, 9.0), 2.05);
  EXPECT_DOUBLE_EQ(CourseScreenBloc::courseThreshold(7, 1.0, 3.0), 2.075);
  EXPECT_DOUBLE_EQ(CourseScreenBloc::courseThreshold(3, 1.0, 1.0), 1.025);
  EXPECT_DOUBLE_EQ(CourseScreenBloc::courseThreshold(3, 1.0, std::nan("")), 1.025);
  EXPECT_DOUBLE_EQ(CourseScreenBloc::positiveSample(0.8, 1.0), 0.0);
  EXPECT_NEAR(CourseScreenBloc::negativeSample(0.8, 1.0), 0.571, 0.001);
  EXPECT_DOUBLE_EQ(CourseScreenBloc::positiveSample(1.5, 1.0), 1.0);
  EXPECT_NEAR(CourseScreenBloc::negativeSample(1.5, 1.0), 0.0, 1e-12);
  // Values at the band's edges never fail.
  for (double v : {-1e9, 0.5, 0.5000000001, 1.2, 1e9, std::nan("")}) EXPECT_NO_THROW(bloc.setRelaxValue(v));
}

TEST_F(CourseScreenTest, ARunTicksUntilItsTimeIsOverAndEndsWithItsResult) {
  bloc.trainingDurationMs = 1200;
  bloc.level = 1;
  bloc.setTrainingRelaxBaseline(1.0);
  bloc.startCourseStressResistance(playlist());
  EXPECT_EQ(bloc.backgroundSources.size(), 1u);  // the missing guide track is skipped
  EXPECT_EQ(players[1]->calls.back(), "play");
  EXPECT_TRUE(players[0]->looping());
  for (int i = 0; i < 12; ++i) {
    // Set before the clock advances, so the coming tick works with it.
    bloc.setRelaxValue(i < 6 ? 2.0 : 0.0);
    scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
  }
  // Ten ticks inside the time, the eleventh ends it, the twelfth never comes.
  EXPECT_EQ(states.size(), 11u + 1u);
  // The ending tick emits two states, the end first and then a timer state, so the end is not the
  // last state a listener sees.
  EXPECT_EQ(states.at(states.size() - 2), "CourseEnded");
  EXPECT_EQ(states.back(), "TimerCourseState");
  // The ending tick adds neither a success nor a chart point.
  EXPECT_EQ(bloc.successes.size(), 10u);
  EXPECT_EQ(bloc.chartPoints.size(), 10u);
  EXPECT_FALSE(bloc.isRunning());
  EXPECT_EQ(bloc.remainingMs, 0);
  EXPECT_GT(bloc.resultPercentage, 0);
  // Six values of 2.0 and five of 0.0 make 12 over 11. The value given before the ending tick
  // counts, the one after it does not.
  EXPECT_DOUBLE_EQ(bloc.trainingRelaxationAvg, 12.0 / 11);  // the values up to the end
  EXPECT_EQ(players[3]->calls.back(), "stop");
}

TEST_F(CourseScreenTest, ResultsRoundUpAboveFortyNine) {
  // Ends a run with a chosen share of successes. The list is replaced after the start, and the
  // duration is set to 0 so that the very next tick closes the run and computes the result from
  // that list.
  auto endWith = [this](int trues, int total) {
    bloc.startCourseStressResistance(Playlist{});
    bloc.successes.clear();
    for (int i = 0; i < total; ++i) bloc.successes.push_back(i < trues);
    bloc.trainingDurationMs = 0;
    scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
    return std::pair(bloc.resultPercentage, bloc.isSuccessful);
  };
  EXPECT_EQ(endWith(1, 2), std::pair(50.0, true));
  // 491 of 1000 is 49.1 % and passes, 489 is 48.9 % and fails, so the limit lies between them and
  // not at 50 %.
  EXPECT_TRUE(endWith(491, 1000).second);
  EXPECT_FALSE(endWith(489, 1000).second);
  // No tick recorded: 0 %, average 0.
  const auto [percent, success] = endWith(0, 0);
  EXPECT_EQ(percent, 0);
  EXPECT_FALSE(success);
  EXPECT_EQ(bloc.trainingRelaxationAvg, 0);
}

TEST_F(CourseScreenTest, TheTickThatMeetsTheEegLimitStillRecordsAndThenStops) {
  bloc.startCourseStressResistance(playlist());
  // The low values alone emit nothing; the next tick finds the limit met and reports it.
  for (int i = 0; i < 401; ++i) bloc.eegLowValue(true);
  scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
  EXPECT_EQ(states, (std::vector<QString>{"EegLowState", "TimerCourseState"}));
  EXPECT_EQ(bloc.successes.size(), 1u);
  EXPECT_EQ(players[0]->volume(), 0.5);
  // A further second brings no new state, which shows that the ticking has stopped.
  scheduler.advance(1s);
  EXPECT_EQ(states.size(), 2u);
}

TEST_F(CourseScreenTest, TwoRunsInARowBothSoundAfterADeviceLoss) {
  bloc.startCourseStressResistance(playlist());
  scheduler.advance(1s);
  bloc.deviceDisconnected();
  EXPECT_EQ(states.back(), "DeviceDisconnected");
  EXPECT_EQ(bloc.trainingRelaxBaseline, 0);
  EXPECT_FALSE(players[1]->current);  // released
  bloc.startCourseStressResistance(playlist());
  // The bloc goes on using the players created at construction, so the released ones must load
  // their sound again before they can play.
  for (auto* player : {players[1], players[2], players[3]}) {
    EXPECT_TRUE(player->current);
    EXPECT_EQ(player->calls.back(), "play");
  }
  scheduler.advance(5s);  // past the four-second fade-in
  bloc.setRelaxValue(3.0);
  scheduler.advance(std::chrono::milliseconds(CourseScreenBloc::kTickMs));
  EXPECT_GT(players[1]->volume(), 0);
}

}  // namespace
