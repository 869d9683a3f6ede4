// The backend model behind the stand-alone backend, in process (no server): the account
// rules, the token rotation and the uploads that a re-send delivers twice.
#include <gtest/gtest.h>

#include <QByteArray>
#include <nlohmann/json.hpp>

#include "app/models/network/course_records.h"
#include "app/models/network/default_response.h"
#include "app/models/network/documents_records.h"
#include "app/models/network/profile_records.h"
#include "app/models/network/session_records.h"
#include "app/models/network/sort_response.h"
#include "app/models/network/statistics_records.h"
#include "app/models/network/status_records.h"
#include "app/models/network/work_rest_records.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/quick_training.h"
#include "tools/demo_backend/backend_model.h"

namespace backend_model_test {

using lumaro::test::BackendModel;
using lumaro::test::FakeBackend;
using Json = nlohmann::json;

// Sends requests straight to a model of the backend. Each test gets its own model with no
// accounts, so the tests can reuse the same addresses without affecting each other.
class BackendModelTest : public ::testing::Test {
 protected:
  struct Answer {
    int status;
    Json body;
  };

  // Runs one request through the model. A null body is sent as empty text, not as the word null,
  // and without an access token the authorization value stays empty. The query is passed on as it
  // is, so callers have to percent-encode it.
  Answer call(const std::string& method, const std::string& path, const Json& body = nullptr,
              const std::string& access = {}, const std::string& query = {}) {
    FakeBackend::Request request{method, path, query, body.is_null() ? std::string() : body.dump(),
                                 access.empty() ? std::string() : "Bearer " + access};
    const auto reply = model.Answer(request);
    // An answer without a body becomes JSON null. Parsing with exceptions off turns broken JSON
    // into a discarded value instead of a throw, so the status can still be compared.
    return {reply.status, Json::parse(reply.body.value_or("null"), nullptr, false)};
  }
  // A confirmed account signed in; its access token.
  std::string registered(const std::string& email, const std::string& password = "secret-1") {
    // The order is fixed: sign-up mails the code, confirming needs that code, and sign-in is
    // refused until the address is confirmed.
    EXPECT_EQ(call("POST", "/auth/v2/signup", {{"email", email}, {"password", password}}).status, 200);
    EXPECT_EQ(call("POST", "/auth/email-confirm", {{"email", email}, {"code", *mailed.back()}}).status, 200);
    const auto answer = call("POST", "/auth/signin", {{"email", email}, {"password", password}});
    // The refresh token is left in the fixture because the access token is the return value; the
    // next call of this method overwrites it.
    refresh = answer.body.value("refreshToken", "");
    return answer.body.value("accessToken", "");
  }

  // The codes in the order they were mailed, so back() is the code of the latest request.
  std::vector<std::optional<int>> mailed;
  std::string refresh;
  // The mail callback writes to mailed through this. The model is declared after it and is
  // therefore destroyed first, while the list still exists.
  BackendModel model{{.mail = [this](const std::string&, const std::string&, int code) { mailed.push_back(code); },
                      .console = {},
                      .mediaDirs = {}}};
};

TEST_F(BackendModelTest, AccountRulesAnswerWithTheirStatus) {
  ASSERT_EQ(call("POST", "/auth/v2/signup", {{"email", "Bo@Example.org "}, {"password", "pw"}}).status, 200);
  ASSERT_EQ(mailed.size(), 1u);
  const int code = *mailed.back();
  struct Case {
    const char* what;
    std::string path;
    Json body;
    int status;
  };
  // The rows run in this order on one model and build on each other: sign-in gives 403 until the
  // right code is accepted, and that code then gives 400. The wrong code is the real one plus 1,
  // with 999999 replaced by 100000 so that it keeps six digits. Wrong tries do not use up the real
  // code. A wrong password and an unknown address both give 401, and "PW" for "pw" shows that
  // passwords are case-sensitive.
  const std::vector<Case> cases = {
      {"sign-in before the address is confirmed",
       "/auth/signin",
       {{"email", "bo@example.org"}, {"password", "pw"}},
       403},
      {"a wrong code",
       "/auth/email-confirm",
       {{"email", "bo@example.org"}, {"code", code == 999999 ? 100000 : code + 1}},
       400},
      {"the code for another address", "/auth/email-confirm", {{"email", "al@example.org"}, {"code", code}}, 400},
      {"sign-up without a password", "/auth/v2/signup", {{"email", "cy@example.org"}}, 400},
      {"the right code, address in other letter case",
       "/auth/email-confirm",
       {{"email", "BO@example.org"}, {"code", code}},
       200},
      {"the code a second time", "/auth/email-confirm", {{"email", "bo@example.org"}, {"code", code}}, 400},
      {"sign-up of a confirmed address", "/auth/v2/signup", {{"email", "bo@example.org"}, {"password", "x"}}, 409},
      {"a wrong password", "/auth/signin", {{"email", "bo@example.org"}, {"password", "PW"}}, 401},
      {"an unknown address", "/auth/signin", {{"email", "nobody@example.org"}, {"password", "pw"}}, 401},
      {"the right password", "/auth/signin", {{"email", "bo@example.org"}, {"password", "pw"}}, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(call("POST", c.path, c.body).status, c.status) << c.what;
}

TEST_F(BackendModelTest, ARefreshRotatesThePairAndTheAccessTokenCarriesTheUserId) {
  const std::string access = registered("al@example.org");
  const std::string oldRefresh = refresh;
  // Shows that the token works before the refresh, so the 401 below can be put down to the
  // rotation.
  ASSERT_EQ(call("GET", "/profiles/view", nullptr, access).status, 200);

  // The request names the token "refresh", while sign-in returns it as "refreshToken". No access
  // token is needed here.
  const auto rotated = call("POST", "/auth/refresh", {{"refresh", oldRefresh}});
  ASSERT_EQ(rotated.status, 200);
  // The default is the failing value, so an answer without the flag does not pass. The check of
  // the reused token below takes true as its default for the same reason.
  ASSERT_TRUE(rotated.body.value("success", false));
  EXPECT_EQ(call("GET", "/profiles/view", nullptr, access).status, 401) << "the old access token is stale";
  EXPECT_EQ(call("GET", "/profiles/view", nullptr, rotated.body["accessToken"]).status, 200);
  // A refresh token works once; the second use of the same one has to be turned down.
  EXPECT_FALSE(call("POST", "/auth/refresh", {{"refresh", oldRefresh}}).body.value("success", true));

  // header.payload.signature, the payload's "id" the user id of the sign-in.
  const std::string token = rotated.body["accessToken"];
  // The second search starts behind the first dot. For a token with no dot, npos + 1 wraps round
  // to 0 and the search again gives npos, so the check below covers that case too.
  const auto first = token.find('.'), second = token.find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  // The text between the dots: in "aa.bbb.c" they are at 2 and 6, and the length is 6 - 2 - 1 = 3.
  std::string payload = token.substr(first + 1, second - first - 1);
  // Token parts use the URL alphabet without padding. The two differing characters are put back
  // and "=" is added up to a multiple of four, so 18 characters get two, which gives plain Base64
  // for the decoder.
  std::replace(payload.begin(), payload.end(), '-', '+');
  std::replace(payload.begin(), payload.end(), '_', '/');
  while (payload.size() % 4) payload += '=';
  const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(payload));
  // Compared with the user id in the same answer, so the test does not depend on how the model
  // numbers its users.
  EXPECT_EQ(Json::parse(decoded.toStdString())["id"], rotated.body["userId"]);
}

TEST_F(BackendModelTest, APasswordResetTakesTheMailedCodeAndEndsTheOldSignIn) {
  // Keeps an access token from before the reset, to see below that the reset ends it.
  const std::string access = registered("al@example.org", "old-password");
  EXPECT_EQ(call("POST", "/auth/forgot", {{"email", "unknown@example.org"}}).status, 200)
      << "no hint who is registered";
  // The sign-up has already mailed a code, so the check is on the increase and not on the total.
  const std::size_t before = mailed.size();
  ASSERT_EQ(call("POST", "/auth/forgot", {{"email", "al@example.org"}}).status, 200);
  ASSERT_EQ(mailed.size(), before + 1) << "only the registered address gets a mail";
  const int code = *mailed.back();
  // A wrong code is refused without using up the right one, which is still accepted by the next
  // two calls.
  EXPECT_EQ(call("POST", "/auth/recover/confirm", {{"email", "al@example.org"}, {"code", code + 1}}).status, 400);
  // Validating only checks the code; it must stay usable, because setting the password sends it
  // again.
  EXPECT_EQ(call("POST", "/auth/validate-code", {{"email", "al@example.org"}, {"code", code}}).status, 200);
  EXPECT_EQ(
      call("POST", "/auth/setpassword", {{"email", "al@example.org"}, {"code", code}, {"password", "new-password"}})
          .status,
      200);
  // Setting the password ends the sign-ins made before it, so the access token from the start of
  // the test is refused.
  EXPECT_EQ(call("GET", "/profiles/view", nullptr, access).status, 401);
  EXPECT_EQ(call("POST", "/auth/signin", {{"email", "al@example.org"}, {"password", "old-password"}}).status, 401);
  EXPECT_EQ(call("POST", "/auth/signin", {{"email", "al@example.org"}, {"password", "new-password"}}).status, 200);
  EXPECT_EQ(call("POST", "/auth/setpassword", {{"email", "al@example.org"}, {"code", code}, {"password", "x"}}).status,
            400)
      << "the code is used up";
}

TEST_F(BackendModelTest, ReSentUploadsAreStoredOnceAndAnUpdateBeforeItsStartIsKept) {
  const std::string access = registered("al@example.org");
  // The extra pair of braces makes scores a list with one object in it. The externalUuid is the
  // same in both rounds, which marks the second upload as the same score.
  const Json nfb{
      {"externalSessionId", "s-1"},
      {"scores", {{{"detectedAt", "2026-12-19T07:10:00"}, {"externalUuid", "n-1"}, {"accumulatedFatigue", 3}}}}};
  const Json state{
      {"externalSessionId", "s-1"}, {"externalUuid", "st-1"}, {"states", {{"calm", 1}}}, {"type", "COMMON"}};
  // The offline store may send the end update first and every record more than once.
  for (int i = 0; i < 2; ++i) {
    // In the first round the session is not known yet when its end arrives. The end time has to be
    // kept and then joined with the start that follows; in the second round both are repeats.
    EXPECT_EQ(
        call("PUT", "/sessions/update", {{"externalSessionId", "s-1"}, {"endTime", "2026-12-19T07:30:00"}}, access)
            .status,
        200);
    EXPECT_EQ(call("POST", "/sessions/add",
                   {{"externalSessionId", "s-1"}, {"iaf", 9.5}, {"startTime", "2026-12-19T07:00:00"}}, access)
                  .status,
              200);
    EXPECT_EQ(call("POST", "/sessions-nfbs/add", nfb, access).status, 200);
    EXPECT_EQ(call("POST", "/sessions-states/add", state, access).status, 200);
  }
  const auto uploads = model.UploadsOf("al@example.org");
  // Asserted, not expected, because the next line reads the first element.
  ASSERT_EQ(uploads.sessions.size(), 1u);
  // The start arrived after the end, twice, and must not have erased it.
  EXPECT_EQ(uploads.sessions[0]["endTime"], "2026-12-19T07:30:00");
  EXPECT_EQ(uploads.nfbScores.size(), 1u);
  EXPECT_EQ(uploads.states.size(), 1u);
  const auto totals = call("GET", "/sessions/statistics", nullptr, access).body["data"];
  EXPECT_EQ(totals["totalCount"], 1);
  // From 07:00 to 07:30 is 30 minutes; a session stored twice would give 60.
  EXPECT_EQ(totals["totalMinutes"], 30);
  // Colons are sent as %3A and the plus sign of the offset as %2B, because a bare plus in a query
  // is commonly read as a blank.
  const auto hourSlots = call("GET", "/sessions-nfbs/fatigue-statistic/slots", nullptr, access,
                              "from=2026-12-19T00%3A00%3A00&to=2026-12-19T23%3A59%3A59&timezoneOffset=%2B01%3A00")
                             .body["list"];
  ASSERT_EQ(hourSlots.size(), 1u);
  // The score was taken at 07:10; with the offset of +01:00 that is 08:10 local time, which falls
  // in the slot starting at 08:00.
  EXPECT_EQ(hourSlots[0]["groupDate"], "2026-12-19T08:00:00") << "the local hour of the score";
  EXPECT_DOUBLE_EQ(hourSlots[0]["fatigue"].get<double>(), 3.0);
}

TEST_F(BackendModelTest, MalformedRequestsAndForeignPathsAreRefused) {
  const std::string access = registered("al@example.org");
  // Bodies are raw text here, since the fixture's call takes parsed JSON and could not send a
  // broken document.
  struct Case {
    const char* what;
    std::string method, path, body;
    std::string bearer;
    int status;
  };
  // The first two rows use a route that needs a sign-in and fail with 401. Rows with a valid token
  // get past that check and fail on the body or the route. The two media rows carry no token and
  // still expect 404, so those names are refused without asking for a sign-in.
  const std::vector<Case> cases = {
      {"no bearer", "GET", "/profiles/view", "", "", 401},
      {"a made-up bearer", "GET", "/profiles/view", "", "a.b.c", 401},
      {"a body that is not JSON", "POST", "/sessions/add", "{not json", access, 400},
      {"a session without its id", "POST", "/sessions/add", R"({"iaf": 1})", access, 400},
      {"scores that are not objects", "POST", "/sessions-nfbs/add", R"({"externalSessionId":"s","scores":[1]})", access,
       400},
      {"an unknown route", "GET", "/nothing/here", "", access, 404},
      {"a media name that climbs out", "GET", "/media/../secret", "", "", 404},
      {"a hidden media name", "GET", "/media/.profile", "", "", 404},
  };
  for (const auto& c : cases) {
    FakeBackend::Request request{c.method, c.path, {}, c.body, c.bearer.empty() ? "" : "Bearer " + c.bearer};
    const auto reply = model.Answer(request);
    EXPECT_EQ(reply.status, c.status) << c.what;
    // Every refusal must say success false in its body. A missing flag reads as true and a missing
    // body as an empty object, so both fail the check.
    EXPECT_FALSE(Json::parse(reply.body.value_or("{}")).value("success", true)) << c.what;
  }
}

TEST_F(BackendModelTest, TheCatalogueReadsAsTheRecordsTheAppExpects) {
  const std::string access = registered("al@example.org");
  const auto courses = call("GET", "/profile-courses/list", nullptr, access).body;
  // Asserted because the single course is read by index below.
  ASSERT_EQ(courses["list"].size(), 1u);
  const Json course = courses["list"][0];
  // A course that has not been started leaves the key out altogether, so the test is for its
  // absence and not for a null value.
  EXPECT_FALSE(course.contains("status")) << "not started yet";
  EXPECT_TRUE(course["profileCourses"].empty());
  // Taken from the catalogue so that the progress sent below refers to a training of this course.
  const std::string training = course["trainings"][0]["uuid"];
  const auto progress = call("POST", "/profile-course-progresses/training",
                             {{"courseUuid", course["uuid"]},
                              {"trainingUuid", training},
                              {"externalUuid", "p-1"},
                              {"isSuccessful", true},
                              {"trainingResultPercent", 80},
                              {"finishedAt", "2026-12-19 08:00:00.000Z"}},
                             access)
                            .body;
  // One successful attempt counts in both totals: one training completed and one attempt made.
  EXPECT_EQ(progress["data"]["trainingsCompletedCount"], 1);
  EXPECT_EQ(progress["data"]["attemptsCount"], 1);
  // Fetched again, because course is a copy from before the progress was sent and does not change
  // with the model.
  const Json after = call("GET", "/profile-courses/list", nullptr, access).body["list"][0];
  EXPECT_EQ(after["status"], "IN_PROGRESS");
  EXPECT_EQ(after["trainings"][0]["progresses"].size(), 1u);
  EXPECT_TRUE(after["trainings"][0]["isSuccessful"]);

  const auto quick = call("GET", "/quick-trainings/list", nullptr, access).body["list"];
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(quick.empty());
  for (const auto& item : quick) EXPECT_TRUE(item["duration"].is_number());
  for (const auto& playlist : call("GET", "/playlists/list", nullptr, access).body["list"])
    for (const auto& entry : playlist["playlistTracks"]) EXPECT_TRUE(entry["track"].contains("assetPath"));
}

// Every answer the app reads, after the user uploaded one of everything, passes the
// app's own reader of that route's record.
TEST_F(BackendModelTest, EveryAnswerReadsAsTheRecordOfItsRoute) {
  // The readings further down rely on this account's uploads, so it stays signed in through the
  // whole test.
  const std::string access = registered("al@example.org");
  model.SetBaseUrl("https://127.0.0.1:1");
  // Sent in this order, and the values come back in the readings below: the session supplies the
  // iaf, its score the fatigue slot, the cycle the work and rest count, and the profile the
  // language "es". The profile update also sends nulls for the fields the user left open.
  const std::vector<std::tuple<std::string, std::string, Json>> uploads = {
      {"POST",
       "/sessions/add",
       {{"externalSessionId", "s-1"},
        {"iaf", 10.0},
        {"iapf", 10.5},
        {"startTime", "2026-12-19T07:00:00"},
        {"timezoneOffset", "+00:00"},
        {"isCalibrationSuccessful", true}}},
      {"PUT", "/sessions/update", {{"externalSessionId", "s-1"}, {"endTime", "2026-12-19T07:20:00"}}},
      {"POST",
       "/sessions-nfbs/add",
       {{"externalSessionId", "s-1"},
        {"scores", {{{"detectedAt", "2026-12-19T07:05:00"}, {"externalUuid", "n-1"}, {"accumulatedFatigue", 2.0}}}}}},
      {"POST",
       "/work-rest-cycles/add",
       {{"externalSessionId", "w-1"},
        {"startTime", "2026-12-19 07:00:00.000Z"},
        {"fatigueBefore", 4.0},
        {"fatigueAfter", 2.0},
        {"restDuration", 300},
        {"workDuration", 1200},
        {"externalUuid", "w-u-1"}}},
      {"PUT",
       "/profiles/update",
       {{"genderUuid", nullptr},
        {"ageGroupUuid", nullptr},
        {"firstName", "Al"},
        {"lastName", nullptr},
        {"countryUuid", nullptr},
        {"setting", {{"onboarding", {{"iaf", true}, {"languageCode", "es"}}}}},
        {"externalUuid", "x"}}},
  };
  // Stops at the first refusal, because the readings below would otherwise fail for want of data
  // and hide the cause.
  for (const auto& [method, path, body] : uploads) ASSERT_EQ(call(method, path, body, access).status, 200) << path;

  using api::OrderedJson;
  using Reader = std::function<void(const OrderedJson&)>;
  // Seven days that end on the day of the uploads, with offset +00:00, so the session and its
  // score fall inside the period.
  const std::string day = "from=2026-12-13T00%3A00%3A00&to=2026-12-19T23%3A59%3A59&timezoneOffset=%2B00%3A00";
  // Each entry is a route, its query and the app's reader for the answer. The basic check is that
  // the reader does not throw; some entries also check a count or value that goes back to the
  // uploads, so an answer that is well-formed but empty does not pass there. The status route is
  // listed twice because two record types read it.
  const std::vector<std::tuple<std::string, std::string, Reader>> reads = {
      {"/status", "", [](const OrderedJson& j) { api::ApplicationVersionResponse::fromJson(j); }},
      {"/status", "", [](const OrderedJson& j) { api::VersionsModel::fromJson(j); }},
      {"/auth/countries", "limit=200", [](const OrderedJson& j) { api::SortResponse<api::IDItem>::fromJson(j); }},
      {"/auth/genders", "", [](const OrderedJson& j) { api::SortResponse<api::UUIDItem>::fromJson(j); }},
      {"/auth/age-groups", "", [](const OrderedJson& j) { api::SortResponse<api::UUIDItem>::fromJson(j); }},
      {"/auth/documents", "countryUuid=c", [](const OrderedJson& j) { api::DocumentsResponse::fromJson(j); }},
      {"/profiles/view", "",
       [](const OrderedJson& j) {
         const auto profile = api::ProfileResponse::fromJson(j);
         // Setting and onboarding are followed without a check; they are present because the
         // profile update above stored them.
         EXPECT_EQ(profile.data.setting->onboarding->languageCode, QStringLiteral("es"));
       }},
      {"/sessions/statistics", "", [](const OrderedJson& j) { api::StateStatisticsResponse::fromJson(j); }},
      {"/sessions/statistics/last-iapf-iaf", day + "&limit=7",
       [](const OrderedJson& j) { EXPECT_EQ(api::AvgiAPFiAFByPeriodResponse::fromJson(j).list.size(), 1u); }},
      {"/sessions/statistics/avg-iapf-iaf", "",
       [](const OrderedJson& j) { EXPECT_TRUE(api::AvgIapfIafFromAllTimeResponse::fromJson(j).data.iaf); }},
      {"/sessions/statistics/avg-iapf-iaf-by-period", day + "&step=day",
       [](const OrderedJson& j) { EXPECT_EQ(api::AvgiAPFiAFByPeriodResponse::fromJson(j).list.size(), 1u); }},
      {"/sessions-nfbs/fatigue-statistic/slots", day,
       [](const OrderedJson& j) { EXPECT_EQ(api::SortResponse<api::AcFatigueSlotData>::fromJson(j).list.size(), 1u); }},
      {"/profile-courses/list", "", [](const OrderedJson& j) { api::CourseResponse::fromJson(j); }},
      {"/playlists/list", "",
       [](const OrderedJson& j) {
         // A type the app does not know would show up as unknown, so this catches a playlist in
         // the catalogue that the app could not place.
         for (const auto& playlist : api::SortResponse<Playlist>::fromJson(j).list)
           EXPECT_NE(playlist.trainingType, QuickTrainingType::unknown);
       }},
      {"/quick-trainings/list", "",
       [](const OrderedJson& j) {
         // The same check for the trainings themselves, which carry the type in their own field.
         for (const auto& training : api::SortResponse<QuickTraining>::fromJson(j).list)
           EXPECT_NE(training.type, QuickTrainingType::unknown);
       }},
      {"/work-rest-cycles/status",
       "from=2000-01-01T00%3A00%3A00&to=2100-01-01T00%3A00%3A00&minimalCountForPeriod=1&isOffline=false",
       [](const OrderedJson& j) { EXPECT_EQ(api::WorkRestCycleStatsResponse::fromJson(j).data.workRestCount, 1); }},
      {"/work-rest-cycles/offline-availability",
       "from=2000-01-01T00%3A00%3A00&to=2100-01-01T00%3A00%3A00&minimalDaysCountForPeriod=5&minimalCycleDuration=20",
       [](const OrderedJson& j) {
         // The query asks for at least five days, while a single cycle was uploaded.
         EXPECT_FALSE(api::WorkRestCycleOfflineAvailabilityResponse::fromJson(j).data.isOfflineAvailable);
       }},
  };
  for (const auto& [path, query, read] : reads) {
    // Built by hand instead of through call, because the app's readers take OrderedJson and call
    // returns the other JSON type.
    FakeBackend::Request request{"GET", path, query, {}, "Bearer " + access};
    const auto reply = model.Answer(request);
    ASSERT_EQ(reply.status, 200) << path;
    // Parsing does not throw here either, so a broken body is left for the reader below to judge.
    const auto body = OrderedJson::parse(reply.body.value_or("null"), nullptr, false);
    // The body is added to the message, so a failure shows the answer that the reader rejected.
    EXPECT_NO_THROW(read(body)) << path << ": " << *reply.body;
  }
  // Refers to the session uploaded at the start of the test; the answer is that session's record,
  // not an echo of the result.
  const Json result = call("POST", "/quick-training-results/add",
                           {{"quickTrainingUuid", "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7"},
                            {"externalSessionId", "s-1"},
                            {"externalUuid", "q-1"}},
                           access)
                          .body;
  // Written out as text and parsed again to get from one JSON type to the other that the app's
  // reader takes.
  EXPECT_EQ(api::DbSession::fromJson(api::OrderedJson::parse(result.dump())).externalSessionId, QStringLiteral("s-1"));
}

}  // namespace backend_model_test
