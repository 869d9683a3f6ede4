// The training records: their readers' rules, their written forms and a course's
// readiness.

#include <gtest/gtest.h>

#include "app/models/playlist/playlist.h"
#include "app/models/record.h"
#include "app/models/training/course.h"
#include "app/models/training/quick_training.h"
#include "app/support/json_text.h"
#include "app/utils/instant.h"

namespace {

using api::JsonTypeError;
using api::OrderedJson;

using lumaro::test::parseJson;

// Takes the keys a case is about and adds the two lists the playlist reader insists on, so that a
// case can be as short as "{}". The text must be a JSON object, and lists given in it are replaced
// by empty ones.
OrderedJson playlistJson(const char* extra) {
  auto json = parseJson(extra);
  json["playlistTracks"] = OrderedJson::array();
  json["translationLanguages"] = OrderedJson::array();
  return json;
}

TEST(TrainingRecords, QuickTrainingTypeFollowsTheUuidOnly) {
  // The third case carries a training_type that names a known type and is still unknown, because
  // its uuid is not a recognised one. The training_type that toJson writes is therefore no way to
  // get the type back.
  const std::vector<std::pair<const char*, QuickTrainingType>> cases = {
      {R"({"duration": 5, "uuid": "e0923356-365c-40fa-b739-58b3be16f4e6"})", QuickTrainingType::guidedMeditation},
      {R"({"duration": 5, "uuid": "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7"})", QuickTrainingType::universal6mTraining},
      {R"({"duration": 5, "uuid": "other", "training_type": "guidedMeditation"})", QuickTrainingType::unknown},
      {R"({"duration": 5})", QuickTrainingType::unknown}};
  for (const auto& [json, type] : cases) EXPECT_EQ(QuickTraining::fromJson(parseJson(json)).type, type) << json;
  // The duration is cut, not rounded: 6.9 becomes 6.
  const auto read = QuickTraining::fromJson(parseJson(R"({"duration": 6.9, "uuid": "x", "isSoon": true})"));
  EXPECT_EQ(read.duration, 6);
  // The input had duration first; the output follows the record's own key order. The type is
  // written too, although reading ignores it.
  EXPECT_EQ(read.toJson().dump(), R"({"uuid":"x","duration":6,"isSoon":true,"training_type":"unknown"})");
  // An absent uuid and isSoon are left out, while the duration and type are written even at their
  // defaults.
  EXPECT_EQ(QuickTraining{}.toJson().dump(), R"({"duration":0,"training_type":"unknown"})");
  EXPECT_THROW(QuickTraining::fromJson(parseJson(R"({"duration": "5"})")), JsonTypeError);
}

TEST(TrainingRecords, PlaylistTypeReadsTrainingTypeNameFirstIgnoringCase) {
  // The first case gives two answers that disagree, and the nested name wins over "rest". A null
  // trainingType falls back to training_type, and an empty one ends as unknown without an error.
  const std::vector<std::pair<const char*, QuickTrainingType>> cases = {
      {R"({"trainingType": {"name": "Meditation"}, "training_type": "rest"})", QuickTrainingType::guidedMeditation},
      {R"({"trainingType": null, "training_type": "SLEEPING"})", QuickTrainingType::trainingForSleep},
      {R"({"training_type": "slots"})", QuickTrainingType::slots_},
      {R"({"training_type": "universal6mTraining"})", QuickTrainingType::unknown},  // the written form
      {R"({"trainingType": {}})", QuickTrainingType::unknown},
      {"{}", QuickTrainingType::unknown}};
  for (const auto& [json, type] : cases) EXPECT_EQ(Playlist::fromJson(playlistJson(json)).trainingType, type) << json;
  // An unrecognised sound throws, whereas an unrecognised training type above is quietly read as
  // unknown.
  EXPECT_THROW(Playlist::fromJson(playlistJson(R"({"bciSound": "drums"})")), std::invalid_argument);
  // This goes to parseJson directly, because playlistJson would add the very list whose absence is
  // tested.
  EXPECT_THROW(Playlist::fromJson(parseJson(R"({"playlistTracks": []})")), JsonTypeError);
  EXPECT_EQ(Playlist::fromJson(playlistJson(R"({"bciSound": "clock3Nb"})")).bciSound, BciSound::clock3Nb);
}

TEST(TrainingRecords, TracksReadTheirRoleFromTheBackendsWordsOnly) {
  // Reading and writing use different words: "positive_feedback" is read as positive, which is
  // written as "positive", and that reads back as unknown. A track that is written and read again
  // loses its role.
  const std::vector<std::pair<const char*, TrackType>> cases = {
      {R"({"change": "positive_feedback"})", TrackType::positive},
      {R"({"change": "negative_feedback"})", TrackType::negative},
      {R"({"change": "guide"})", TrackType::guide},
      {R"({"change": "background"})", TrackType::background},
      {R"({"change": "positive_feedback_fast"})", TrackType::positiveFast},
      {R"({"change": "positive"})", TrackType::unknown},  // the written form
      {R"({"change": null})", TrackType::unknown},
      {"{}", TrackType::unknown}};
  for (const auto& [json, type] : cases) EXPECT_EQ(TrackSettings::fromJson(parseJson(json)).change, type) << json;
  EXPECT_EQ(TrackSettings{TrackType::positive}.toJson().dump(), R"({"change":"positive"})");
  // The url is the missing key here; the empty settings are allowed, as the last case above shows.
  EXPECT_THROW(Track::fromJson(parseJson(R"({"name": "a", "settings": {}, "translationLanguages": []})")),
               JsonTypeError);
}

TEST(TrainingRecords, APlaylistWritesItsKeysInOrderAndLeavesAbsentOnesOut) {
  const auto read = Playlist::fromJson(parseJson(R"({
      "name": "Rain", "sampleUrl": "https://s", "training_type": "training",
      "playlistTracks": [{"trackOrder": 2.7, "track": {"name": "Drops", "url": "https://t",
                          "settings": {"change": "guide"}, "translationLanguages": []}}],
      "translationLanguages": [{"title": "Rain", "language": {"name": "English", "isoCode": "en"}}]})"));
  // The order number is cut like the duration: 2.7 becomes 2.
  EXPECT_EQ(read.playlistTracks.at(0).trackOrder, 2);
  EXPECT_EQ(read.toJson().dump(),
            R"({"name":"Rain","sampleUrl":"https://s","playlistTracks":[{"trackOrder":2,"track":{"name":"Drops",)"
            R"("settings":{"change":"guide"},"url":"https://t","translationLanguages":[]}}],)"
            R"("translationLanguages":[{"title":"Rain","language":{"name":"English","isoCode":"en"}}],)"
            R"("training_type":"universal6mTraining"})");
  // The text form names the description although this playlist has none; the JSON above leaves it
  // out.
  EXPECT_EQ(read.toString().left(31), QStringLiteral("Playlist(name: Rain, descriptio"));

  // Equality covers list order; a copy with a change is a new value.
  auto reordered = read;
  // The playlist was read with one track, so a second is needed before a swap can change anything.
  reordered.playlistTracks.push_back({1, Track{.name = "Wind"}});
  auto swapped = reordered;
  std::swap(swapped.playlistTracks[0], swapped.playlistTracks[1]);
  EXPECT_NE(reordered, swapped);
  // Unequal values may share a hash in general, but this pair must not: the hash has to take in
  // the order. A plain sum of the tracks' hashes would be the same both ways.
  EXPECT_NE(reordered.hash(), swapped.hash());
  // The change is made on a copy, so read keeps its name.
  const auto renamed = app::copyWith(read, [](Playlist& p) { p.name = QStringLiteral("Snow"); });
  EXPECT_EQ(read.name, QStringLiteral("Rain"));
  EXPECT_EQ(renamed.name, QStringLiteral("Snow"));
}

TEST(TrainingRecords, CoursesWriteTheirTypeAsIndexTextAndLeaveNoStatusOut) {
  BciCourse course{.courseType = CourseType::threeTrainingsForTest, .name = "Calm", .uuid = "c"};
  course.trainings.push_back({.retries = 1, .uuid = "t", .timer = "2025-03-14T10:00:00.000"});
  EXPECT_EQ(course.toJson().dump(),
            R"({"courseType":"1","name":"Calm","uuid":"c","retryDelayHours":0,"timeToFailHours":0,)"
            R"("trainingsTotalCount":0,"trainingsCompletedCount":0,"trainings":[{"retries":1,"uuid":"t",)"
            R"("duration":0,"delay":0,"retryDelayHours":0,"progresses":[],"isFinished":false,)"
            R"("isSuccessful":false,"trainingRelaxationAvg":0.0,"sessionBaselineAvg":0.0,"focusState":0,)"
            R"("timer":"2025-03-14T10:00:00.000"}]})");
  // The written status is not the enumerator's name: progressWasReset goes out as "FAILED". A
  // stress course's state, below, is written by its name.
  course.status = api::CourseStatus::progressWasReset;
  EXPECT_EQ(course.toJson().at("status"), "FAILED");
  const StressCourse step{.state = StressCourseState::failedStart, .status = std::nullopt, .level = 2};
  EXPECT_EQ(step.toJson().at("state"), "failedStart");
  EXPECT_FALSE(step.toJson().contains("status"));
  EXPECT_TRUE(step.toString().startsWith(QStringLiteral("StressCourse(state: StressCourseState.failedStart, ")));
}

TEST(TrainingRecords, ACourseIsReadyOnlyAWholeSecondAfterItsFirstReadableTimer) {
  const app::Instant now = app::currentInstant();
  // The clock is held at one instant, so that 400 ms stays 400 ms however slowly the test runs.
  app::setWallClock([now] { return now; });
  // A negative age gives a timer in the future.
  auto timerAgo = [now](std::chrono::milliseconds ago) { return api::isoDateTime(app::toLocalDateTime(now - ago)); };
  auto course = [](std::vector<std::optional<QString>> timers) {
    BciCourse c;
    for (auto& timer : timers) c.trainings.push_back({.timer = timer});
    return c;
  };
  using std::chrono::milliseconds;
  // Only whole seconds count: 400 ms is none, 1200 ms is one.
  EXPECT_FALSE(course({timerAgo(milliseconds(400))}).isReady());
  EXPECT_TRUE(course({timerAgo(milliseconds(1200))}).isReady());
  EXPECT_TRUE(course({std::nullopt, QStringLiteral("soon"), timerAgo(milliseconds(1200))}).isReady());
  // The first readable timer alone decides. It lies five seconds ahead, so the second, already 1.2
  // seconds past, does not make the course ready.
  EXPECT_FALSE(course({timerAgo(milliseconds(-5000)), timerAgo(milliseconds(1200))}).isReady());
  EXPECT_FALSE(course({std::nullopt, QStringLiteral("not a time")}).isReady());
  EXPECT_FALSE(course({}).isReady());
  // The clock is shared by the process; left set, the fixed instant would carry over into tests
  // that run later.
  app::setWallClock({});
}

}  // namespace
