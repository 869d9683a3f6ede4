// Every operation of the backend's REST interface through the real chain against the
// fake backend: the golden request each one sends (method, path, query, body) and the
// golden answer it reads, then the same operation with an answer without a body and
// with one that does not fit its record.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <fstream>
#include <map>

#include "app/api/service/api_service.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/backend_fixture.h"
#include "library_test_paths.h"

namespace lumaro::test {
namespace {

using api::ApiCallback;
using api::ApiError;
using api::ApiResult;
using api::OrderedJson;

// The form in which a result is compared with its golden record.
template <typename T>
OrderedJson golden(const T& record) {
  // Fallback for records without an overload of their own: the record is compared through its own
  // toJson(), so a field that toJson() leaves out takes no part in the comparison.
  return record.toJson();
}
// Picked over the fallback template because a plain function wins over a template that matches
// equally well. Enum values go in as their names, so a golden record stays readable and does not
// depend on the numbers behind them.
OrderedJson golden(const Playlist& playlist) {
  OrderedJson tracks = OrderedJson::array();
  for (const auto& entry : playlist.playlistTracks)
    tracks.push_back({{"trackOrder", entry.trackOrder},
                      {"name", entry.track.name.toStdString()},
                      {"role", trackTypeName(entry.track.settings.change).toStdString()}});
  OrderedJson languages = OrderedJson::array();
  for (const auto& translation : playlist.translationLanguages)
    languages.push_back(translation.language.isoCode.toStdString());
  // An absent name, description or sound becomes "", the same as an empty one, so the golden
  // record cannot tell the two apart. QuickTraining below keeps that difference by writing null.
  return {{"name", playlist.name.value_or(QString()).toStdString()},
          {"description", playlist.description.value_or(QString()).toStdString()},
          {"bciSound", playlist.bciSound ? soundName(*playlist.bciSound).toStdString() : ""},
          {"type", toString(playlist.trainingType).toStdString()},
          {"tracks", tracks},
          {"languages", languages}};
}
OrderedJson golden(const QuickTraining& training) {
  // Here an absent uuid or isSoon is written as null, so a training without isSoon differs from
  // one where it is false.
  return {{"uuid", training.uuid ? OrderedJson(training.uuid->toStdString()) : OrderedJson()},
          {"duration", training.duration},
          {"isSoon", training.isSoon ? OrderedJson(*training.isSoon) : OrderedJson()},
          {"type", toString(training.type).toStdString()}};
}
// More specialised than the fallback, so a list answer lands here. An item overload has to be
// declared above this template: ordinary lookup of golden(item) sees just the names known at this
// point, and an overload added further down could silently lose to the fallback.
template <typename T>
OrderedJson golden(const api::SortResponse<T>& response) {
  OrderedJson items = OrderedJson::array();
  for (const auto& item : response.list) items.push_back(golden(item));
  return {{"total", response.total ? OrderedJson(*response.total) : OrderedJson()},
          {"list", items},
          {"success", response.success}};
}
template <typename T>
OrderedJson golden(const std::optional<T>& record) {
  // No record becomes JSON null, which is what the test of empty answers looks for in the status
  // family.
  return record ? golden(*record) : OrderedJson();
}

using Outcome = ApiResult<OrderedJson>;
using Run = std::function<void(api::ApiService&, std::function<void(Outcome)>)>;

// Turns a typed callback into one that takes an Outcome, so operations with different answer types
// fit in one table. An error passes through with its kind and message untouched; a value is
// converted by the matching golden().
template <typename T>
ApiCallback<T> into(std::function<void(Outcome)> done) {
  return [done = std::move(done)](ApiResult<T> result) {
    // The error has to leave first: dereferencing a result that holds an error is undefined. The
    // return also keeps `done` to one call per answer.
    if (!result) return done(std::unexpected(result.error()));
    done(golden(*result));
  };
}

// Calls `Op` of the service with the request (when there is one), answering in golden form.
#define CALL(op, T, ...) \
  [](api::ApiService& s, std::function<void(Outcome)> done) { s.op(__VA_ARGS__ __VA_OPT__(, ) into<T>(done)); }

// One row of the table. `family` picks the golden file and `name` the entry in it: {"auth",
// "signIn"} reads "signIn" from backend/auth.json. Renaming either one means renaming it in the
// fixtures too.
struct Operation {
  const char* family;
  const char* name;
  // Hides the request and answer types of the row; the caller sees only the service going in and
  // an Outcome coming back.
  Run run;
};

// The values are positional and follow the field order of DbSession, so a change to that order
// moves them to other fields. updateSession in the table names its fields instead and sets just
// three.
const api::DbSession kStartRecord{
    QStringLiteral("s-1"),    {},   10.5, 10.25, QStringLiteral("2026-12-17T07:00:00"), {},
    QStringLiteral("+00:00"), true, {},   {}};

const std::vector<Operation>& operations() {
  using namespace api;
  // Built on the first call and shared by the tests afterwards. The lambdas made by CALL capture
  // nothing, so a request has to be written out in its row or live at namespace scope like
  // kStartRecord. It is built anew on each run, so no call sees what an earlier one did to it.
  // Commas inside a request's braces do split the macro's arguments, but __VA_ARGS__ puts them
  // back together.
  static const std::vector<Operation> table = {
      {"auth", "signIn", CALL(signIn, SignInResponse, SignInRequest{"pa55word", "ada@example.org"})},
      {"auth", "signUp",
       CALL(signUp, SignUpResponse, SignUpRequest{.email = "ada@example.org", .password = "pa55word"})},
      {"auth", "refreshToken", CALL(refreshToken, RefreshResponse, RefreshRequest{"ref-1"})},
      {"auth", "authValidateCode",
       CALL(authValidateCode, DefaultResponse, EmailWithCodeRequest{"ada@example.org", 123456})},
      {"auth", "authEmailConfirm",
       CALL(authEmailConfirm, DefaultResponse, EmailWithCodeRequest{"ada@example.org", 4321})},
      {"auth", "forgot", CALL(forgot, DefaultResponse, ForgotRequest{"ada@example.org"})},
      {"auth", "authRecover", CALL(authRecover, DefaultResponse, EmailRequest{"ada@example.org"})},
      {"auth", "authRecoverConfirm",
       CALL(authRecoverConfirm, DefaultResponse, EmailWithCodeRequest{"ada@example.org", 777})},
      {"auth", "setPassword",
       CALL(setPassword, DefaultResponse, SetPasswordRequest{"ada@example.org", 777, "n3w-pass"})},
      {"auth", "authValidateDevice",
       CALL(authValidateDevice, DeviceVerificationResponse, DeviceVerificationRequest{"SN-0042"})},
      {"profile", "profileView", CALL(profileView, ProfileResponse)},
      {"profile", "profileUpdate",
       CALL(profileUpdate, ProfileResponse,
            ProfileUpdateRequest{
                "g-1", "a-2", "Ada", "", "c-7",
                OrderedJson{{"onboarding", {{"iaf", false}, {"learnCalibration", false}, {"languageCode", "en"}}}},
                "u-1"})},
      {"profile", "deleteProfile", CALL(deleteProfile, DefaultResponse)},
      {"reference", "getAgeGroups", CALL(getAgeGroups, SortResponse<UUIDItem>)},
      {"reference", "getGenders", CALL(getGenders, SortResponse<UUIDItem>)},
      {"reference", "getCountries", CALL(getCountries, SortResponse<IDItem>)},
      // The facade's documents call reports failures as text; the provider shows their kind.
      {"reference", "getDocuments",
       [](ApiService& s, std::function<void(Outcome)> done) {
         // The argument holds a slash, a space, a plus, an ampersand and an equals sign, which
         // have a meaning of their own in a URL, so this row also pins how they are escaped.
         s.apiProvider()->getDocuments(DocumentsRequest{"c/7 +&x=y"}, into<DocumentsResponse>(done));
       }},
      {"status", "checkFirmware", CALL(checkFirmware, std::optional<ApplicationVersionResponse>)},
      {"status", "checkSoftwareVersions", CALL(checkSoftwareVersions, std::optional<VersionsModel>)},
      {"uploads", "postSession", CALL(postSession, DefaultResponse, kStartRecord)},
      {"uploads", "updateSession",
       CALL(updateSession, DefaultResponse,
            DbSession{.externalSessionId = "s-1", .endTime = "2026-12-17T07:30:00", .isCalibrationSuccessful = true})},
      {"uploads", "sessionsNFBsAdd",
       CALL(sessionsNFBsAdd, DefaultResponse,
            SessionNFBsRequest{"s-1",
                               {SessionNFBs{"2026-12-17T07:01:00", 1797490860000000, 64, 3, 0, 1.5, 2.25, 0.5, "n-1",
                                            std::nullopt, 10, 20, 30, 40}}})},
      {"uploads", "sessionsStateAdd",
       CALL(sessionsStateAdd, DefaultResponse,
            SessionStatesRequest{"s-1", "2026-12-17T07:01:00", 1797490860000000, {{"calm", 1}}, "st-1", "COMMON"})},
      {"statistics", "getSessionStatistics", CALL(getSessionStatistics, StateStatisticsResponse)},
      {"statistics", "lastIapfIafStats",
       CALL(lastIapfIafStats, AvgiAPFiAFByPeriodResponse,
            PeriodRequest{.from = "2023-01-01T00:00:00", .to = "2026-12-17T23:59:59", .limit = 7})},
      {"statistics", "getAvgIapfIafStatsFromAllTime",
       CALL(getAvgIapfIafStatsFromAllTime, AvgIapfIafFromAllTimeResponse)},
      {"statistics", "getAvgIapfStats",
       CALL(getAvgIapfStats, AvgiAPFiAFByPeriodResponse,
            PeriodRequest{.from = "2026-12-11T00:00:00",
                          .to = "2026-12-17T23:59:59",
                          .step = "week",
                          .timezoneOffset = "+02:00"})},
      {"statistics", "getFatigueStatisticsSlots",
       CALL(getFatigueStatisticsSlots, SortResponse<AcFatigueSlotData>,
            AcFatigueSlotRequest{.from = "2026-12-17T00:00:00", .to = "2026-12-17T23:59:59"})},
      {"trainings", "getCourses", CALL(getCourses, CourseResponse)},
      {"trainings", "sendCourseProgress",
       CALL(sendCourseProgress, ProfileCourseProgressResponse,
            ProfileCourseProgressRequest{"s-1", "c-1", "t-1", "2026-12-17 07:10:00.000Z", true, 0.5, std::nullopt, 72,
                                         "p-1"})},
      {"trainings", "getPlaylists", CALL(getPlaylists, SortResponse<Playlist>)},
      {"trainings", "getQuickTrainings", CALL(getQuickTrainings, SortResponse<QuickTraining>)},
      {"trainings", "addQuickTrainingResult",
       CALL(addQuickTrainingResult, DbSession,
            QuickTrainingResultsAddRequest{"aa41da60-dce2-48b3-8c1c-1b3b088e1bb7", "s-1", "q-1",
                                           "2026-12-17T07:00:00.000Z", "2026-12-17T07:06:00.000Z", 80, 1, 1.25, 0.75,
                                           0.5})},
      {"work_rest", "getWorkRestCyclesStats",
       CALL(getWorkRestCyclesStats, WorkRestCycleStatsResponse,
            WorkRestCycleStatsRequest{"2026-12-11T00:00:00", "2026-12-17T23:59:59", 4, true})},
      {"work_rest", "getWorkRestCyclesOffline",
       CALL(getWorkRestCyclesOffline, WorkRestCycleOfflineAvailabilityResponse,
            WorkRestCycleStatsOfflineRequest{"2026-12-11T00:00:00", "2026-12-17T23:59:59"})},
      {"work_rest", "addWorkRestCycle",
       CALL(addWorkRestCycle, DefaultResponse,
            WorkRestCycleAddRequest{"cycle-1", "2026-12-17 07:00:00.000Z", 0, 0, 300, 1200, "w-1"})},
  };
  return table;
}

OrderedJson goldenFile(const std::string& family) {
  std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/backend/" + family + ".json");
  // Throws because ASSERT_* can only be used in functions returning void; GoogleTest reports the
  // exception as a failure of the running test.
  if (!in) throw std::runtime_error("no golden file " + family);
  return OrderedJson::parse(in);
}

// What reached the backend, "POST /a, GET /b?x=1", or "nothing": a failure names the
// route the golden file expects and the routes the client used.
std::string sentRoutes(const FakeBackend& backend) {
  std::string routes;
  for (const auto& request : backend.Requests()) {
    if (!routes.empty()) routes += ", ";
    routes += request.method + " " + request.path + (request.query.empty() ? "" : "?" + request.query);
  }
  return routes.empty() ? "nothing" : routes;
}

// Reads the requests recorded so far, so it has to be called after the operation has run; before
// that it would say "sent nothing".
std::string expectedAndSent(const OrderedJson& pair, const FakeBackend& backend) {
  return "expected " + pair.at("method").get<std::string>() + " " + pair.at("path").get<std::string>() + ", sent " +
         sentRoutes(backend);
}

// Ties the table to the fixture: script() loads the golden pair and prepares the fake, then call()
// runs the operation and waits for its Outcome. The order matters, since the reply must be in
// place before the request arrives.
class BackendOperations : public BackendClientTest {
 protected:
  Outcome call(const Operation& operation) {
    // The rows need the concrete ApiService, for example for apiProvider(), while the fixture
    // hands out the facade. A facade of another class stops the test here instead of crashing
    // inside a row.
    auto service = std::dynamic_pointer_cast<api::ApiService>(api());
    if (!service) throw std::runtime_error("the container's facade is not the REST one");
    return await<Outcome>([&](auto done) { operation.run(*service, std::move(done)); });
  }
  // The golden pair of an operation; the fake answers its route with `replies`.
  const OrderedJson& script(const Operation& operation,
                            const std::function<std::vector<FakeBackend::Reply>(const OrderedJson& pair)>& replies) {
    // Parsed on first use and kept for the rest of the test. GoogleTest builds a new fixture for
    // each test, so nothing carries over to the next one.
    if (!files.count(operation.family)) files[operation.family] = goldenFile(operation.family);
    // The reference stays valid while other families are loaded, because std::map does not move
    // its elements on insertion. An operation without a golden entry makes at() throw.
    const auto& pair = files[operation.family].at(operation.name);
    backend.Script(pair.at("method"), pair.at("path"), replies(pair));
    return pair;
  }

  // Some requests fill in the local offset when none is given. Pinning the zone to UTC keeps the
  // golden queries the same on machines in other zones.
  ScopedTimeZone utc{"UTC0"};
  // Holds just the families whose operations have run; the count at the end of the first test
  // relies on that.
  std::map<std::string, OrderedJson> files;
};

TEST_F(BackendOperations, EveryOperationSendsItsGoldenRequestAndReadsItsGoldenAnswer) {
  signIn();
  for (const auto& operation : operations()) {
    SCOPED_TRACE(operation.name);
    // Drops what the sign-in and the previous operation sent, so the check for exactly one request
    // counts this operation alone.
    backend.ClearRequests();
    const auto& pair = script(operation, [](const OrderedJson& pair) {
      return std::vector<FakeBackend::Reply>{{200, pair.at("answer").dump()}};
    });
    const std::string method = pair.at("method");
    const std::string path = pair.at("path");

    const auto result = call(operation);
    // Collected before the first assertion, so that a call that failed because it went to the
    // wrong route shows where it went.
    const std::string routes = expectedAndSent(pair, backend);

    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(result.has_value()) << result.error().toString().toStdString() << " (" << routes << ")";
    EXPECT_EQ(*result, pair.at("record")) << "read: " << result->dump() << " (" << routes << ")";
    const auto requests = backend.Requests(path);
    // Exactly one: a repeated request fails here even when its answer was read correctly.
    ASSERT_EQ(requests.size(), 1u) << routes;
    EXPECT_EQ(requests[0].method, method) << routes;
    EXPECT_EQ(requests[0].query, pair.at("query").get<std::string>());
    // A null "request" in the golden file means that the body has to be empty, not that it holds
    // the text null.
    if (pair.at("request").is_null()) {
      EXPECT_EQ(requests[0].body, "");
    } else {
      ASSERT_FALSE(requests[0].body.empty());
      // Compared as parsed JSON, so spacing does not matter, while a missing, extra or differently
      // typed value does.
      EXPECT_EQ(OrderedJson::parse(requests[0].body), pair.at("request")) << "sent: " << requests[0].body;
    }
  }
  // The loop finds an operation without a golden pair, but not the reverse. The totals do: the
  // table has ten auth rows, so an eleventh entry in auth.json makes the sum one too large. A file
  // whose family no row names is never loaded and so not counted.
  std::size_t goldens = 0;
  for (const auto& [family, file] : files) goldens += file.size();
  EXPECT_EQ(goldens, operations().size()) << "a golden pair without its operation";
}

TEST_F(BackendOperations, AnswersWithoutABodyOrOfAnotherShapeFailWithTheReadersErrors) {
  signIn();
  for (const auto& operation : operations()) {
    SCOPED_TRACE(operation.name);
    backend.ClearRequests();
    const auto& pair = script(operation, [](const OrderedJson& pair) {
      // Two replies for two calls, used in this order: first a 200 without a body, then one whose
      // JSON does not fit the record.
      return std::vector<FakeBackend::Reply>{{200, std::nullopt}, {200, pair.at("typeError").dump()}};
    });

    const auto empty = call(operation);
    SCOPED_TRACE(expectedAndSent(pair, backend));
    // These two rows read into std::optional, so a missing body is a valid "nothing" for them and
    // golden() turns it into null. The other rows need a record and must report nullValue.
    if (std::string(operation.family) == "status") {
      ASSERT_TRUE(empty.has_value());
      EXPECT_TRUE(empty->is_null());  // the two /status reads answer none
    } else {
      ASSERT_FALSE(empty.has_value());
      EXPECT_EQ(empty.error().kind, ApiError::Kind::nullValue) << empty.error().message.toStdString();
    }
    // The second call takes the second reply. The status rows are held to this as well: an
    // optional record may be absent, but not misshapen.
    const auto misfit = call(operation);
    ASSERT_FALSE(misfit.has_value());
    EXPECT_EQ(misfit.error().kind, ApiError::Kind::type) << misfit.error().message.toStdString();
  }
}

TEST_F(BackendOperations, AnAbsentOffsetIsTheLocalOneAndAGivenOneStays) {
  signIn();
  // POSIX zone strings count the offset westwards, so -5:30 means five and a half hours ahead of
  // UTC, sent as +05:30. It replaces the fixture's UTC until the test ends.
  ScopedTimeZone india{"<+0530>-5:30"};
  const api::AcFatigueSlotRequest today{.from = "2026-12-17T00:00:00", .to = "2026-12-17T23:59:59"};
  auto withOffset = today;
  withOffset.timezoneOffset = "-03:30";
  // The order fixes the checks below: the first request leaves the offset out, the second brings
  // its own.
  for (const auto& request : {today, withOffset}) {
    backend.Script("GET", "/sessions-nfbs/fatigue-statistic/slots", {{200, R"({"list": []})"}});
    ASSERT_TRUE(await<ApiResult<api::SortResponse<api::AcFatigueSlotData>>>([&](auto done) {
                  api()->getFatigueStatisticsSlots(request, std::move(done));
                }).has_value());
  }
  const auto sent = backend.Requests("/sessions-nfbs/fatigue-statistic/slots");
  ASSERT_EQ(sent.size(), 2u);
  // The plus has to be sent as %2B, since a bare one in a query is commonly read as a space; the
  // colon becomes %3A. The minus of the second request needs no escaping.
  EXPECT_TRUE(sent[0].query.ends_with("&timezoneOffset=%2B05%3A30")) << sent[0].query;
  EXPECT_TRUE(sent[1].query.ends_with("&timezoneOffset=-03%3A30")) << sent[1].query;
}

TEST_F(BackendOperations, NoTokenPasswordOrCodeReachesTheNetworkLog) {
  signIn();
  backend.Script("POST", "/auth/setpassword", {{200, R"({"success": true})"}});
  // The answer carries tokens of its own, so the search below covers what was received as well as
  // what was sent.
  backend.Script(
      "POST", "/auth/signin",
      {{200, R"({"userId": 1, "accessToken": "acc-secret-9", "refreshToken": "ref-secret-9", "success": true})"}});
  for (const auto& operation : operations()) {
    // The outcome is ignored: only what these two calls leave in the logs counts here.
    if (std::string(operation.name) == "setPassword" || std::string(operation.name) == "signIn") call(operation);
  }
  const QString lines = (logs.lines + console + trace).join(QLatin1Char('\n'));
  // Proves that the call was logged at all; with empty logs the checks for absent secrets would
  // pass without meaning anything.
  ASSERT_TRUE(lines.contains(QLatin1String("/auth/setpassword")));
  for (const char* secret : {"n3w-pass", "pa55word", "acc-secret-9", "ref-secret-9"})
    EXPECT_FALSE(lines.contains(QLatin1String(secret))) << secret;
  // The bare digits could turn up in a time or a size, so they count only right after "code" and
  // some punctuation, as in "code":777.
  EXPECT_FALSE(lines.contains(QRegularExpression(QStringLiteral("code\\W+777")))) << lines.toStdString();
}

}  // namespace
}  // namespace lumaro::test
