/*
 * Takes one AuthCubit through sign-in, password reset, recovery of a deleted profile and
 * registration against a scripted backend, then searches everything that was recorded on the way
 * for the password and the code. The flows share one cubit, one token storage and one backend, so
 * each starts from the state the previous one left. A state listener, set up before the first
 * flow, gathers statuses for the checks in between and state texts for the search at the end. Each
 * flow's operations are pumped to their completion callback before the next expectation reads the
 * result.
 */
#include <gtest/gtest.h>

#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/support/account_scripts.h"
#include "app/support/backend_fixture.h"
#include "app/utils/time_uuid.h"

namespace lumaro::test {
namespace {

using Auth = AuthStatus;

// The two secrets the final search looks for. The code has no leading zero, so its text and the
// number made from it print the same digits.
constexpr auto kBackendPassword = "Sup3rSecret!";
constexpr auto kBackendCode = "482913";

// The account holder over the real backend client and token storage, against the fake
// backend over TLS.
class AccountsRoad : public BackendClientTest {
 protected:
  AccountsRoad() {
    backend.SetRequireBearer(false);
    auth = std::make_shared<AuthCubit>(AuthCubit::Dependencies{.api = api(),
                                                               .tokens = tokens(),
                                                               .storage = storage,
                                                               .isConnected = [] { return true; },
                                                               .newUuid = [] { return app::newTimeUuid(); }});
    // The state's text is kept beside its status because toString() is one of the places a secret
    // could leak into.
    subscription = auth->onState([this](const AuthStatePtr& state) {
      seen.push_back(state->status);
      texts << state->toString();
    });
  }

  // Pumps the event loop until the operation calls back. The result itself is ignored, since
  // refused sign-ins come through here too; callers check the status instead. A timeout fails the
  // test but ends just this function, not the test body.
  void run(const std::function<void(AsyncDone)>& operation) {
    bool done = false;
    operation([&](AsyncResult) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }
  // Searches the whole history, for a status that later states have already replaced.
  bool saw(Auth status) const { return std::find(seen.begin(), seen.end(), status) != seen.end(); }
  // Gives the latest body sent to the path. Without a request it gives an empty text, so a search
  // in it fails the expectation instead of reading the back of an empty list.
  std::string body(const std::string& path) const {
    const auto requests = backend.Requests(path);
    return requests.empty() ? std::string() : requests.back().body;
  }

  std::shared_ptr<AuthCubit> auth;
  Subscription subscription;
  std::vector<Auth> seen;
  QStringList texts;
};

TEST_F(AccountsRoad, SignInResetRecoveryAndRegistrationLeaveNoSecretInAnyLog) {
  const QString password = QString::fromLatin1(kBackendPassword);
  const std::int64_t code = QString::fromLatin1(kBackendCode).toLongLong();

  // Sign-in with a wrong, then the right password.
  backend.Script("POST", "/auth/signin",
                 {{.status = 401, .body = R"({"message": "Incorrect password", "statusCode": 401})"}});
  auth->setEmail(QStringLiteral("ana@example.org"));
  auth->setPassword(password);
  run([&](AsyncDone done) { auth->signIn(false, done); });
  EXPECT_EQ(seen.back(), Auth::errorSignInAuth);
  EXPECT_EQ(authErrorEntry(auth->state()->errorRecord(), "message"), QStringLiteral("Incorrect password"));
  // A refused sign-in must leave no token behind; the same check turns true after the second
  // attempt.
  EXPECT_FALSE(tokens()->getAccessToken().has_value());
  auth->setPassword(password);
  run([&](AsyncDone done) { auth->signIn(false, done); });
  EXPECT_EQ(seen.back(), Auth::successAuth);
  EXPECT_TRUE(tokens()->getAccessToken().has_value());

  // A reset with a wrong, then the right code.
  backend.Script("POST", "/auth/validate-code", {{.body = R"({"success": false})"}, {.body = R"({"success": true})"}});
  auth->setForgotEmail(QStringLiteral("ana@example.org"));
  run([&](AsyncDone done) { auth->forgot(done); });
  EXPECT_EQ(seen.back(), Auth::successForgotEmail);
  // The passes follow the order of the two scripted replies: the first code is refused, the second
  // accepted.
  for (bool expected : {false, true}) {
    // Empty means no answer yet, which the wait needs to tell apart from a refusal. An error also
    // counts as a refusal.
    std::optional<bool> accepted;
    auth->setCode(code, [&](std::expected<bool, QString> r) { accepted = r.value_or(false); });
    ASSERT_TRUE(pumpUntil([&] { return accepted.has_value(); }));
    EXPECT_EQ(*accepted, expected);
  }
  // The accepted second pass came after this status, so the last entry would not show it.
  EXPECT_TRUE(saw(Auth::wrongCode));
  auth->setPassword(password);
  run([&](AsyncDone done) { auth->setPasswordCode(done); });
  EXPECT_EQ(seen.back(), Auth::successSetPassword);
  // The code travels as a bare JSON number: "code":482913 matches, a quoted "482913" would not.
  EXPECT_NE(body("/auth/setpassword").find(std::string(R"("code":)") + kBackendCode), std::string::npos);

  // Recovery of a deleted profile.
  backend.Script("POST", "/auth/signin",
                 {{.status = 423, .body = R"({"message": "Profile was deleted", "statusCode": 423})"}});
  run([&](AsyncDone done) { auth->signIn(false, done); });
  EXPECT_EQ(authErrorEntry(auth->state()->errorRecord(), "message"), QStringLiteral("Profile was deleted"));
  auth->setForgotEmail(QStringLiteral("ana@example.org"));
  run([&](AsyncDone done) { auth->authRecover(done); });
  run([&](AsyncDone done) { auth->authRecoverConfirm(code, done); });
  EXPECT_EQ(seen.back(), Auth::successForgotEmail);
  // Recovery ends in the same status as the reset's first step, so the request count is what shows
  // that the confirmation went out, and just once.
  EXPECT_EQ(backend.Requests("/auth/recover/confirm").size(), 1u);

  // Registration: sign-up, then the new account's first sign-in writes its profile.
  scriptProfile(backend, {.email = "new@example.org", .languageCode = "es"}, 2);
  auth->setEmail(QStringLiteral("new@example.org"));
  auth->setPassword(password);
  auth->setFirstName(QStringLiteral("Ana"));
  auth->setLastName(QStringLiteral("Ruiz"));
  auth->setCountryUuid(QStringLiteral("c-1"));
  auth->setGenderUuid(QStringLiteral("g-1"));
  auth->setAgeGroupUuid(QStringLiteral("a-1"));
  auth->setLanguageCode(QStringLiteral("es"));
  run([&](AsyncDone done) { auth->signUp(done); });
  EXPECT_EQ(seen.back(), Auth::successSedingVerificationCode);
  // With true the sign-in finishes a registration: it ends in successSignUp, where false gave
  // successAuth above, and leaves no pending sign-up.
  run([&](AsyncDone done) { auth->signIn(true, done); });
  EXPECT_EQ(seen.back(), Auth::successSignUp);
  EXPECT_EQ(auth->onboarding().languageCode, QStringLiteral("es"));
  EXPECT_FALSE(auth->pendingSignUp().has_value());
  EXPECT_NE(body("/profiles/update").find(R"("languageCode":"es")"), std::string::npos);

  // No password and no code in the console, the trace, the log store or a state's text.
  QStringList everything = console + trace + logs.lines + texts;
  const auto stored = logs.provider().getAll();
  ASSERT_TRUE(stored.has_value());
  for (const auto& entry : *stored)
    if (entry.text) everything << *entry.text;
  // With nothing collected the loop below would pass without checking a line.
  ASSERT_FALSE(everything.isEmpty());
  for (const QString& line : everything) {
    EXPECT_FALSE(line.contains(password)) << line.toStdString();
    EXPECT_FALSE(line.contains(QString::fromLatin1(kBackendCode))) << line.toStdString();
  }
}

}  // namespace
}  // namespace lumaro::test
