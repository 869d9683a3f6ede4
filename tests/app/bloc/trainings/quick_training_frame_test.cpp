// The run frame of the quick trainings: playlist preparation, inputs, volumes, the level
// bookkeeping, the completion of the training for sleep, device loss and the upload.

#include <QFile>

#include "app/bloc/quick_training/quick_training_rules.h"
#include "app/models/training/quick_training_type_extension.h"
#include "app/support/router_fixture.h"
#include "app_test_paths.h"
#include "tests/app/bloc/trainings/quick_training_run_fixture.h"

using namespace std::chrono_literals;
using namespace quick_training_state;

namespace lumaro::test {
namespace {

// The pause counts in whole seconds: 10700 ms is cut to 10 s, which gives 3 × 60 + 3 × 10 = 210 s.
// The last guide has a pause too, unlike in PlaylistCubit's length, where gaps lie only between
// guides.
TEST_F(QuickTrainingRunTest, AGuidedMeditationPlansItsGuidesAndOnePausePerGuide) {
  probe().sourceDuration = 60s;
  auto playlist = playlistOf({assetTrack("guide1", TrackType::guide), assetTrack("guide2", TrackType::guide),
                              assetTrack("guide3", TrackType::guide), assetTrack("pos", TrackType::positive)});
  prepare(training(QuickTrainingType::guidedMeditation), playlist, 10700ms);
  EXPECT_EQ(cubit.totalDuration, 210s);
  EXPECT_EQ(cubit.guideDurations.size(), 3u);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].toString(), "QuickTrainingState.trainingLoading()");
  EXPECT_EQ(states[1].toString(), "QuickTrainingState.trainingReady(countDown: 5, totalDuration: 0:03:30.000000)");
  // The three guides are filed as background sources, since a meditation plays them through the
  // background player. The positive track is not among them.
  EXPECT_EQ(cubit.backgroundSources.size(), 3u);
  EXPECT_EQ(cubit.startTime, wallStart);
  // The probing player is released once the lengths are known.
  EXPECT_EQ(probe().calls.back(), "release");
  // Other kinds plan the training's minutes.
  prepare(training(QuickTrainingType::universal6mTraining, 6), playlist);
  EXPECT_EQ(cubit.totalDuration, 360s);
}

TEST_F(QuickTrainingRunTest, TracksAreFiledByTypeInTrackOrder) {
  Playlist playlist = playlistOf({assetTrack("b2", TrackType::background), assetTrack("p", TrackType::positive),
                                  assetTrack("fast", TrackType::positiveFast), assetTrack("n", TrackType::negative),
                                  assetTrack("u", TrackType::unknown), assetTrack("b1", TrackType::background)});
  // The order number outranks the place in the list: b2 stands first but is filed after b1.
  // Changing the number after building the playlist shows that sorting happens during the
  // preparation.
  playlist.playlistTracks[0].trackOrder = 9;  // b2 goes last
  prepare(training(QuickTrainingType::universal6mTraining), playlist);
  // Neither the fast positive track nor the one of unknown type turns up in the three lists, so a
  // track of an unhandled type is left out without failing the preparation.
  EXPECT_EQ(paths(cubit.backgroundSources), (QStringList{"audio/b1.mp3", "audio/b2.mp3"}));
  EXPECT_EQ(paths(cubit.positiveSources), QStringList{"audio/p.mp3"});
  EXPECT_EQ(paths(cubit.negativeSources), QStringList{"audio/n.mp3"});
  EXPECT_TRUE(cubit.guideDurations.empty());
}

// A built-in bird sound stands in when no positive source was filed, and it loops like a normal
// one. Nothing stands in for missing negative tracks, so that player never gets a source.
TEST_F(QuickTrainingRunTest, APlaylistWithoutPositiveTracksPlaysTheBirds) {
  prepare(training(QuickTrainingType::universal6mTraining), playlistOf({assetTrack("bg", TrackType::background)}));
  cubit.startUniversal6mTraining(training(QuickTrainingType::universal6mTraining));
  EXPECT_EQ(pathOf(positive().current), "audio/birds_positive.mp3");
  EXPECT_TRUE(positive().looping());
  EXPECT_EQ(positive().calls.back(), "play");
  EXPECT_EQ(pathOf(background().current), "audio/bg.mp3");
  EXPECT_EQ(background().volume(), 1);
  EXPECT_FALSE(negative().current);  // no negative sources, no negative loop
}

TEST_F(QuickTrainingRunTest, AStaleCachedTrackIsFetchedAgainBeforeTheRunIsReady) {
  cache->put("rain_drops", "https://files.example/rain.mp3", {}, "old");
  Playlist playlist = playlistOf({assetTrack("pos", TrackType::positive)});
  playlist.playlistTracks.push_back(
      {1, Track{.name = "Rain Drops", .settings = {TrackType::background}, .url = "https://files.example/rain.mp3"}});
  // A playlist update dated a day ahead makes the cached entry older than the playlist, which
  // marks it as stale. The date is taken from the app's current instant, so the test does not
  // depend on the real date.
  playlist.lastUpdate = app::toUtcDateTime(app::currentInstant() + std::chrono::hours(24)).toString(Qt::ISODate);
  // The path is copied now because the entry leaves the map during the preparation, and the check
  // for the deleted file needs it afterwards.
  const QString oldPath = cache->entries.at("rain_drops").filePath;
  prepare(training(QuickTrainingType::universal6mTraining), playlist);
  EXPECT_EQ(cache->removed, std::vector<QString>{"rain_drops"});
  EXPECT_FALSE(QFile::exists(oldPath));
  ASSERT_EQ(cache->downloads.size(), 1u);
  EXPECT_EQ(cache->downloads.front().url, "https://files.example/rain.mp3");
  EXPECT_EQ(cache->downloads.front().key, "rain_drops");
  // The fetch is still open, so the run must not be reported as ready; the state follows once the
  // answer below arrives.
  EXPECT_EQ(variants(), QStringList{"trainingLoading"});
  cache->answerDownload("new");
  EXPECT_EQ(variants(), (QStringList{"trainingLoading", "trainingReady"}));
  // The source has to be the path of the new entry, not the deleted one remembered above.
  EXPECT_EQ(paths(cubit.backgroundSources), QStringList{cache->entries.at("rain_drops").filePath});
}

TEST_F(QuickTrainingRunTest, AFreshCachedTrackIsUsedAsItIs) {
  const auto entry = cache->put("rain", "https://files.example/rain.mp3", {}, "audio");
  Playlist playlist = playlistOf({});
  playlist.playlistTracks.push_back({0, Track{.name = "Rain", .settings = {TrackType::positive}, .url = entry.url}});
  // An update from before the cache entry was made leaves the file valid, so no download starts
  // and the run becomes ready within the prepare call.
  playlist.lastUpdate = QStringLiteral("2020-01-01T00:00:00Z");
  prepare(training(QuickTrainingType::universal6mTraining), playlist);
  EXPECT_TRUE(cache->downloads.empty());
  EXPECT_EQ(paths(cubit.positiveSources), QStringList{entry.filePath});
  EXPECT_EQ(variants(), (QStringList{"trainingLoading", "trainingReady"}));
}

// Without a current training the sample handlers drop their values, while the heart rate is stored
// regardless. Setting currentTraining is enough to open the other buffers; no run has to be
// started.
TEST_F(QuickTrainingRunTest, LiveInputsWaitForATrainingButTheHeartRateAlwaysCounts) {
  cubit.onTrainingInfoReceived(1, 2);
  cubit.onProductivityMetricsReceived(3, 4);
  cubit.onFeedbackDataReceived({{FeedbackDataType::alpha, 5}});
  cubit.onCardioDataReceived(70);
  // The lengths are unsigned, so their sum is zero only if each of the three buffers is empty.
  EXPECT_EQ(cubit.relaxValueBuffer.length() + cubit.concentrationScoreBuffer.length() + cubit.alphaBuffer.length(), 0u);
  EXPECT_EQ(cubit.heartRateBuffer.length(), 1u);
  cubit.currentTraining = training(QuickTrainingType::universal6mTraining);
  cubit.onTrainingInfoReceived(1, 2);
  cubit.onProductivityMetricsReceived(3, 4);
  cubit.onFeedbackDataReceived(
      {{FeedbackDataType::alpha, 5}, {FeedbackDataType::beta, 6}, {FeedbackDataType::theta, 7}});
  // Shows which argument goes where: the first call fills productivity and relax, the second alpha
  // gravity and concentration. Different numbers per argument make a swap visible.
  EXPECT_EQ(cubit.productivityBuffer.items().back(), 1);
  EXPECT_EQ(cubit.relaxValueBuffer.items().back(), 2);
  EXPECT_EQ(cubit.alphaGravityScoreBuffer.items().back(), 3);
  EXPECT_EQ(cubit.concentrationScoreBuffer.items().back(), 4);
  EXPECT_EQ((std::vector<double>{cubit.alphaBuffer.average(), cubit.betaBuffer.average(), cubit.thetaBuffer.average()}),
            (std::vector<double>{5, 6, 7}));
}

// A good sample raises the positive volume by 0.03 and lowers the negative by 0.03; a bad one does
// the reverse. The positive volume stops at 1, so 0.99 becomes 1.0 and not 1.02. At 0.3 it falls
// by just 0.01, to 0.29, while 0.31 still takes the full step to 0.28.
TEST_F(QuickTrainingRunTest, VolumeStepsFollowTheSamples) {
  prepare(training(QuickTrainingType::universal6mTraining));  // has negative sources
  struct Case {
    double positive, negative;
    bool good;
    double positiveAfter, negativeAfter;
  } cases[] = {
      {0.5, 0.5, true, 0.53, 0.47},  {0.99, 0.5, true, 1.0, 0.47},   {0.5, 0.5, false, 0.47, 0.53},
      {0.3, 0.5, false, 0.29, 0.53}, {0.31, 0.5, false, 0.28, 0.53},
  };
  for (const auto& c : cases) {
    // Both volumes are set anew for each case, so a result does not depend on the row before.
    cubit.positiveVolume = c.positive;
    cubit.negativeVolume = c.negative;
    c.good ? cubit.positiveFeedback() : cubit.negativeFeedback();
    EXPECT_NEAR(cubit.positiveVolume, c.positiveAfter, 1e-12) << c.positive << c.good;
    EXPECT_NEAR(cubit.negativeVolume, c.negativeAfter, 1e-12) << c.positive << c.good;
  }
  prepare(training(QuickTrainingType::universal6mTraining), playlistOf({assetTrack("pos", TrackType::positive)}));
  cubit.negativeVolume = 0.5;
  cubit.positiveFeedback();
  EXPECT_EQ(cubit.negativeVolume, 0.5);  // without negative sources it stays
}

// The duration passed in is the time since the start of the run, and the entry keeps what earlier
// levels left over: 100 − 40 = 60 s for the second. Indexes outside 0 to 2 change nothing.
TEST_F(QuickTrainingRunTest, LevelEntriesCountTheTimeSinceTheLevelsBefore) {
  prepare(training(QuickTrainingType::universal6mTraining));
  cubit.updateTrainingLevelInfo(0, 40s, 100, 0.5);
  cubit.updateTrainingLevelInfo(1, 100s, 62, 0.6);
  cubit.updateTrainingLevelInfo(3, 200s, 10, 0.7);   // outside: nothing
  cubit.updateTrainingLevelInfo(-1, 200s, 10, 0.7);  // outside: nothing
  QStringList texts;
  for (const auto& level : cubit.levelsInfo) texts << level.toString();
  // A filled entry shows its index plus one, an untouched one still its bare index. That is why
  // level 2 appears twice: once for the finished second level, once for the third, which was never
  // reached.
  EXPECT_EQ(texts, (QStringList{"TrainingLevelInfo(threshold: 0.5, level: 1, duration: 40 seconds)",
                                "TrainingLevelInfo(threshold: 0.6, level: 2, duration: 60 seconds)",
                                "TrainingLevelInfo(threshold: 0.0, level: 2, duration: 0 seconds)"}));
  EXPECT_EQ(cubit.levelsInfo[1].percent, 62);
}

TEST_F(QuickTrainingRunTest, ASleepCompletionWithoutSamplesScoresZeroAndComparesEmptyMediansWithZero) {
  // The second to fourth arguments are the alpha, beta and theta baselines, which come back below
  // as the values before the training. The values after it have no samples behind them and are
  // 0.0.
  cubit.onBaselinesReceived(0, 0.4, 0.3, 0.2, 0, 0);
  prepare(training(QuickTrainingType::trainingForSleep, 25));
  cubit.startTrainingForSleep(TrainingDifficulty::hard, training(QuickTrainingType::trainingForSleep, 25));
  cubit.trainingCompleted();
  EXPECT_EQ(states.back().toString(),
            "QuickTrainingState.trainingCompleted(trainingScore: 0, achievedLevel: 1, listLevelScore: 0, "
            "chartDataAvgByMin: [], universalTrainingLevelsInfo: [TrainingLevelInfo(threshold: 0.0, level: 0, "
            "duration: 0 seconds), TrainingLevelInfo(threshold: 0.0, level: 1, duration: 0 seconds), "
            "TrainingLevelInfo(threshold: 0.0, level: 2, duration: 0 seconds)], executionTime: 0:00:00.000000, "
            "columnChartPreviousAfter: [ColumnChartPreviousAfter(before: 0.4, after: 0.0, feedbackDataType: "
            "FeedbackDataType.alpha), ColumnChartPreviousAfter(before: 0.3, after: 0.0, feedbackDataType: "
            "FeedbackDataType.beta), ColumnChartPreviousAfter(before: 0.2, after: 0.0, feedbackDataType: "
            "FeedbackDataType.theta)])");
  EXPECT_EQ(toastBodies(), QStringList{"Full reboot completed!"});
  EXPECT_FALSE(cubit.currentTraining);
  // Time goes on after the completion to show that no timer of the run is left to publish another
  // state.
  scheduler.advance(10s);
  EXPECT_EQ(states.back().variantName(), "trainingCompleted");
}

TEST_F(QuickTrainingRunTest, DeviceLossEndsTheRunAndTheNextSixMinuteRunUploadsNothing) {
  cubit.onQuickCalibrationCompleted(QStringLiteral("session-1"), 0.7);
  cubit.onBaselinesReceived(1, 2, 3, 4, 5, 0.5);
  prepare(training(QuickTrainingType::universal6mTraining, 1));
  cubit.startUniversal6mTraining(training(QuickTrainingType::universal6mTraining, 1));
  scheduler.advance(10s);
  cubit.onDeviceDisconnected();
  EXPECT_EQ(states.back(), QuickTrainingState::noDevice());
  EXPECT_FALSE(cubit.sessionId);
  // Losing the device clears the calibration value and the relax and concentration baselines, but
  // the alpha gravity and alpha baselines keep their 1 and 2. The first, second, fifth and sixth
  // arguments above supply these four baselines.
  EXPECT_EQ((std::vector<double>{cubit.quickCalibrationValue, cubit.relaxBaseline, cubit.concentrationBaseline,
                                 cubit.alphaGravityBaseline, cubit.alphaBaseline}),
            (std::vector<double>{0, 0, 0, 1, 2}));
  // 80 s have now passed since the start, more than the planned minute, so a surviving timer would
  // have completed the run.
  scheduler.advance(70s);
  EXPECT_EQ(states.back(), QuickTrainingState::noDevice());  // nothing of the run goes on
  // No new calibration comes before this run, so the session id cleared by the device loss is
  // still absent; the run completes as usual but has nothing to upload under.
  prepare(training(QuickTrainingType::universal6mTraining, 1));
  cubit.startUniversal6mTraining(training(QuickTrainingType::universal6mTraining, 1));
  scheduler.advance(61s);
  EXPECT_EQ(states.back().variantName(), "quickTraining6mCompleted");
  EXPECT_TRUE(api->quickTrainingResults.empty());
}

TEST_F(QuickTrainingRunTest, ACancelDuringAFetchEndsThePreparationWithoutAState) {
  Playlist playlist = playlistOf({});
  cache->put("rain", "https://files.example/rain.mp3", {}, "old");
  playlist.playlistTracks.push_back(
      {0, Track{.name = "Rain", .settings = {TrackType::positive}, .url = "https://x/r"}});
  playlist.lastUpdate = app::toUtcDateTime(app::currentInstant() + std::chrono::hours(24)).toString(Qt::ISODate);
  bool done = false;
  // The cubit is called directly, not through the fixture's prepare, because the test needs its
  // own completion callback while the download is still open.
  cubit.preparePlaylist(10s, playlist, training(QuickTrainingType::universal6mTraining),
                        [&](AsyncResult) { done = true; });
  cubit.trainingCancel();
  // The download is answered after the cancel. The preparation must still call its callback, so a
  // waiting caller is not left hanging, but it may neither publish the ready state nor file the
  // track.
  cache->answerDownload();
  EXPECT_TRUE(done);
  EXPECT_EQ(variants(), (QStringList{"trainingLoading", "trainingCanceled"}));
  EXPECT_TRUE(cubit.positiveSources.empty());
}

TEST_F(QuickTrainingRunTest, TheFinishedNotificationNamesTheTraining) {
  struct Case {
    std::optional<QuickTrainingType> type;
    QString body;
  } cases[] = {
      {QuickTrainingType::universal6mTraining, "A short training to relax and relieve stress completed!"},
      {QuickTrainingType::concentrationGame, "A maze game for concentration completed!"},
      {std::nullopt, "Fast training completed!"},
  };
  // The training is set again in each round because trainingCompleted clears it. Without one the
  // text falls back to the general name, which is the last case.
  for (const auto& c : cases) {
    toasts->shown.clear();
    if (c.type)
      cubit.currentTraining = training(*c.type);
    else
      cubit.currentTraining.reset();
    cubit.trainingCompleted();
    EXPECT_EQ(toastBodies(), QStringList{c.body});
  }
}

TEST(QuickTrainingTypeExtensionTest, TitlesTextsAndPicturesPerKind) {
  // The texts compared below are English, so the language is fixed for the length of this test.
  ScopedLanguage language(QStringLiteral("en"));
  const S& s = S::current();
  EXPECT_EQ(QuickTrainingTypeExtension::title(QuickTrainingType::trainingForSleep), "Full reboot");
  EXPECT_EQ(QuickTrainingTypeExtension::title(QuickTrainingType::quickTrainingPulse, &s), "Quick Training for Pulse");
  // These two kinds yield a bare name, slots without the underscore its enumerator needs and rest
  // in place of an onboarding text.
  EXPECT_EQ(QuickTrainingTypeExtension::title(QuickTrainingType::slots_), "slots");
  EXPECT_EQ(QuickTrainingTypeExtension::onboardingMarkdown(QuickTrainingType::rest, s), "rest");
  EXPECT_EQ(QuickTrainingTypeExtension::onboardingMarkdown(QuickTrainingType::trainingForSleep, s),
            s.quick_training_sleep_full_reboot_onboarding_md());
  EXPECT_EQ(QuickTrainingTypeExtension::getCardImage(QuickTrainingType::unknown),
            "assets/image/quickTrainingToResetAndDeStressCard.png");
  EXPECT_EQ(QuickTrainingTypeExtension::getCardImage(QuickTrainingType::skillTraining),
            "assets/image/quickCourseTrainingGravityScoreCard.png");
  // The cast relies on the enumerators running from 0 to the count without gaps. A new kind is
  // covered as soon as the count grows, and fails here if its picture is not in the test data.
  for (int i = 0; i < kQuickTrainingTypeCount; ++i) {
    const QString path = QStringLiteral(LUMARO_TEST_DATA_DIR "/") +
                         QuickTrainingTypeExtension::getCardImage(static_cast<QuickTrainingType>(i));
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  }
}

// A playlist whose tracks are missing sends the screen back once, and the rest is filed.
class QuickTrainingMissingTrackTest : public RouterFixture {};

TEST_F(QuickTrainingMissingTrackTest, MissingTracksSendTheScreenBackOncePerPreparation) {
  // Two screens are opened above the start screen, so the number of steps back can be read from
  // the routes: one step leaves MainScreen on top, two would leave StartScreen alone.
  appRouter.goTo(new stub::MainScreen);
  appRouter.goTo(new stub::CalibrationScreen);
  settle();
  auto cache = std::make_shared<FakeFileCache>();
  QuickTrainingCubit cubit([] { return std::make_unique<FakeAudioPlayer>(); }, cache);
  Playlist playlist;
  // Two tracks have neither an asset nor a cached file, with a usable one between them. That shows
  // both that the second miss sends nobody back again and that filing goes on after the first.
  playlist.playlistTracks = {
      {0, Track{.name = "Gone One", .settings = {TrackType::positive}, .url = "https://x/1"}},
      {1, Track{.name = "bg", .settings = {TrackType::background}, .assetPath = "audio/bg.mp3"}},
      {2, Track{.name = "Gone Two", .settings = {TrackType::negative}, .url = "https://x/2"}},
  };
  cubit.preparePlaylist(10s, playlist, QuickTraining{.duration = 6, .type = QuickTrainingType::universal6mTraining});
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "MainScreen"}));
  EXPECT_EQ(cubit.backgroundSources.size(), 1u);
  EXPECT_TRUE(cubit.state().is<TrainingReady>());
}

}  // namespace
}  // namespace lumaro::test
