// The account screens as a user goes through them: the real start sequence, container,
// backend client with its interceptors, token storage over an in-memory secret store,
// router, start and main screens and a real AuthCubit, against the fake backend over TLS.
// The other holders of the root view are the start-up tests' fakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>

#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pin_code_input.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_code_verification.h"
#include "app/screens/authorization/auth_email_screen.h"
#include "app/screens/authorization/auth_password.h"
#include "app/screens/authorization/confirm_code_screen.h"
#include "app/screens/authorization/create_password_screen.h"
#include "app/screens/authorization/forgot_password_screen.h"
#include "app/screens/authorization/language_selection_screen.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_country_screen.h"
#include "app/screens/authorization/registration_user_info_screen.h"
#include "app/screens/authorization/registration_user_name_screen.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/support/account_road.h"

namespace lumaro::test {
namespace {

// These tests drive registration, a password reset, the recovery of a deleted profile and a
// refused token refresh by tapping through the app. Each one scripts the profile on the fake
// backend, starts the app and then waits for the next screen by its type before it touches it,
// because screens and replies arrive asynchronously. A test checks both ends of the road: the
// route names, pop-ups and stored token on the app's side, and the request bodies that the backend
// received on the other. The fixture's backend and holders are shared by all steps of a test, so
// request counts and log entries add up from the start of the app.
const QString kPassword = QStringLiteral("Sup3rSecret!");
const QString kNewPassword = QStringLiteral("N3wSecret#9");
// Differs from both other passwords, so a search for it can't match one of them.
const QString kWrongPassword = QStringLiteral("Wr0ngGuess?");
// Six digits above any port number, so a match can only be the code.
const QString kCode = QStringLiteral("731954");
// Six digits and above 65535 as well, since the reset test searches for this code just as it does
// for the right one.
const QString kWrongCode = QStringLiteral("118262");

// Walks the whole registration, one screen after another, then compares what was entered with what
// the backend received. The language is chosen first but is checked last, because it travels in
// the profile update and takes effect once the profile is loaded.
TEST_F(AccountScreensRoad, RegistrationFromGetStartedEndsOnTheMainScreenInTheChosenLanguage) {
  const ScriptedAccount account{.email = "new@example.org", .languageCode = "es"};
  // The country, gender and age group screens take their options from these lists; without them
  // the waits for options below would time out.
  scriptReferenceLists(backend);
  scriptProfile(backend, account);
  startApp();
  // startApp must leave the start screen on top, since the cast gives null for a screen of another
  // type and its result is used at once.
  tap(qobject_cast<StartScreen*>(topScreen())->footer()->primary());

  auto* language = waitForScreen<LanguageSelectionScreen>();
  ASSERT_NE(language, nullptr);
  language->choose({QStringLiteral("es"), QStringLiteral("español")});
  next(language->footer());
  auto* country = waitForScreen<RegistrationCountryScreen>();
  ASSERT_NE(country, nullptr);
  // The options come from the backend after the screen has opened. The assertion also guards
  // front() on the next line, which must not be called on an empty list.
  ASSERT_TRUE(waitFor([country] { return !country->options().empty(); }));
  country->choose(country->options().front());
  next(country->footer());
  auto* names = waitForScreen<RegistrationUserNameScreen>();
  ASSERT_NE(names, nullptr);
  fillIn(names, QStringLiteral("Ana"), QStringLiteral("Ruiz"));
  auto* info = waitForScreen<RegistrationUserInfoScreen>();
  ASSERT_NE(info, nullptr);
  // Two lists load here, and either may come last, so the wait needs both before a choice is made.
  ASSERT_TRUE(waitFor([info] { return !info->genderOptions().empty() && !info->ageGroupOptions().empty(); }));
  info->chooseGender(info->genderOptions().front());
  info->chooseAgeGroup(info->ageGroupOptions().front());
  next(info->footer());
  auto* email = waitForScreen<AuthEmailScreen>();
  ASSERT_NE(email, nullptr);
  // The terms are checked only after loading has ended, as the screen may open before it has them.
  ASSERT_TRUE(waitFor([email] { return !email->isLoading(); }));
  EXPECT_NE(email->terms(), nullptr);
  enter(email, QStringLiteral("new@example.org"));
  auto* password = waitForScreen<AuthPassword>();
  ASSERT_NE(password, nullptr);
  fillIn(password, kPassword, kPassword);
  auto* verification = waitForScreen<AuthCodeVerification>();
  ASSERT_NE(verification, nullptr);
  EXPECT_EQ(verification->email(), QStringLiteral("new@example.org"));
  type(verification->codeInput()->controller(), kCode);
  next(verification->footer());

  ASSERT_TRUE(reachedMainScreen(1)) << ::testing::PrintToString(routeNames());
  // The main screen of a new account offers the device onboarding.
  EXPECT_TRUE(waitFor([this] { return routeNames().back() == "DevicesOnboardingSelectionScreen"; }))
      << ::testing::PrintToString(routeNames());
  // The body is searched as raw text, so each part must match the compact JSON form with no space
  // after the colon. The ids c-1, g-1 and a-1 are those of the first entries in the scripted
  // lists, because the steps above chose front() each time.
  const std::string signUp = lastBody("/auth/v2/signup");
  for (const char* part : {R"("email":"new@example.org")", R"("firstName":"Ana")", R"("lastName":"Ruiz")",
                           R"("countryUuid":"c-1")", R"("genderUuid":"g-1")", R"("ageGroupUuid":"a-1")"})
    EXPECT_NE(signUp.find(part), std::string::npos) << part << " in " << signUp;
  // The code must go out as a JSON number: a quoted "731954" would not match this text.
  EXPECT_NE(lastBody("/auth/email-confirm").find(R"("code":731954)"), std::string::npos);
  EXPECT_NE(lastBody("/profiles/update").find(R"("languageCode":"es")"), std::string::npos);
  // The app speaks the profile's language and loads its playlists.
  EXPECT_EQ(S::current().global_next(), QStringLiteral("Siguiente"));
  ASSERT_FALSE(holders.playlists.empty());
  EXPECT_EQ(holders.playlists.front()->languages.back(), QStringLiteral("es"));
  // The data collected for the sign-up must not outlive it once the main screen is open.
  EXPECT_FALSE(readProvided<AuthCubit>(topScreen())->pendingSignUp().has_value());
  expectNoneOf({kPassword, kCode});
}

// Each scripted refusal below is a single reply, so the first attempt fails and the second meets
// the fake backend's own answer. That is how one test covers the wrong and the right entry for
// both the code and the password.
TEST_F(AccountScreensRoad, AResetWithAWrongThenTheRightCodeThenSignInWithAWrongThenTheRightPassword) {
  scriptProfile(backend, {});
  backend.Script("POST", "/auth/validate-code", {{.body = R"({"success": false})"}});
  backend.Script("POST", "/auth/signin",
                 {{.status = 401, .body = R"({"message": "Incorrect password", "statusCode": 401})"}});
  startApp();
  // A client started earlier: the sign-in screen marks it as not started, so the sign-in
  // starts it again with the new token.
  const auto session = device();
  // This is the first of the two client starts counted at the end; the sign-in makes the second.
  session->initClientHandlersAndConnection(QStringLiteral("earlier-access"));
  ASSERT_TRUE(session->isClientStarted());
  tap(qobject_cast<StartScreen*>(topScreen())->footer()->secondary());
  auto* login = waitForScreen<LoginScreen>();
  ASSERT_NE(login, nullptr);
  EXPECT_FALSE(session->isClientStarted());

  // The reset: a wrong code, then the right one, then a new password.
  tap(login->forgotPasswordLink());
  auto* forgot = waitForScreen<ForgotPasswordScreen>();
  ASSERT_NE(forgot, nullptr);
  enter(forgot, QStringLiteral("ana@example.org"));
  auto* code = waitForScreen<ConfirmCodeScreen>();
  ASSERT_NE(code, nullptr);
  enter(code, kWrongCode);
  tap(waitForPopUp(QStringLiteral("Incorrect code"))->continueButton());
  // The same screen object must be on top again: closing the pop-up returns to the code entry and
  // doesn't open a new one.
  ASSERT_EQ(waitForScreen<ConfirmCodeScreen>(), code);
  enter(code, kCode);
  auto* create = waitForScreen<CreatePasswordScreen>();
  ASSERT_NE(create, nullptr);
  fillIn(create, kNewPassword, kNewPassword);
  tap(waitForPopUp(QStringLiteral("Password changed successfully"))->continueButton());
  EXPECT_NE(lastBody("/auth/setpassword").find(R"("code":731954)"), std::string::npos);
  // The three screens of the reset are gone from the stack, so going back from the sign-in screen
  // can't lead into a finished reset.
  EXPECT_THAT(routeNames(), ::testing::ElementsAre("StartScreen", "LoginScreen"));

  // A wrong password, then the right one, in capitals.
  login = waitForScreen<LoginScreen>();
  ASSERT_NE(login, nullptr);
  signIn(login, QStringLiteral("ana@example.org"), kWrongPassword);
  tap(waitForPopUp(QStringLiteral("Incorrect password"))->continueButton());
  signIn(login, QStringLiteral("Ana@Example.org"), kNewPassword);
  // The sign-in screen loads the user's data once, hands the token over and opens the
  // main screen.
  ASSERT_TRUE(reachedMainScreen(1)) << ::testing::PrintToString(routeNames());
  EXPECT_THAT(routeNames(), ::testing::ElementsAre("MainScreen"));
  // A start screen still lies under the sign-in screen during this sign-in. If both completed it,
  // the profile would be requested twice and the calls below would be logged twice.
  EXPECT_EQ(backend.Requests("/profiles/view").size(), 1u);
  for (const char* call : {"getCourses", "getQuitTrainings", "getPlaylists", "getLastIapfs", "getAvgIapfStats",
                           "getAvgIafStatsFromAllTime", "getTodayFatigueStatisticsSlots"})
    EXPECT_EQ(std::count(holders.log.begin(), holders.log.end(), call), 1) << call;
  EXPECT_NE(lastBody("/auth/signin").find(R"("email":"ana@example.org")"), std::string::npos);
  const auto access = getIt.get<api::TokenService>()->getAccessToken();
  ASSERT_TRUE(access.has_value());
  // The stored token must be one the backend accepts now, and the device session must hold that
  // same token, not the earlier one.
  EXPECT_TRUE(backend.IsValidAccess(access->toStdString()));
  EXPECT_EQ(session->accessToken, *access);
  EXPECT_EQ(session->clientStarts, 2);
  EXPECT_TRUE(session->isClientStarted());
  expectNoneOf({kPassword, kNewPassword, kWrongPassword, kCode, kWrongCode, *access});
}

// The 423 reply is scripted once, so the sign-in after the recovery is answered normally.
TEST_F(AccountScreensRoad, ADeletedProfileIsRecoveredAndSignsIn) {
  scriptProfile(backend, {});
  backend.Script("POST", "/auth/signin",
                 {{.status = 423, .body = R"({"message": "Profile was deleted", "statusCode": 423})"}});
  startApp();
  tap(qobject_cast<StartScreen*>(topScreen())->footer()->secondary());
  auto* login = waitForScreen<LoginScreen>();
  ASSERT_NE(login, nullptr);
  signIn(login, QStringLiteral("ana@example.org"), kPassword);
  tap(waitForPopUp(QStringLiteral("Your account is deleted"))->continueButton());

  auto* forgot = waitForScreen<ForgotPasswordScreen>();
  ASSERT_NE(forgot, nullptr);
  EXPECT_TRUE(forgot->isRecovery());
  // The address typed on the sign-in screen is carried over, which is why the next step only
  // presses the button and enters nothing.
  EXPECT_EQ(forgot->prompt()->controller()->text(), QStringLiteral("ana@example.org"));
  next(forgot->footer());
  auto* code = waitForScreen<ConfirmCodeScreen>();
  ASSERT_NE(code, nullptr);
  enter(code, kCode);
  tap(waitForPopUp(QStringLiteral("Account restored"))->continueButton());
  EXPECT_EQ(backend.Requests("/auth/recover").size(), 1u);
  EXPECT_NE(lastBody("/auth/recover/confirm").find(R"("code":731954)"), std::string::npos);

  login = waitForScreen<LoginScreen>();
  ASSERT_NE(login, nullptr);
  // The recovery ends on a sign-in screen in its recovery form, unlike the reset, which returns to
  // the ordinary one.
  EXPECT_TRUE(login->isRecovery());
  // No start screen lies below: the sign-in screen alone completes the sign-in.
  signIn(login, QStringLiteral("ana@example.org"), kPassword);
  ASSERT_TRUE(reachedMainScreen(1)) << ::testing::PrintToString(routeNames());
  expectNoneOf({kPassword, kCode});
}

// The session ends from the backend's side while the main screen is open. The user's language must
// still apply to the message, and work not yet uploaded must survive the forced sign-out.
TEST_F(AccountScreensRoad, ARefusedRefreshTakesTheUserToTheSignInScreenWithAMessageInTheirLanguage) {
  scriptProfile(backend, {.languageCode = "es"});
  startApp();
  tap(qobject_cast<StartScreen*>(topScreen())->footer()->secondary());
  auto* login = waitForScreen<LoginScreen>();
  ASSERT_NE(login, nullptr);
  signIn(login, QStringLiteral("ana@example.org"), kPassword);
  ASSERT_TRUE(reachedMainScreen(1)) << ::testing::PrintToString(routeNames());
  // A pending upload of the user's.
  auto pending = getIt.get<LocalOtherRequestRepository>();
  LocalOtherRequest record;
  record.externalUuid = QStringLiteral("u-1");
  record.path = QStringLiteral("/profiles/settings");
  record.type = QStringLiteral("POST");
  pending->setOtherRequest(record);
  ASSERT_EQ(pending->getNotUploadedOtherRequests().size(), 1u);

  // The pair expires and the backend refuses to refresh it.
  backend.ExpireAccessTokens();
  // Three refusals are queued so that repeated attempts to refresh are refused too, and don't meet
  // a normal reply after the first.
  backend.Script("POST", "/auth/refresh", std::vector<FakeBackend::Reply>(3, {401, R"({"success": false})"}));
  // Any call that needs a token would do: its own result is ignored, it only makes the client meet
  // the expired token.
  getIt.get<BaseApiService>()->getCourses([](auto) {});
  BciPopUpCard* card = waitForPopUp(QStringLiteral("Tu sesión ha terminado"));
  ASSERT_NE(card, nullptr);
  QStringList texts;
  // The text may sit in any label of the card, so all labels are collected and the whole list is
  // printed on failure.
  for (const QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Vuelve a iniciar sesión para continuar.")))
      << texts.join(u'|').toStdString();
  // Only the two lowest routes are compared, because the pop-up is still open above them.
  EXPECT_EQ(routeNames().front(), "StartScreen");
  EXPECT_EQ(routeNames()[1], "LoginScreen");
  EXPECT_FALSE(getIt.get<api::TokenService>()->getAccessToken().has_value());
  saveScreenshot(QStringLiteral("session_ended_es"));
  const auto kept = pending->getNotUploadedOtherRequests();
  ASSERT_EQ(kept.size(), 1u) << "the pending upload stays for the next sign-in";
  EXPECT_EQ(kept.front().externalUuid, QStringLiteral("u-1"));

  // The message closes on the sign-in screen, and signing in again opens the main screen.
  tap(card->continueButton());
  login = waitForScreen<LoginScreen>();
  ASSERT_NE(login, nullptr);
  signIn(login, QStringLiteral("ana@example.org"), kPassword);
  // The argument is 2 because this is the second arrival on the main screen in this test.
  ASSERT_TRUE(reachedMainScreen(2)) << ::testing::PrintToString(routeNames());
}

}  // namespace
}  // namespace lumaro::test
