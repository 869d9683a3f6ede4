/*
 * Drives an AuthCubit through sign-in, sign-up, code checks, password recovery, profile, settings,
 * deletion and statistics calls, and checks the order of statuses, the request bodies and the
 * callback results. A test queues answers in the scripted API, fills in fields through the cubit's
 * setters, makes the call and compares the recorded statuses. Queued answers are used up in order,
 * so a queue has to match the requests its test causes. The fixture shares its API, storage and
 * connection flag with the cubit, so a test can change them between calls. Callbacks run before
 * the call returns, and results are read straight after it.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/support/fakes/scripted_auth_api.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using Auth = AuthStatus;
using Json = api::OrderedJson;

// Without the refresh token the answer still says success, which lets the tests show that the flag
// alone does not make a sign-in succeed.
api::SignInResponse signedIn(bool withRefresh = true) {
  return {.userId = 7,
          .accessToken = QStringLiteral("access-1"),
          .refreshToken = withRefresh ? std::optional<QString>(QStringLiteral("refresh-1")) : std::nullopt,
          .success = true};
}

// The incomplete form leaves out country, gender, age group and settings. The settings tests
// depend on that difference: with these missing, updateSettings sends no request.
api::ProfileResponse profileAnswer(bool complete = true) {
  api::ProfileData data;
  data.uuid = QStringLiteral("p-1");
  data.firstName = QStringLiteral("Ana");
  data.lastName = QStringLiteral("Ruiz");
  data.email = QStringLiteral("ana@example.org");
  if (complete) {
    data.country = api::IDItem{.id = 1, .name = QStringLiteral("Spain"), .uuid = QStringLiteral("c-1")};
    data.gender = api::UUIDItem{.uuid = QStringLiteral("g-1"), .name = QStringLiteral("female"), .order = 1};
    data.ageGroup = api::UUIDItem{.uuid = QStringLiteral("a-1"), .name = QStringLiteral("18-30"), .order = 2};
    data.setting = api::Setting{.onboarding = api::Onboarding{.iaf = true, .languageCode = QStringLiteral("es")}};
  }
  return {.data = data, .success = true};
}

// Wires a real TokenService and LocalStorageService to the cubit, with secrets held in memory and
// preferences in a temporary ini file. Only the API is scripted, so what a test reads back from
// storage was put there by the real storage code.
class AuthCubitTest : public ::testing::Test {
 protected:
  AuthCubitTest() {
    preferences =
        std::make_shared<QSettings>(QString::fromStdString((folder.path() / "p.ini").string()), QSettings::IniFormat);
    storage = std::make_shared<api::LocalStorageService>(preferences, std::make_shared<api::MemorySecretStore>());
    // The lambda reads the api member when it is called. That member has its own initializer,
    // which has already run when this constructor body starts.
    tokens = std::make_shared<api::TokenService>(storage, OfflineRepositories{}, [this] { return api; });
    cubit = std::make_shared<AuthCubit>(AuthCubit::Dependencies{
        .api = api,
        .tokens = tokens,
        .storage = storage,
        .isConnected = [this] { return online; },
        .newUuid = [] { return QStringLiteral("new-uuid"); },
    });
    // Subscribing does not deliver the current state: LoginCheck finds just the statuses of its
    // own call in seen. The listener captures this, so the subscription belongs to the fixture
    // along with the vectors it fills.
    subscription = cubit->onState([this](const AuthStatePtr& state) {
      seen.push_back(state->status);
      states.push_back(state);
    });
  }

  // Returns the statuses recorded since the last take() and leaves the list empty. Tests also call
  // it for that effect alone, to drop the states that setters emit before the call under test.
  std::vector<Auth> take() { return std::exchange(seen, {}); }

  // Declared first and therefore destroyed last, so the folder is still there when QSettings
  // writes out its ini file on destruction.
  TempDir folder;
  std::shared_ptr<QSettings> preferences;
  std::shared_ptr<api::LocalStorageService> storage;
  std::shared_ptr<api::TokenService> tokens;
  std::shared_ptr<ScriptedAuthApi> api = std::make_shared<ScriptedAuthApi>();
  // Read by isConnected at each query, so a test can go offline halfway through.
  bool online = true;
  std::shared_ptr<AuthCubit> cubit;
  Subscription subscription;
  std::vector<Auth> seen;
  // Not emptied by take(), so a test can search every state it has produced, as the sign-up test
  // does for the 409 answer.
  std::vector<AuthStatePtr> states;
};

TEST_F(AuthCubitTest, SignInEndsInItsStateForEachAnswer) {
  struct Case {
    const char* name;
    bool online;
    // Empty when the call must stop before the API; nothing is queued then, and no request may be
    // recorded.
    std::optional<api::ApiResult<api::SignInResponse>> answer;
    std::vector<Auth> states;
    bool stored;
  };
  // Failures after the waiting state pass through returnedError before the status that names the
  // cause. A 503 becomes internalServerError500, while a refusal, an unreadable answer and an
  // accepted answer without a refresh token all end in errorSignInAuth.
  const std::vector<Case> cases = {
      {"offline",
       false,
       std::nullopt,
       {Auth::waitingSignInAuth, Auth::returnedError, Auth::wifiErrorConnection},
       false},
      {"accepted", true, signedIn(), {Auth::waitingSignInAuth, Auth::successAuth}, true},
      {"no refresh token",
       true,
       signedIn(false),
       {Auth::waitingSignInAuth, Auth::returnedError, Auth::errorSignInAuth},
       false},
      {"refused",
       true,
       std::unexpected(httpFailure(401, {{"message", "Incorrect password"}, {"statusCode", 401}})),
       {Auth::waitingSignInAuth, Auth::returnedError, Auth::errorSignInAuth},
       false},
      {"server error",
       true,
       std::unexpected(httpFailure(503)),
       {Auth::waitingSignInAuth, Auth::returnedError, Auth::internalServerError500},
       false},
      {"no response",
       true,
       std::unexpected(noResponse()),
       {Auth::waitingSignInAuth, Auth::returnedError, Auth::wifiErrorConnection},
       false},
      {"unreadable",
       true,
       std::unexpected(typeFailure()),
       {Auth::waitingSignInAuth, Auth::returnedError, Auth::errorSignInAuth},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one storage. Without this the token kept by "accepted" would still be there
    // for "no refresh token", which expects none.
    storage->logOut();
    api->calls.clear();
    online = c.online;
    if (c.answer) api->signIns.push_back(*c.answer);
    cubit->setEmail(QStringLiteral("ana@example.org"));
    cubit->setPassword(QStringLiteral("secret1"));
    take();
    bool done = false;
    // The result has a value even in the failing cases: a failed sign-in is told through the
    // state, not through the callback's error.
    cubit->signIn(false, [&](AsyncResult result) { done = result.has_value(); });
    EXPECT_TRUE(done);
    EXPECT_EQ(take(), c.states);
    // Exactly one request when online also shows that a failed sign-in is not sent again.
    EXPECT_EQ(api->calls.size(), c.online ? 1u : 0u);
    EXPECT_EQ(storage->getAccessToken().has_value(), c.stored);
    if (c.online) {
      EXPECT_EQ(api->calls[0].body, (Json{{"password", "secret1"}, {"email", "ana@example.org"}}));
    }
  }
}

TEST_F(AuthCubitTest, SignInErrorsCarryTheAnswerButNoToken) {
  api->signIns.push_back(signedIn(false));
  api->signIns.push_back(std::unexpected(httpFailure(423, {{"message", "Profile was deleted"}, {"statusCode", 423}})));
  cubit->signIn();
  const Json* record = cubit->state()->errorRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->contains("accessToken"));
  // The record is the server's own answer, so success stays true although the sign-in was rejected
  // for its missing refresh token. The access token is left out of it, because states are handed
  // to listeners.
  EXPECT_EQ((*record)["success"], true);
  cubit->signIn();
  EXPECT_EQ(authErrorEntry(cubit->state()->errorRecord(), "message"), QStringLiteral("Profile was deleted"));
  // The status code was queued as the number 423 and comes back as text.
  EXPECT_EQ(authErrorEntry(cubit->state()->errorRecord(), "statusCode"), QStringLiteral("423"));
}

// Runs a sign-in for a new account twice on the same cubit, first with a profile update that
// succeeds and then with one that is refused. Both must end in successSignUp, since the account
// exists whether or not its profile could be written.
TEST_F(AuthCubitTest, ANewAccountWritesItsProfileAndForgetsThePassword) {
  for (bool updateFails : {false, true}) {
    SCOPED_TRACE(updateFails ? "update fails" : "update succeeds");
    api->calls.clear();
    // The order of use is sign-in, profile view, update. The succeeding pass also queues a second
    // view for after the update; the refused pass queues none.
    api->signIns.push_back(signedIn());
    api->views.push_back(profileAnswer());
    if (updateFails) {
      api->updates.push_back(std::unexpected(httpFailure(400, {{"message", "bad"}})));
    } else {
      api->updates.push_back(profileAnswer());
      api->views.push_back(profileAnswer());
    }
    cubit->setEmail(QStringLiteral("ana@example.org"));
    cubit->setPassword(QStringLiteral("secret1"));
    cubit->setFirstName(QStringLiteral("Ana"));
    cubit->setLastName(QStringLiteral("Ruiz"));
    cubit->setCountryUuid(QStringLiteral("c-1"));
    cubit->setGenderUuid(QStringLiteral("g-1"));
    cubit->setAgeGroupUuid(QStringLiteral("a-1"));
    cubit->setLanguageCode(QStringLiteral("es"));
    take();
    bool pendingWhileRunning = false;
    // The pending sign-up can only be observed from inside a state callback, because it is already
    // cleared when signIn returns. The watch is declared after the flag it writes, so it is
    // destroyed before it.
    auto watch = cubit->onState([&](const AuthStatePtr& s) {
      if (s->status == Auth::waitingProfileUpdate) pendingWhileRunning = cubit->pendingSignUp().has_value();
    });
    cubit->signIn(true);
    const std::vector<Auth> expected = updateFails
                                           ? std::vector<Auth>{Auth::waitingSignInAuth, Auth::waitingProfileUpdate,
                                                               Auth::errorProfileUpdate, Auth::successSignUp}
                                           : std::vector<Auth>{Auth::waitingSignInAuth, Auth::waitingProfileUpdate,
                                                               Auth::successProfileUpdate, Auth::successSignUp};
    EXPECT_EQ(take(), expected);
    EXPECT_TRUE(pendingWhileRunning);
    // This holds for the refused update as well, so the registration data does not outlive the
    // attempt.
    EXPECT_FALSE(cubit->pendingSignUp().has_value());
    const auto* update = api->last("profileUpdate");
    ASSERT_NE(update, nullptr);
    // The queued profile answer has iaf set to true, yet the request carries false for both flags
    // and the language chosen in the form: a new account starts with fresh onboarding values.
    EXPECT_EQ(update->body["setting"],
              (Json{{"onboarding", {{"iaf", false}, {"learnCalibration", false}, {"languageCode", "es"}}}}));
    // The identifier comes from the profile that was just viewed. Had the cubit made up its own,
    // this would be "new-uuid".
    EXPECT_EQ(update->body["externalUuid"], "p-1");
    EXPECT_EQ(update->body["countryUuid"], "c-1");
    // Reading the profile and ending the sign-up must not wipe the fields the user entered; later
    // screens still find them in the state.
    const AuthState& done = *cubit->state();
    EXPECT_EQ(done.email, QStringLiteral("ana@example.org"));
    EXPECT_EQ(done.languageCode, QStringLiteral("es"));
    EXPECT_EQ(done.genderUuid, QStringLiteral("g-1"));
    EXPECT_TRUE(done.setting.has_value());
    EXPECT_EQ(cubit->onboarding().languageCode, QStringLiteral("es"));
  }
}

TEST_F(AuthCubitTest, SignUpEndsInItsStateForEachAnswer) {
  struct Case {
    const char* name;
    bool online;
    std::optional<api::ApiResult<api::SignUpResponse>> answer;
    std::vector<Auth> states;
    // True when the callback receives an error instead of a value.
    bool passedOn;
  };
  // Unlike sign-in, an offline sign-up emits no waiting state and there is no returnedError step.
  // An unreadable answer stays at waitingAuth, and its failure reaches the caller through the
  // callback alone.
  const std::vector<Case> cases = {
      {"offline", false, std::nullopt, {Auth::wifiErrorConnection}, false},
      {"mailed",
       true,
       api::SignUpResponse{.success = true},
       {Auth::waitingAuth, Auth::successSedingVerificationCode},
       false},
      {"refused", true, api::SignUpResponse{.success = false}, {Auth::waitingAuth, Auth::errorAuth}, false},
      {"already used", true, std::unexpected(httpFailure(409)), {Auth::waitingAuth, Auth::errorAuth}, false},
      {"no response", true, std::unexpected(noResponse()), {Auth::waitingAuth, Auth::wifiErrorConnection}, false},
      {"unreadable", true, std::unexpected(typeFailure()), {Auth::waitingAuth}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    online = c.online;
    if (c.answer) api->signUps.push_back(*c.answer);
    cubit->setEmail(QStringLiteral("Ana@Example.org"));
    cubit->setPassword(QStringLiteral("secret1"));
    cubit->setCountryUuid(QStringLiteral("c-1"));
    take();
    // The optional tells a callback that did not run from one that delivered an error.
    std::optional<AsyncResult> result;
    cubit->signUp([&](AsyncResult r) { result = r; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->has_value(), !c.passedOn);
    EXPECT_EQ(take(), c.states);
    // Every state of the sign-up keeps the registration fields.
    EXPECT_EQ(cubit->state()->email, QStringLiteral("Ana@Example.org"));
  }
  // Searches the states of all the cases. The first one to carry an exception must come from
  // "already used", because the offline, mailed and refused cases before it have no HTTP failure
  // to attach.
  const auto used =
      std::find_if(states.begin(), states.end(), [](const AuthStatePtr& s) { return s->dioException.has_value(); });
  ASSERT_NE(used, states.end());
  EXPECT_EQ((*used)->status, Auth::errorAuth);
  EXPECT_EQ((*used)->dioException->statusCode(), 409);
  const auto* sent = api->last("signUp");
  // The address is sent with the capitals as typed, and the gender that was not set is left out of
  // the body altogether.
  EXPECT_EQ(sent->body["email"], "Ana@Example.org");
  EXPECT_FALSE(sent->body.contains("genderUuid"));
}

TEST_F(AuthCubitTest, CodeCheckAnswersAndStates) {
  struct Case {
    const char* name;
    bool online;
    std::optional<api::ApiResult<api::DefaultResponse>> answer;
    std::vector<Auth> states;
    std::expected<bool, QString> result;
  };
  // A missing connection and a missing response both answer false without any state, so the caller
  // has to act on the callback. An unreadable answer does both: it emits errorForgotEmailCode and
  // hands the error text to the callback.
  const std::vector<Case> cases = {
      {"offline", false, std::nullopt, {}, false},
      {"accepted", true, api::DefaultResponse{.data = {}, .success = true}, {Auth::authState}, true},
      {"wrong", true, api::DefaultResponse{.data = {}, .success = false}, {Auth::wrongCode}, false},
      {"server error", true, std::unexpected(httpFailure(500)), {Auth::internalServerError500}, false},
      {"refused",
       true,
       std::unexpected(httpFailure(400, {{"message", "expired"}})),
       {Auth::errorForgotEmailCode},
       false},
      {"no response", true, std::unexpected(noResponse()), {}, false},
      {"unreadable",
       true,
       std::unexpected(typeFailure()),
       {Auth::errorForgotEmailCode},
       std::unexpected(QStringLiteral("not a record"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    online = c.online;
    if (c.answer) api->validateCodes.push_back(*c.answer);
    cubit->setForgotEmail(QStringLiteral("ana@example.org"));
    // Setting the address emits a state of its own, which must not be counted among those of the
    // code check.
    take();
    std::optional<std::expected<bool, QString>> result;
    cubit->setCode(12345, [&](std::expected<bool, QString> r) { result = r; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.result);
    EXPECT_EQ(take(), c.states);
  }
  EXPECT_EQ(api->last("authValidateCode")->body, (Json{{"email", "ana@example.org"}, {"code", 12345}}));
}

TEST_F(AuthCubitTest, ResetAndRecoveryRequests) {
  cubit->setForgotEmail(QStringLiteral("ana@example.org"));
  api->forgots.push_back(api::DefaultResponse{.data = {}, .success = true});
  cubit->forgot();
  // The leading authState comes from setForgotEmail, the other two from forgot().
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::authState, Auth::waitingForgotEmail, Auth::successForgotEmail}));
  api->recovers.push_back(api::DefaultResponse{.data = {}, .success = false});
  cubit->authRecover();
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::waitingForgotEmail, Auth::errorForgotEmail}));
  EXPECT_EQ(api->operations(), (std::vector<std::string>{"forgot", "authRecover"}));
  // Unlike sign-up, recovery emits its waiting state before it reports the lost connection.
  online = false;
  cubit->authRecover();
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::waitingForgotEmail, Auth::wifiErrorConnection}));
  online = true;

  cubit->setForgotEmail(QStringLiteral("ana@example.org"));
  api->recoverConfirms.push_back(api::DefaultResponse{.data = {}, .success = true});
  cubit->authRecoverConfirm(42);
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::authState, Auth::waitingForgotEmailCode, Auth::successForgotEmail}));
  // The code stays in the state after the confirmation, where a later password change can pick it
  // up.
  EXPECT_EQ(cubit->state()->code, 42);

  api->validateCodes.push_back(api::DefaultResponse{.data = {}, .success = true});
  // Stores 777 in place of the 42 confirmed above; the body checked below must carry the newer
  // code. The empty callback shows that a caller may ignore the result.
  cubit->setCode(777, {});
  cubit->setPassword(QStringLiteral("newpass"));
  take();
  // The message is a list with one entry here, and authErrorEntry must still give its text as a
  // plain string.
  api->setPasswords.push_back(std::unexpected(httpFailure(422, {{"message", {"too weak"}}, {"error", "Bad"}})));
  api->setPasswords.push_back(api::DefaultResponse{.data = {}, .success = true});
  cubit->setPasswordCode();
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::waitingForgotEmailCode, Auth::errorForgotEmailCode}));
  EXPECT_EQ(authErrorEntry(cubit->state()->errorRecord(), "message"), QStringLiteral("too weak"));
  EXPECT_EQ(api->last("setPassword")->body,
            (Json{{"email", "ana@example.org"}, {"code", 777}, {"password", "newpass"}}));
  // Called again with no setter in between, so the address, code and password must have survived
  // the failed attempt.
  cubit->setPasswordCode();
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::waitingForgotEmailCode, Auth::successSetPassword}));
}

TEST_F(AuthCubitTest, ProfileViewKeepsTheProfileOrReportsWhy) {
  online = false;
  std::optional<std::expected<ProfileData, QString>> got;
  cubit->profileView([&](auto r) { got = r; });
  EXPECT_EQ(take(), std::vector<Auth>{Auth::wifiErrorConnection});
  // Offline the callback still receives a value, a default profile, so a caller can't tell this
  // from success by the result alone and has to look at the status.
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->email, QString());

  online = true;
  api->views.push_back(profileAnswer(false));
  cubit->profileView([&](auto r) { got = r; });
  EXPECT_EQ(cubit->profile().firstName, QStringLiteral("Ana"));
  // The incomplete answer has no settings, so the onboarding falls back to its default.
  EXPECT_EQ(cubit->onboarding(), Onboarding{});

  api->views.push_back(std::unexpected(httpFailure(502)));
  cubit->profileView([&](auto r) { got = r; });
  // Covers both the view that succeeded and the 502, as nothing was taken in between.
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::errorAuth, Auth::internalServerError500}));
  EXPECT_TRUE(got->has_value());

  api->views.push_back(std::unexpected(typeFailure()));
  cubit->profileView([&](auto r) { got = r; });
  // Of the failures in this test only the unreadable answer reaches the callback as an error; the
  // lost connection and the 502 are told through the state.
  EXPECT_FALSE(got->has_value());
}

TEST_F(AuthCubitTest, ProfileUpdateNeverErasesTheOnboardingFlags) {
  api->views.push_back(profileAnswer());
  cubit->profileView({});
  take();
  // A setter drops pending settings; the update then sends the held onboarding.
  cubit->updateSettings(Json{{"iaf", false}}, nullptr);
  // Drops the calls recorded so far, so the update looked up below can only be the one made by
  // profileUpdate.
  api->calls.clear();
  cubit->setFirstName(QStringLiteral("Anita"));
  api->updates.push_back(std::unexpected(httpFailure(400, {{"message", "no"}})));
  std::optional<std::optional<ProfileData>> result;
  cubit->profileUpdate({.ageGroupUuid = QStringLiteral("a-1"),
                        .countryUuid = QStringLiteral("c-1"),
                        .genderUuid = QStringLiteral("g-1")},
                       [&](std::optional<ProfileData> p) { result = p; });
  const auto* update = api->last("profileUpdate");
  ASSERT_NE(update, nullptr);
  // Compared with what the cubit holds rather than with a literal: an update that changes only a
  // name must still send the onboarding, or the server's copy could lose it.
  EXPECT_EQ(update->body["setting"], (Json{{"onboarding", cubit->onboarding().toJson()}}));
  EXPECT_EQ(update->body["firstName"], "Anita");
  EXPECT_EQ(update->body["externalUuid"], "p-1");
  ASSERT_TRUE(result.has_value());
  // The outer optional shows that the callback ran, the inner one that it got no profile.
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(cubit->state()->status, Auth::errorProfileUpdate);
}

// Builds its own cubit without tokens or storage, and uses a suite name of its own because
// GoogleTest does not allow TEST and TEST_F in one suite.
TEST(AuthCubitOffline, AnUpdateThatReachedNoBackendIsKeptOfflineOnlyWhenTheStoreHoldsIt) {
  struct Case {
    const char* name;
    api::ApiError failure;
    bool stored;
    AuthStatus expected;
  };
  // The first and third cases differ only in the kind of failure and end differently. So the API's
  // answer decides, even though isConnected says false, and keptOffline matters only when no
  // response came.
  const Case cases[] = {
      {"no response, stored", noResponse(), true, AuthStatus::profileUpdateKeptOffline},
      {"no response, not stored", noResponse(), false, AuthStatus::errorProfileUpdate},
      {"refused", httpFailure(400, {{"message", "no"}}), true, AuthStatus::errorProfileUpdate},
  };
  for (const Case& c : cases) {
    auto api = std::make_shared<ScriptedAuthApi>();
    std::vector<QString> asked;
    auto cubit =
        std::make_shared<AuthCubit>(AuthCubit::Dependencies{.api = api,
                                                            .isConnected = [] { return false; },
                                                            .newUuid = [] { return QStringLiteral("new-uuid"); },
                                                            .keptOffline =
                                                                [&](const QString& uuid) {
                                                                  asked.push_back(uuid);
                                                                  return c.stored;
                                                                }});
    api->updates.push_back(std::unexpected(c.failure));
    std::optional<std::optional<ProfileData>> result;
    cubit->profileUpdate({.ageGroupUuid = QStringLiteral("a-1"),
                          .countryUuid = QStringLiteral("c-1"),
                          .genderUuid = QStringLiteral("g-1")},
                         [&](std::optional<ProfileData> p) { result = p; });
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_FALSE(result->has_value()) << c.name;
    EXPECT_EQ(cubit->state()->status, c.expected) << c.name;
    if (c.expected == AuthStatus::profileUpdateKeptOffline) {
      // No profile was loaded, so the update got its identifier from newUuid, and the store must
      // be asked once about that same identifier.
      EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("new-uuid")}) << c.name;
    }
  }
}

TEST_F(AuthCubitTest, UpdateSettingsSendsOnlyForACompleteProfile) {
  api->views.push_back(profileAnswer(false));
  cubit->profileView({});
  std::optional<std::optional<ProfileData>> result;
  cubit->updateSettings(Json{{"iaf", true}}, [&](auto p) { result = p; });
  EXPECT_TRUE(result && !result->has_value());
  // Without a complete profile the settings wait in the state; nothing is sent and the callback
  // gets an empty profile.
  EXPECT_EQ(cubit->state()->setting, (Json{{"iaf", true}}));
  EXPECT_EQ(api->last("profileUpdate"), nullptr);

  api->views.push_back(profileAnswer());
  cubit->profileView({});
  api->updates.push_back(profileAnswer());
  api->views.push_back(profileAnswer());
  take();
  cubit->updateSettings(Json{{"iaf", true}, {"learnCalibration", true}}, [&](auto p) { result = p; });
  // Sent just as passed in: the loaded profile has the language "es", but it is not merged into
  // the settings.
  EXPECT_EQ(api->last("profileUpdate")->body["setting"],
            (Json{{"onboarding", {{"iaf", true}, {"learnCalibration", true}}}}));
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::authState, Auth::waitingProfileUpdate, Auth::successProfileUpdate}));
  // The earlier call left an empty inner optional here, so a value proves that the second callback
  // ran.
  EXPECT_TRUE(result && result->has_value());
}

TEST_F(AuthCubitTest, DeletionReportsWhetherItWasAccepted) {
  std::vector<bool> answers;
  api->deletes.push_back(api::DefaultResponse{.data = {}, .success = false});
  api->deletes.push_back(api::DefaultResponse{.data = {}, .success = true});
  api->deletes.push_back(std::unexpected(httpFailure(400, {{"message", "no"}})));
  for (int i = 0; i < 3; ++i) cubit->deleteProfile([&](bool ok) { answers.push_back(ok); });
  // A refusal inside a successful answer and an HTTP failure look the same to the callback; only
  // the states can tell them apart.
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::returnedError, Auth::errorProfileUpdate}));
  online = false;
  cubit->deleteProfile({});
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::returnedError, Auth::wifiErrorConnection}));
}

TEST_F(AuthCubitTest, SessionTotals) {
  const auto totals = [](std::optional<std::int64_t> rank, double hours) {
    api::StateStatisticsResponse r;
    r.success = true;
    r.data.totalCount = 12;
    r.data.rankPercentile = rank;
    r.data.totalHours = hours;
    return r;
  };
  api->statistics.push_back(totals(std::nullopt, 4));
  cubit->getSessionStatistics({});
  // An answer without a rank percentile is not taken over, so the count of 12 is ignored and the
  // total stays 0.
  EXPECT_EQ(cubit->totalSessions(), 0);
  api->statistics.push_back(totals(50, -3));
  cubit->getSessionStatistics({});
  EXPECT_EQ(cubit->totalSessions(), 12);
  // The -3 hours of the answer are shown as 0, while its count of 12 is accepted.
  EXPECT_EQ(cubit->totalHours(), 0.0);
  api->statistics.push_back(std::unexpected(typeFailure()));
  std::optional<AsyncResult> result;
  cubit->getSessionStatistics([&](AsyncResult r) { result = r; });
  EXPECT_TRUE(result && !result->has_value());
}

TEST_F(AuthCubitTest, LoginCheck) {
  cubit->checkLoginStatus();
  EXPECT_EQ(take(), std::vector<Auth>{Auth::checkLoginStatusEmptyTokens});
  storage->setAccess(QString());
  storage->setRefresh(QStringLiteral("r"));
  cubit->checkLoginStatus();
  // With both tokens written, the check gets as far as the initial status before it ends at empty
  // tokens again. Neither run may call the API.
  EXPECT_EQ(take(), (std::vector<Auth>{Auth::checkLoginStatusInitial, Auth::checkLoginStatusEmptyTokens}));
  EXPECT_TRUE(api->calls.empty());
}

TEST_F(AuthCubitTest, EqualStatesAreDeliveredOnceAndSecretsNeverPrinted) {
  online = false;
  cubit->forgot();
  take();
  cubit->getSessionStatistics({});
  // The states of the first offline request were dropped above; the second request, still offline,
  // must not deliver an equal state again.
  EXPECT_TRUE(take().empty());

  cubit->setPassword(QStringLiteral("hunter22"));
  cubit->retryCode(123456);
  // The password is put on a copy, which leaves the cubit's own state as it was.
  AuthState s = *cubit->state();
  s.password = QStringLiteral("hunter22");
  const QString text = s.toString();
  EXPECT_FALSE(text.contains(QStringLiteral("hunter22")));
  EXPECT_FALSE(text.contains(QStringLiteral("123456")));
  // The 8-character password and the 6-digit code get the same run of asterisks, so the text
  // doesn't give away their length.
  EXPECT_EQ(text, QStringLiteral("AuthState.retryCode(password: ************, code: ************)"));

  // copyWith never carries the pending settings; equality follows every field.
  AuthState withSetting = AuthState{}.copyWith({.setting = Json{{"iaf", true}}});
  EXPECT_FALSE(withSetting.copyWith({.email = QStringLiteral("a@b.cd")}).setting.has_value());
  EXPECT_NE(withSetting, AuthState{}.copyWith({}));
  // Two states built separately with the same settings must hash alike, as equal values have to in
  // a hashed container.
  EXPECT_EQ(withSetting.hash(), AuthState{}.copyWith({.setting = Json{{"iaf", true}}}).hash());
}

}  // namespace
}  // namespace lumaro::test
