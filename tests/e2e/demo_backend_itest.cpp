// The stand-alone backend as the program a demonstration runs: started by the test on
// 127.0.0.1, reached through the application's real backend client chain over TLS with
// certificate verification on, trusting only the authority the program wrote.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QSslCertificate>

#include "app/support/backend_fixture.h"
#include "e2e/backend_process.h"

namespace demo_backend_itest {

using namespace lumaro::test;
using api::ApiResult;
using api::DefaultResponse;

// GoogleTest builds a new fixture for each test, so each one has its own running program, folders
// and in-memory stores, and an account made in one test is unknown to the next. The constructor
// joins the application's client chain to that program. Tests then start calls through api() and
// turn the callback answers into return values with await.
class DemoBackendRoad : public ::testing::Test {
 protected:
  DemoBackendRoad() {
    preferences = std::make_shared<QSettings>(QString::fromStdString((folder / "preferences.ini").string()),
                                              QSettings::IniFormat);
    storage = std::make_shared<api::LocalStorageService>(preferences, secrets);
    api::HttpClientOptions options;
    // The address and the authority file can be read here because the backend member's constructor
    // returns only after the program has printed its address, and throws otherwise.
    options.baseUrl = QString::fromStdString(backend.BaseUrl());
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(backend.CaFile().string()));
    api::registerBackendClient(
        container, {storage, {sessions, nfbs, states, others}, connectivity, options, [](const QString&) {}});
  }

  std::shared_ptr<BaseApiService> api() { return container.get<BaseApiService>(); }

  template <typename R>
  R await(const std::function<void(std::function<void(R)>)>& start) {
    return awaitAnswer<R>(start);
  }

  // Gives 0 when the error holds no HTTP answer, for example after a failed connection, so a
  // comparison with 403 or 400 fails cleanly instead of reading an empty value.
  static int statusOf(const api::ApiError& error) { return error.http ? error.http->statusCode() : 0; }

  // A second client beside the app's, verifying the program's certificate too, for what
  // the app's chain would mend on its own (a stale bearer, a second origin).
  httplib::Result rawGet(const std::string& path, const std::string& bearer) {
    const auto port = std::stoi(backend.BaseUrl().substr(backend.BaseUrl().rfind(':') + 1));
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(backend.CaFile().c_str());
    client.enable_server_certificate_verification(true);
    return client.Get(path, {{"Authorization", "Bearer " + bearer}});
  }

  // Members are built in this order and destroyed in reverse. The program therefore runs before
  // the client is set up and is stopped only after the container and the stores are gone.
  BackendProcess backend;
  ManualScheduler scheduler;
  TempDir folder;
  std::shared_ptr<QSettings> preferences;
  std::shared_ptr<api::MemorySecretStore> secrets = std::make_shared<api::MemorySecretStore>();
  std::shared_ptr<api::LocalStorageService> storage;
  std::shared_ptr<InMemorySessionRepository> sessions = std::make_shared<InMemorySessionRepository>();
  std::shared_ptr<InMemoryNfbRepository> nfbs = std::make_shared<InMemoryNfbRepository>();
  std::shared_ptr<InMemoryStateRepository> states = std::make_shared<InMemoryStateRepository>();
  std::shared_ptr<InMemoryOtherRequestRepository> others = std::make_shared<InMemoryOtherRequestRepository>();
  std::shared_ptr<FakeConnectivityMonitor> connectivity = std::make_shared<FakeConnectivityMonitor>(true);
  ServiceContainer container;
};

// Follows one account from sign-up to statistics, in an order that matters: the mailed code opens
// the sign-in, the sign-in gives the tokens, and the uploads supply the numbers checked at the
// end. The ASSERT checks guard values that later lines dereference, while EXPECT lets the test go
// on.
TEST_F(DemoBackendRoad, RegistrationMailedCodeSignInRefreshAndUploads) {
  const QString email = QStringLiteral("ana@example.org");
  const QString password = QStringLiteral("a long demo password");

  const auto signedUp = await<ApiResult<api::SignUpResponse>>([&](auto done) {
    api()->signUp({.email = email, .password = password, .firstName = QStringLiteral("Ana")}, std::move(done));
  });
  ASSERT_TRUE(signedUp.has_value()) << signedUp.error().toString().toStdString();
  EXPECT_TRUE(signedUp->success);
  // The mail line may already have been read before this call. WaitForLine looks through the
  // queued lines first, so nothing is missed.
  const auto code = backend.WaitForMailedCode(email.toStdString());
  ASSERT_TRUE(code.has_value()) << "the code is printed on the program's console";

  // Before the address is confirmed, and with a wrong code, nothing opens.
  const api::SignInRequest signInRequest{.password = password, .email = email};
  // The password is right here, so the 403 comes from the unconfirmed address alone. A wrong
  // password gets 401, as the ready-account test shows.
  const auto early =
      await<ApiResult<api::SignInResponse>>([&](auto done) { api()->signIn(signInRequest, std::move(done)); });
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(statusOf(early.error()), 403);
  // The wrong code differs from the real one and keeps six digits: 123456 becomes 123457, and
  // 999999 becomes 100000 rather than 1000000. The real code must still work after this failed
  // attempt.
  const auto wrong = await<ApiResult<DefaultResponse>>([&](auto done) {
    api()->authEmailConfirm({.email = email, .code = *code == 999999 ? 100000 : *code + 1}, std::move(done));
  });
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(statusOf(wrong.error()), 400);

  const auto confirmed = await<ApiResult<DefaultResponse>>(
      [&](auto done) { api()->authEmailConfirm({.email = email, .code = *code}, std::move(done)); });
  ASSERT_TRUE(confirmed.has_value() && confirmed->success);
  const auto signedIn =
      await<ApiResult<api::SignInResponse>>([&](auto done) { api()->signIn(signInRequest, std::move(done)); });
  ASSERT_TRUE(signedIn.has_value()) << signedIn.error().toString().toStdString();
  ASSERT_TRUE(signedIn->success && signedIn->userId && signedIn->accessToken && signedIn->refreshToken);
  // profileView and the uploads take no token argument. The test puts the pair into the storage
  // that the client chain was registered with.
  storage->setUserId(*signedIn->userId);
  storage->setAccess(*signedIn->accessToken);
  storage->setRefresh(*signedIn->refreshToken);

  const auto profile = await<ApiResult<api::ProfileResponse>>([&](auto done) { api()->profileView(std::move(done)); });
  ASSERT_TRUE(profile.has_value()) << profile.error().toString().toStdString();
  EXPECT_EQ(profile->data.email, email);
  EXPECT_EQ(profile->data.firstName, QStringLiteral("Ana"));

  // The refresh rotates the pair: the old access token is stale, the old refresh token
  // refreshes nothing.
  const auto refreshed = await<ApiResult<api::RefreshResponse>>(
      [&](auto done) { api()->refreshToken({.refresh = *signedIn->refreshToken}, std::move(done)); });
  ASSERT_TRUE(refreshed.has_value() && refreshed->success && refreshed->accessToken && refreshed->refreshToken);
  EXPECT_NE(*refreshed->accessToken, *signedIn->accessToken);
  EXPECT_NE(*refreshed->refreshToken, *signedIn->refreshToken);
  EXPECT_EQ(rawGet("/profiles/view", signedIn->accessToken->toStdString())->status, 401);
  EXPECT_EQ(rawGet("/profiles/view", refreshed->accessToken->toStdString())->status, 200);
  const auto again = await<ApiResult<api::RefreshResponse>>(
      [&](auto done) { api()->refreshToken({.refresh = *signedIn->refreshToken}, std::move(done)); });
  // A spent refresh token is answered with a normal response whose success is false, not with an
  // error, so both parts are checked.
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->success);
  // The old access token has just been shown to get 401, so the new pair must be stored before the
  // uploads.
  storage->setAccess(*refreshed->accessToken);
  storage->setRefresh(*refreshed->refreshToken);

  // A session with its NFB scores and states, then what the statistics make of it.
  const QString id = QStringLiteral("demo-session-1");
  // Sends one upload and waits for its answer, which keeps the uploads in order. The message reads
  // error() only when the result holds no value, as a result can also fail by carrying success
  // false.
  auto sent = [&](const std::function<void(std::function<void(ApiResult<DefaultResponse>)>)>& send) {
    const auto result = await<ApiResult<DefaultResponse>>(send);
    EXPECT_TRUE(result.has_value() && result->success)
        << (result ? "success false" : result.error().toString().toStdString());
  };
  // The uploads below name the session by this same id. Its start at 07:00 and the end at 07:30
  // sent by updateSession give the 30 minutes expected in the totals.
  api::DbSession start{.externalSessionId = id,
                       .iaf = 10.25,
                       .iapf = 10.5,
                       .startTime = QStringLiteral("2026-12-19T07:00:00"),
                       .timezoneOffset = QStringLiteral("+00:00")};
  sent([&](auto done) { api()->postSession(start, std::move(done)); });
  api::SessionNFBs score{.detectedAt = QStringLiteral("2026-12-19T07:10:00"),
                         .microTime = 1797663000000000,
                         .score = 61,
                         .accumulatedFatigue = 2.5,
                         .externalUuid = QStringLiteral("nfb-1")};
  sent([&](auto done) { api()->sessionsNFBsAdd({.externalSessionId = id, .scores = {score}}, std::move(done)); });
  sent([&](auto done) {
    api()->sessionsStateAdd({.externalSessionId = id,
                             .detectedAt = QStringLiteral("2026-12-19T07:10:00"),
                             .microTime = 1797663000000000,
                             .states = {{QStringLiteral("focus"), 1}},
                             .externalUuid = QStringLiteral("state-1"),
                             .type = QStringLiteral("COMMON")},
                            std::move(done));
  });
  sent([&](auto done) {
    api()->updateSession({.externalSessionId = id, .endTime = QStringLiteral("2026-12-19T07:30:00")}, std::move(done));
  });

  const auto totals =
      await<ApiResult<api::StateStatisticsResponse>>([&](auto done) { api()->getSessionStatistics(std::move(done)); });
  ASSERT_TRUE(totals.has_value()) << totals.error().toString().toStdString();
  // One session and one uploaded "focus" state were sent to a program started for this test, so
  // both counts are exactly 1.
  EXPECT_EQ(totals->data.totalCount, 1);
  EXPECT_EQ(totals->data.totalMinutes, 30);
  ASSERT_TRUE(totals->data.states.has_value());
  EXPECT_EQ((*totals->data.states)["focus"], 1);
  // The period takes in the session's day, and the limit of 7 is above the single entry expected,
  // so neither cuts it off.
  const auto last = await<ApiResult<api::AvgiAPFiAFByPeriodResponse>>([&](auto done) {
    api()->lastIapfIafStats(
        {.from = QStringLiteral("2023-01-01T00:00:00"), .to = QStringLiteral("2026-12-31T23:59:59"), .limit = 7},
        std::move(done));
  });
  ASSERT_TRUE(last.has_value()) << last.error().toString().toStdString();
  ASSERT_EQ(last->list.size(), 1u);
  EXPECT_EQ(last->list[0].externalSessionId, id);
  EXPECT_DOUBLE_EQ(last->list[0].iaf.value_or(0), 10.25);

  // Stop gives -1 for a program killed by the signal itself, so 0 proves that it handled SIGTERM
  // and exited on its own.
  EXPECT_EQ(backend.Stop(), 0) << "SIGTERM ends the program normally";
}

// Makes the same request twice, first without and then with the program's authority, so that trust
// is the only difference that can explain the two outcomes.
TEST_F(DemoBackendRoad, AClientThatDoesNotTrustTheProgramsAuthorityIsRefused) {
  const auto port = std::stoi(backend.BaseUrl().substr(backend.BaseUrl().rfind(':') + 1));
  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(true);
  const auto result = client.Get("/status");
  // The result is false only when no HTTP response came back. A refusal by status code, such as
  // 401, would count as an answer and fail this check.
  EXPECT_FALSE(result);
  EXPECT_EQ(rawGet("/status", "")->status, 200) << "with the authority the same request passes";
}

// --ready-account: a confirmed account with a full profile, its password drawn for the
// run and printed once; no code is mailed for it. Two starts draw two passwords.
TEST(DemoBackendReadyAccount, SignsInWithThePrintedPasswordAndHasAFullProfile) {
  // Collects one password from each start. A failed ASSERT leaves the test at once, so the
  // comparison after the loop is reached only with both entries present.
  std::vector<std::string> passwords;
  for (int run = 0; run < 2; ++run) {
    // The object lives for one round of the loop, so the second start is a new process with a new
    // folder. Its destructor also stops the program when an ASSERT leaves the round early.
    BackendProcess backend({"--ready-account", "demo@lumaro.test"});
    // Waits for the short prefix and checks the address afterwards, so a line for another address
    // shows up in the failure message instead of as a timeout.
    const auto line = backend.WaitForLine("READY_ACCOUNT ");
    ASSERT_TRUE(line.has_value());
    const std::string prefix = "READY_ACCOUNT demo@lumaro.test ";
    ASSERT_TRUE(line->starts_with(prefix)) << *line;
    const std::string password = line->substr(prefix.size());
    EXPECT_GE(password.size(), 12u) << *line;
    passwords.push_back(password);

    const auto port = std::stoi(backend.BaseUrl().substr(backend.BaseUrl().rfind(':') + 1));
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(backend.CaFile().c_str());
    client.enable_server_certificate_verification(true);
    const nlohmann::json signIn = {{"email", "demo@lumaro.test"}, {"password", password}};
    const auto answer = client.Post("/auth/signin", signIn.dump(), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const auto tokens = nlohmann::json::parse(answer->body);
    // A missing accessToken becomes an empty bearer here, and the failure then shows in the status
    // check on the profile.
    const auto profile = client.Get("/profiles/view", {{"Authorization", "Bearer " + tokens.value("accessToken", "")}});
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->status, 200) << profile->body;
    const auto data = nlohmann::json::parse(profile->body)["data"];
    EXPECT_EQ(data.value("firstName", ""), "Demo");
    // The contains check must come first, because reading a missing key of a const json object
    // with [] is undefined.
    for (const char* field : {"gender", "ageGroup", "country"})
      EXPECT_TRUE(data.contains(field) && data[field].is_object()) << field << " in " << data.dump();
    const auto wrong = client.Post(
        "/auth/signin", nlohmann::json{{"email", "demo@lumaro.test"}, {"password", "x"}}.dump(), "application/json");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    // With a limit of 0 this looks only at lines already read. A mail line passed over by the
    // earlier waits would still be queued, since WaitForLine removes nothing but the line it
    // returns.
    EXPECT_FALSE(backend.WaitForLine("MAIL to demo@lumaro.test", std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(backend.Stop(), 0);
  }
  EXPECT_NE(passwords[0], passwords[1]);
}

}  // namespace demo_backend_itest
