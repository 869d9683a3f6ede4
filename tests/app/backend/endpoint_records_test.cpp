// The records of the backend's operations, family by family: what they read from the
// backend's JSON, what they write back, and where reading fails.
#include <gtest/gtest.h>

#include "app/api/service/base_api_service.h"
#include "app/models/network/device_model.h"
#include "app/support/json_text.h"

namespace {

using api::JsonTypeError;
using api::OrderedJson;

using lumaro::test::parseJson;

// Checks how the API records turn JSON into fields and back, with no network involved. A test
// parses a literal text, builds the record with fromJson and compares fields, or compares the full
// dump of toJson, which also fixes the order of the keys. Where only that order matters, the keys
// helper lists the names. Bad input shows in two ways: JsonTypeError for a missing key or a wrong
// JSON type, and std::invalid_argument for a value of the right type whose content cannot be used.
// The tests share no state and can run in any order.
std::vector<std::string> keys(const OrderedJson& json) {
  std::vector<std::string> out;
  for (const auto& [key, value] : json.items()) out.push_back(key);
  return out;
}

// --- authentication ---

TEST(AuthRecords, RequestsWriteTheirKeysAndTheCodeAsANumber) {
  // Only the email and password are set. The expected text shows that other unset fields are left
  // out, while deviceId has a value of its own and is written anyway.
  const api::SignUpRequest partial{.email = "ada@example.org", .password = "pw"};
  EXPECT_EQ(partial.toJson().dump(), R"({"email":"ada@example.org","password":"pw","deviceId":"fingerprint"})");
  EXPECT_EQ((api::SignInRequest{"pw", "ada@example.org"}.toJson().dump()),
            R"({"password":"pw","email":"ada@example.org","deviceId":"fingerprint"})");
  // Checks the JSON type, because a quoted "1234" would look much the same in a log but is a
  // different value to the backend.
  EXPECT_TRUE((api::EmailWithCodeRequest{"a@b.c", 1234}.toJson().at("code").is_number_integer()));
  EXPECT_EQ((api::SetPasswordRequest{"a@b.c", 12, "new"}.toJson().dump()),
            R"({"email":"a@b.c","code":12,"password":"new"})");
}

// Reading fills in what is missing, and the text forms must be fit for logs, so they leave the
// tokens out.
TEST(AuthRecords, AnswersReadWithDefaultsAndTheirTextFormsHideTheTokens) {
  const auto bare = api::SignInResponse::fromJson(parseJson(R"({"success": true})"));
  EXPECT_EQ(bare, (api::SignInResponse{std::nullopt, std::nullopt, std::nullopt, true}));
  const auto full = api::SignInResponse::fromJson(
      parseJson(R"({"userId": 3, "accessToken": "acc-9", "refreshToken": "ref-9", "success": true})"));
  EXPECT_EQ(full.toString(), QStringLiteral("SignInResponse(userId: 3, success: true)"));
  const auto refreshed =
      api::RefreshResponse::fromJson(parseJson(R"({"accessToken": "acc-9", "refreshToken": "ref-9"})"));
  // Both sample tokens end in "-9", so this one search finds either of them.
  EXPECT_FALSE(refreshed.toString().contains(QStringLiteral("-9")));
  EXPECT_EQ(api::SignUpResponse{true}.toString(), QStringLiteral("SignUpResponse(success: true)"));

  EXPECT_TRUE(
      api::DeviceVerificationResponse::fromJson(parseJson(R"({"data": {"isRestricted": true}})")).data.isRestricted);
  // Inside data a missing flag means false, but data itself is required: the loop below tries it
  // missing, null and as a list.
  EXPECT_FALSE(api::DeviceVerificationResponse::fromJson(parseJson(R"({"data": {}})")).data.isRestricted);
  for (const char* text : {R"({"success": true})", R"({"data": null})", R"({"data": []})"})
    EXPECT_THROW(api::DeviceVerificationResponse::fromJson(parseJson(text)), JsonTypeError) << text;
}

// --- profile and onboarding ---

TEST(ProfileRecords, OnboardingReadsDefaultsAndTheOperatingSystemByExactName) {
  // A record read from an empty object gets os "unknown" and writes it back. The
  // default-constructed one below has no os at all and leaves the key out, so the two are not the
  // same record.
  const auto empty = api::Onboarding::fromJson(parseJson("{}"));
  EXPECT_EQ(
      empty.toJson().dump(),
      R"({"iaf":false,"learnCalibration":false,"productivityOnline":false,"productivityOffline":false,"os":"unknown"})");
  EXPECT_FALSE(api::Onboarding{}.toJson().contains("os"));

  // Names match exactly, so "Win" is unknown although "win" is known. A name that is not
  // recognised, such as "linux", is read as unknown and is no error.
  const std::vector<std::pair<const char*, api::OperationSystem>> cases = {
      {R"({"os": "win"})", api::OperationSystem::win},
      {R"({"os": "Win"})", api::OperationSystem::unknown},
      {R"({"os": "linux"})", api::OperationSystem::unknown},
      {R"({"os": "android"})", api::OperationSystem::android},
      {R"({"os": null})", api::OperationSystem::unknown}};
  for (const auto& [text, os] : cases) EXPECT_EQ(api::Onboarding::fromJson(parseJson(text)).os, os) << text;
  // The flags are stricter than os: a quoted "true" is a wrong type and throws.
  EXPECT_THROW(api::Onboarding::fromJson(parseJson(R"({"iaf": "true"})")), JsonTypeError);
}

TEST(ProfileRecords, OnboardingCopyKeepsSetsAndClears) {
  const api::Onboarding base{.iaf = true, .languageCode = "en", .firmware = "4.2", .os = api::OperationSystem::win};
  // A field left out of copyWith is kept, as languageCode is, while one given as an empty optional
  // is cleared, as firmware is. The inner optional has to be spelled out, because that is what
  // tells "clear it" from "not mentioned".
  const auto copy = base.copyWith({.learnCalibration = true, .firmware = std::optional<QString>()});
  EXPECT_TRUE(copy.iaf);
  EXPECT_TRUE(copy.learnCalibration);
  EXPECT_EQ(copy.languageCode, QStringLiteral("en"));
  EXPECT_FALSE(copy.firmware.has_value());
  EXPECT_EQ(copy.os, api::OperationSystem::win);
  EXPECT_EQ(base.copyWith({}), base);
  // Equal records must have equal hashes, or lookups in hashed containers would miss them.
  EXPECT_EQ(base.copyWith({}).hash(), base.hash());
}

TEST(ProfileRecords, ReferenceItemsProfilesAndTheUpdateBody) {
  // Fractions are cut off, not rounded: 2.9 is read as 2 and written back as the integer 2. The
  // two unset fields are left out.
  const auto item = api::UUIDItem::fromJson(parseJson(R"({"order": 2.9})"));
  EXPECT_EQ(item, (api::UUIDItem{std::nullopt, std::nullopt, 2}));
  EXPECT_EQ(item.toJson().dump(), R"({"order":2})");
  // A missing id becomes 0 and is written, unlike the optional fields beside it, which stay out.
  EXPECT_EQ(api::IDItem::fromJson(parseJson("{}")).toJson().dump(), R"({"id":0})");
  EXPECT_EQ(api::IDItem::fromJson(parseJson(R"({"id": 7.0})")), (api::IDItem{7, std::nullopt, std::nullopt}));
  EXPECT_EQ(api::ProfileData{}.toJson().dump(), "{}");

  // A null setting is the same as none, and a missing success is read as false.
  const auto bare = api::ProfileResponse::fromJson(parseJson(R"({"data": {"setting": null, "uuid": "u"}})"));
  EXPECT_FALSE(bare.success);
  EXPECT_FALSE(bare.data.setting.has_value());
  // An empty setting object is still a setting: it is present and only its onboarding is missing.
  // Code that reads onboarding has to check both levels.
  const auto withoutOnboarding = api::ProfileResponse::fromJson(parseJson(R"({"data": {"setting": {}}})"));
  ASSERT_TRUE(withoutOnboarding.data.setting);
  EXPECT_FALSE(withoutOnboarding.data.setting->onboarding.has_value());
  // The failing cases are data missing, data of a wrong type, a number for a name, and plain text
  // for gender.
  for (const char* text :
       {R"({"success": true})", R"({"data": 1})", R"({"data": {"firstName": 5}})", R"({"data": {"gender": "g"}})"})
    EXPECT_THROW(api::ProfileResponse::fromJson(parseJson(text)), JsonTypeError) << text;

  // The update body writes every key, with null for the unset ones, while an empty ProfileData
  // above writes none. Leaving nulls out here would change what the backend receives.
  EXPECT_EQ(
      api::ProfileUpdateRequest{.genderUuid = "g"}.toJson().dump(),
      R"({"genderUuid":"g","ageGroupUuid":null,"firstName":null,"lastName":null,"countryUuid":null,"setting":null,"externalUuid":null})");

  EXPECT_EQ(Language::fromJson(parseJson(R"({"name": "English", "isoCode": "en"})")).toJson().dump(),
            R"({"name":"English","isoCode":"en"})");
  // Both language keys are needed: without isoCode the read fails, with no fallback.
  EXPECT_THROW(Language::fromJson(parseJson(R"({"name": "English"})")), JsonTypeError);
  // The JSON order differs from the order in the braces: the type is given first but written
  // third, as deviceType.
  EXPECT_EQ(
      (DeviceModel{BciDeviceType::OrvaneBuds, "", "Buds 7", 0, "Buds 7", "dev-1"}.toJson().dump()),
      R"({"nameDevice":"","name":"Buds 7","deviceType":"OrvaneBuds","device":0,"description":"Buds 7","id":"dev-1"})");
}

// --- reference lists and documents ---

TEST(DocumentRecords, ListIsRequiredAndItsOrderCounts) {
  // An empty list is valid and only a missing one is an error. Entries are checked as well, so one
  // bad entry fails the whole read.
  const auto empty = api::DocumentsResponse::fromJson(parseJson(R"({"list": []})"));
  EXPECT_TRUE(empty.list.empty());
  EXPECT_FALSE(empty.success);
  for (const char* text : {R"({"success": true})", R"({"list": [1]})", R"({"list": [{"url": 3}]})"})
    EXPECT_THROW(api::DocumentsResponse::fromJson(parseJson(text)), JsonTypeError) << text;

  const auto nameOnly = api::DocumentData::fromJson(parseJson(R"({"name": "Terms"})"));
  EXPECT_FALSE(nameOnly.url.has_value());
  EXPECT_EQ(nameOnly.toJson().dump(), R"({"name":"Terms"})");

  const api::DocumentData terms{"https://d.example/t", "Terms"}, privacy{"https://d.example/p", "Privacy"};
  // Two equal answers and one with the same documents in reverse order. Equality goes by position,
  // so the reversed one differs.
  const api::DocumentsResponse a{{terms, privacy}, true}, b{{terms, privacy}, true}, swapped{{privacy, terms}, true};
  EXPECT_EQ(a, b);
  // Hashes are compared only for the equal pair, since different records may share a hash.
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, swapped);
  EXPECT_EQ(api::DocumentsRequest{"c-1"}.toJson().dump(), R"({"countryUuid":"c-1"})");
}

// --- uploads ---

TEST(UploadRecords, TheThreeSessionShapesThatReachTheBackend) {
  // The session at its start: everything known so far, with no end time.
  const api::DbSession start{.externalSessionId = "s",
                             .iaf = 10.5,
                             .iapf = 10.0,
                             .startTime = "2026-12-17T07:00:00",
                             .timezoneOffset = "+00:00",
                             .isCalibrationSuccessful = true};
  // Copied from the start record, so that the failed calibration differs only in the fields
  // changed below.
  auto failed = start;
  // Zero is a set value, not a missing one, so iaf and iapf keep their keys in the list expected
  // below.
  failed.iaf = failed.iapf = 0.0;
  failed.endTime = start.startTime;
  failed.isCalibrationSuccessful = false;
  // The closing upload holds just the id that ties it to its start, the end time and the flag.
  // Fields without a value are left out and not sent as null.
  const api::DbSession end{.externalSessionId = "s", .endTime = "2026-12-17T07:30:00", .isCalibrationSuccessful = true};
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys(start.toJson()),
            (Keys{"externalSessionId", "iaf", "iapf", "startTime", "timezoneOffset", "isCalibrationSuccessful"}));
  // endTime stands between startTime and timezoneOffset although it was assigned last: the record
  // fixes the order of the keys.
  EXPECT_EQ(keys(failed.toJson()), (Keys{"externalSessionId", "iaf", "iapf", "startTime", "endTime", "timezoneOffset",
                                         "isCalibrationSuccessful"}));
  EXPECT_EQ(failed.toJson().at("isCalibrationSuccessful"), false);
  EXPECT_EQ(end.toJson().dump(),
            R"({"externalSessionId":"s","endTime":"2026-12-17T07:30:00","isCalibrationSuccessful":true})");
}

// --- statistics ---

TEST(StatisticsRecords, ListAnswersAndSlotsReadWithTheirDefaults) {
  // A missing list and a null one both give an empty list, unlike the documents answer, where the
  // list is required. The text form also names the item type.
  for (const char* text : {"{}", R"({"list": null})"}) {
    const auto response = api::SortResponse<api::UUIDItem>::fromJson(parseJson(text));
    EXPECT_EQ(response.toString(), QStringLiteral("SortResponse<UUIDItem>(total: null, list: [], success: false)"));
  }
  // The total is 2 and the list holds one item. The total is taken as sent and not checked against
  // the list, as with a page of a longer result.
  const auto two =
      api::SortResponse<api::IDItem>::fromJson(parseJson(R"({"total": 2, "list": [{"id": 1}], "success": true})"));
  EXPECT_EQ(
      two.toString(),
      QStringLiteral("SortResponse<IDItem>(total: 2, list: [IDItem(id: 1, name: null, uuid: null)], success: true)"));
  EXPECT_THROW(api::SortResponse<api::IDItem>::fromJson(parseJson(R"({"list": ["x"]})")), JsonTypeError);

  // A missing or null slotCount means 1, not 0, and 2.7 is cut to 2.
  const std::vector<std::pair<const char*, std::int64_t>> slotCases = {{R"({"groupDate": "d"})", 1},
                                                                       {R"({"groupDate": "d", "slotCount": null})", 1},
                                                                       {R"({"groupDate": "d", "slotCount": 2.7})", 2}};
  for (const auto& [text, count] : slotCases)
    EXPECT_EQ(api::AcFatigueSlotData::fromJson(parseJson(text)).slotCount, count);
  // groupDate has no default, so a slot without it cannot be read.
  EXPECT_THROW(api::AcFatigueSlotData::fromJson(parseJson(R"({"slotCount": 2})")), JsonTypeError);
}

TEST(StatisticsRecords, ShortDatePeriodAnswersAndAllTimeAverages) {
  // The day is taken as written: 23:30 with a Z stays on the 5th and does not move to the 6th
  // where local time is ahead. A text with a space in place of the T is handed back unchanged.
  const std::vector<std::pair<const char*, const char*>> dates = {{"2024-03-05T10:00:00", "05.03.24"},
                                                                  {"2024-03-05T23:30:00Z", "05.03.24"},
                                                                  {"2024-03-05 10:00:00", "2024-03-05 10:00:00"}};
  for (const auto& [start, text] : dates)
    EXPECT_EQ(api::AvgiAPFiAFByPeriodDataEx::shortDate({.startTime = start}), QString::fromLatin1(text)) << start;
  // This text has the right shape but month 13, so it throws and is not handed back like the one
  // with the space.
  EXPECT_THROW(api::AvgiAPFiAFByPeriodDataEx::shortDate({.startTime = "2024-13-05T10:00:00"}), std::invalid_argument);

  EXPECT_THROW(api::AvgiAPFiAFByPeriodResponse::fromJson(parseJson(R"({"success": true})")), JsonTypeError);
  // An entry with only iaf is not enough, and one such entry fails the whole answer.
  EXPECT_THROW(api::AvgiAPFiAFByPeriodResponse::fromJson(parseJson(R"({"list": [{"iaf": 1}]})")), JsonTypeError);
  EXPECT_THROW(api::StateStatisticsResponse::fromJson(parseJson(R"({"data": {"states": [1]}})")), JsonTypeError);

  // success is missing here and false in the next answer, yet the two are equal, as are the
  // numbers 10 and 10.0.
  const auto a = api::AvgIapfIafFromAllTimeResponse::fromJson(parseJson(R"({"data": {"iaf": 10}})"));
  EXPECT_EQ(a.success, false);
  const auto b =
      api::AvgIapfIafFromAllTimeResponse::fromJson(parseJson(R"({"data": {"iaf": 10.0}, "success": false})"));
  EXPECT_EQ(a, b);
  // success is kept as the JSON value that came, so even the text "yes" passes through without an
  // error. Code that uses it cannot count on a boolean.
  EXPECT_EQ(api::AvgIapfIafFromAllTimeResponse::fromJson(parseJson(R"({"data": {}, "success": "yes"})")).success,
            "yes");

  // Only the fields that were set appear, in the record's order.
  EXPECT_EQ(keys(api::PeriodRequest{.from = "f", .to = "t", .timezoneOffset = "+00:00", .limit = 7}.toJson()),
            (std::vector<std::string>{"from", "to", "timezoneOffset", "limit"}));
  EXPECT_EQ((api::AcFatigueSlotRequest{.from = "f", .to = "t"}.toJson().dump()), R"({"from":"f","to":"t"})");
}

// --- courses and trainings ---

TEST(CourseRecords, StatusTextsAndTheErrorForAnyOther) {
  // The text "FAILED" is read as progressWasReset and written back as "FAILED", so the name in the
  // code and the text on the wire differ. Renaming the enumerator must not change the text.
  const auto course = api::CourseData::fromJson(parseJson(
      R"({"uuid": "c", "name": "n", "description": "d", "retryDelayHours": 1, "timeToFailHours": 2,
          "trainingsTotalCount": 3, "status": "FAILED", "trainings": [], "profileCourses": []})"));
  EXPECT_EQ(course.status, api::CourseStatus::progressWasReset);
  EXPECT_EQ(course.trainingsCompletedCount, 0);
  EXPECT_EQ(course.toJson().at("status"), "FAILED");
  EXPECT_EQ(api::toString(api::CourseStatus::progressWasReset), QStringLiteral("CourseStatus.progressWasReset"));

  // Lower case is refused, so "failed" is as unknown as "DONE". Unlike the operating system, an
  // unknown status is an error, because there is no value to fall back on.
  for (const char* text : {"failed", "DONE"}) {
    try {
      api::courseStatusFromText(QString::fromLatin1(text));
      // Reached only if nothing was thrown. Without it a text that was read after all would pass
      // unnoticed, since the checks sit in the catch block.
      ADD_FAILURE() << text << " was read";
    } catch (const std::invalid_argument& e) {
      // The whole message is compared, so a new status, or a change in their order, has to be made
      // here too.
      EXPECT_EQ(std::string(e.what()),
                std::string("`") + text +
                    "` is not one of the supported values: IN_PROGRESS, COMPLETED, FAILED, CANCELED, "
                    "NEW_TRAINING_AVAILABLE, TRY_AGAIN, TIMER, LOCKED, DEVICE_DISCONNECTED, CALIBRATING");
    }
  }
  // Leaves out status and profileCourses. A missing key gives JsonTypeError, not the
  // std::invalid_argument that an unknown status text gives.
  EXPECT_THROW(api::CourseData::fromJson(parseJson(
                   R"({"uuid": "c", "name": "n", "description": "d", "retryDelayHours": 1, "timeToFailHours": 2,
                       "trainingsTotalCount": 3, "trainings": []})")),
               JsonTypeError);
}

TEST(CourseRecords, TrainingDefaultsTimerAndProgress) {
  // The least a training can be read from here; the fields checked below get their defaults. A
  // null timer counts as none and is not written back.
  const char* base = R"({"uuid": "t", "name": "n", "description": "d", "duration": 60, "retryDelayHours": 1,
                         "delay": 0, "progresses": [], "timer": null})";
  const auto training = api::Training::fromJson(parseJson(base));
  EXPECT_EQ(training.retries, 0);
  EXPECT_FALSE(training.isFinished);
  EXPECT_FALSE(training.isSuccessful);
  EXPECT_EQ(training.focusState, 0);
  EXPECT_FALSE(training.timer.has_value());
  EXPECT_FALSE(training.toJson().contains("timer"));

  auto timed = parseJson(base);
  // A time is parsed and written anew, with milliseconds. One with a Z keeps it, while the one
  // below without a zone gains ".000" and still gets no Z, so the two kinds do not mix.
  timed["timer"] = "2024-03-05T10:00:00.250Z";
  EXPECT_EQ(api::Training::fromJson(timed).toJson().at("timer"), "2024-03-05T10:00:00.250Z");
  timed["timer"] = "2024-03-05T10:00:00";
  EXPECT_EQ(api::Training::fromJson(timed).toJson().at("timer"), "2024-03-05T10:00:00.000");
  // The JSON type is right and only the content is not a time, hence std::invalid_argument and not
  // JsonTypeError.
  timed["timer"] = "soon";
  EXPECT_THROW(api::Training::fromJson(timed), std::invalid_argument);

  EXPECT_THROW(api::Progress::fromJson(parseJson(R"({"timezoneOffset": "+00:00", "finishedAt": "f",
      "trainingResultPercent": 1, "trainingRelaxationAvg": 1, "sessionBaselineAvg": 1})")),
               JsonTypeError);
  // Missing counts stay unset and do not become 0, so an empty object comes back as an empty
  // object.
  const auto counts = api::ProfileCourseProgressData::fromJson(parseJson("{}"));
  EXPECT_EQ(counts, api::ProfileCourseProgressData{});
  EXPECT_EQ(counts.toJson().dump(), "{}");
}

TEST(CourseRecords, ResultUploadsWriteEveryKeyAndTheQuickAnswerReadsAsASession) {
  // Upload bodies write all their keys even when nothing is set. The sizes catch a key that is
  // dropped or added, and externalUuid below shows that an unset one is written as null.
  EXPECT_EQ(api::ProfileCourseProgressRequest{}.toJson().size(), 9u);
  EXPECT_EQ(api::QuickTrainingResultsAddRequest{}.toJson().size(), 10u);
  EXPECT_EQ(api::QuickTrainingResultsAddRequest{}.toJson().at("levelStarted"), 1);
  EXPECT_TRUE(api::ProfileCourseProgressRequest{}.toJson().at("externalUuid").is_null());
  // The answer has neither key of a session, and unknown keys are ignored, so the result is a
  // session with defaults. Only isCalibrationSuccessful is written, since it is true unless told
  // otherwise.
  const auto session = api::DbSession::fromJson(parseJson(R"({"data": "ok", "success": true})"));
  EXPECT_EQ(session.toJson().dump(), R"({"isCalibrationSuccessful":true})");
}

TEST(TrainingReaders, PlaylistsAndQuickTrainings) {
  const char* track =
      R"({"trackOrder": 1, "track": {"name": "a", "url": "u", "settings": {"change": "positive_feedback_fast"},
                          "translationLanguages": []}})";
  // The type can come from the flat training_type key alone. The playlist has no name, which is
  // allowed, while its two lists are required.
  auto playlist = parseJson(R"({"playlistTracks": [], "translationLanguages": [], "training_type": "SLOTS"})");
  playlist["playlistTracks"].push_back(parseJson(track));
  const auto read = Playlist::fromJson(playlist);
  EXPECT_EQ(read.trainingType, QuickTrainingType::slots_);
  // The wire text "positive_feedback_fast" becomes positiveFast, from three levels down in the
  // track.
  EXPECT_EQ(read.playlistTracks.at(0).track.settings.change, TrackType::positiveFast);
  EXPECT_FALSE(read.name.has_value());

  // The nested trainingType wins over training_type: in the first case "Rest" beats "sleeping".
  // When it is null or missing the flat key decides, and an unknown text or no key at all gives
  // unknown.
  const std::vector<std::pair<const char*, QuickTrainingType>> types = {
      {R"({"trainingType": {"name": "Rest"}, "training_type": "sleeping"})", QuickTrainingType::rest},
      {R"({"trainingType": null, "training_type": "sleeping"})", QuickTrainingType::trainingForSleep},
      {R"({"training_type": "training"})", QuickTrainingType::universal6mTraining},
      {R"({"training_type": "yoga"})", QuickTrainingType::unknown},
      {"{}", QuickTrainingType::unknown}};
  for (const auto& [extra, type] : types) {
    auto json = parseJson(extra);
    // Adds the required lists to each case, so that only the type differs between them.
    json["playlistTracks"] = OrderedJson::array();
    json["translationLanguages"] = OrderedJson::array();
    EXPECT_EQ(Playlist::fromJson(json).trainingType, type) << extra;
  }
  // The sound is stricter than the type: "drums" is not turned into an unknown value, it throws.
  EXPECT_THROW(
      Playlist::fromJson(parseJson(R"({"playlistTracks": [], "translationLanguages": [], "bciSound": "drums"})")),
      std::invalid_argument);
  EXPECT_THROW(Playlist::fromJson(parseJson(R"({"translationLanguages": []})")), JsonTypeError);
  EXPECT_THROW(Playlist::fromJson(parseJson(R"({"playlistTracks": [{"trackOrder": 1, "track": {"name": "a", "url": "u",
      "translationLanguages": []}}], "translationLanguages": []})")),
               JsonTypeError);  // a track without settings

  // No type is given in this JSON, only this uuid, and the type follows from it; without a uuid it
  // is unknown, as the next check shows. The duration 5.9 is cut to 5.
  EXPECT_EQ(
      QuickTraining::fromJson(parseJson(R"({"uuid": "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7", "duration": 5.9})")),
      (QuickTraining{"aa41da60-dce2-48b3-8c1c-1b3b088e1bb7", 5, std::nullopt, QuickTrainingType::universal6mTraining}));
  EXPECT_EQ(QuickTraining::fromJson(parseJson(R"({"duration": 5})")).type, QuickTrainingType::unknown);
  // The reverse case: the uuid may be missing, the duration may not.
  EXPECT_THROW(QuickTraining::fromJson(parseJson(R"({"uuid": "x"})")), JsonTypeError);
}

// --- work-rest cycles ---

TEST(WorkRestRecords, ReadsQueriesAndTheAddBody) {
  // Only the count was sent, so only the count is written back. The missing values do not turn
  // into zeros.
  const auto stats = api::WorkRestCycleStatsData::fromJson(parseJson(R"({"workRestCount": 3})"));
  EXPECT_EQ(stats.toJson().dump(), R"({"workRestCount":3})");
  // Whole and fractional numbers both end up as integers: 2.9 gives 2 and 600.0 gives 600.
  const auto truncated =
      api::WorkRestCycleStatsData::fromJson(parseJson(R"({"workRestCount": 2.9, "restDuration": 600.0})"));
  EXPECT_EQ(truncated.workRestCount, 2);
  EXPECT_EQ(truncated.restDuration, 600);
  // A null flag is an error here, although the two counts beside it are given. No value is assumed
  // when the backend does not say whether offline use is available.
  for (const char* text : {R"({"data": {"workRestDaysCount": 2, "workRestDaysTarget": 5, "isOfflineAvailable": null}})",
                           R"({"data": null})", R"({"data": []})"})
    EXPECT_THROW(api::WorkRestCycleOfflineAvailabilityResponse::fromJson(parseJson(text)), JsonTypeError) << text;
  EXPECT_THROW(api::WorkRestCycleStatsResponse::fromJson(parseJson(R"({"data": {}})")), JsonTypeError);

  // Only from and to are given. The two limits, 5 and 20, come from the record's own defaults and
  // are sent like values that were set.
  const api::WorkRestCycleStatsOfflineRequest a{"f", "t"}, b{"f", "t"};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(a.toJson().dump(), R"({"from":"f","to":"t","minimalDaysCountForPeriod":5,"minimalCycleDuration":20})");
  // The text form shows the unset timezoneOffset as null, while the JSON above leaves the key out.
  EXPECT_EQ(a.toString(),
            QStringLiteral("WorkRestCycleStatsOfflineRequest(from: f, to: t, minimalDaysCountForPeriod: 5, "
                           "minimalCycleDuration: 20, timezoneOffset: null)"));
  // All seven values are written, the zeros included: a zero is a result and not a gap.
  EXPECT_EQ((api::WorkRestCycleAddRequest{"c", "s", 0, 0, 300, 1200, "u"}.toJson().size()), 7u);
  // isOffline is false and still gets its key, because it was set.
  EXPECT_EQ(keys(api::WorkRestCycleStatsRequest{"f", "t", 1, false}.toJson()),
            (std::vector<std::string>{"from", "to", "minimalCountForPeriod", "isOffline"}));
}

}  // namespace
