// The account screens as a user goes through them: the real start sequence, container,
// backend client with its interceptors, token storage over an in-memory secret store,
// router, start and main screens and a real AuthCubit, against the fake backend over TLS.
// The other holders of the root view are the start-up tests' fakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QSslCertificate>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/api/service/base_api_service.h"
#include "app/api/service/local_storage_service.h"
#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/base/widget_scope.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pin_code_input.h"
#include "app/component_library/bci_pop_up.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/screens/authorization/auth_code_verification.h"
#include "app/screens/authorization/auth_email_screen.h"
#include "app/screens/authorization/auth_password.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/confirm_code_screen.h"
#include "app/screens/authorization/create_password_screen.h"
#include "app/screens/authorization/forgot_password_screen.h"
#include "app/screens/authorization/language_selection_screen.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_country_screen.h"
#include "app/screens/authorization/registration_user_info_screen.h"
#include "app/screens/authorization/registration_user_name_screen.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/support/account_scripts.h"
#include "app/support/backend_fixture.h"
#include "app/support/captured_messages.h"
#include "app/support/my_logger_capture.h"
#include "app/support/scoped_language.h"
#include "app/support/start_fixture.h"
#include "app/utils/debug_trace.h"
#include "app/utils/time_uuid.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// The process's standard output while it lives, kept in a file; handed on to the real
// output at the end, so nothing a failing test prints is lost.
class CapturedStdout {
 public:
  explicit CapturedStdout(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    std::fputs(text().toLocal8Bit().constData(), stdout);
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  QString text() const {
    std::fflush(stdout);
    QFile file(QString::fromStdString(file_.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// What the road needs beyond the start-up fixture; made before it and gone after it.
struct AccountWorld {
  TempDir outputFolder;
  CapturedStdout output{outputFolder / "stdout.txt"};
  CapturedMessages messages;
  CapturedLogs logs;
  QStringList trace;
  Subscription traceSink = app::addDebugTraceSink([this](const QString& line) { trace << line; });
  TestCertificateAuthority authority{"Accounts Road CA"};
  FakeBackend backend{authority};
  ScopedLanguage language{QStringLiteral("en")};
};

class AccountScreensRoad : protected AccountWorld, public StartFixture {
 protected:
  // Starts the application with no stored login and waits for the start screen's buttons.
  void startApp() {
    StartEnvironment env = environment();
    env.dependencies.clientOptions.baseUrl = QString::fromStdString(backend.BaseUrl());
    env.dependencies.clientOptions.extraCaCertificates =
        QSslCertificate::fromPath(QString::fromStdString(authority.CaFile().string()));
    // The real holder over the container's backend client; the machine's interfaces do not
    // decide whether the loopback backend is reachable.
    env.holders.auth = [] {
      return std::make_shared<AuthCubit>(AuthCubit::Dependencies{.api = getIt.get<BaseApiService>(),
                                                                 .tokens = getIt.get<api::TokenService>(),
                                                                 .storage = getIt.get<api::LocalStorageService>(),
                                                                 .isConnected = [] { return true; },
                                                                 .newUuid = [] { return app::newTimeUuid(); }});
    };
    start(std::move(env));
    window.showFirstFrame();
    settle();
    auto* screen = waitForScreen<StartScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([screen] { return screen->footer() && !screen->showsProgress(); }));
  }

  // Runs the event loop and the manual clock until `done` holds.
  bool waitFor(const std::function<bool()>& done) {
    return pumpUntil([&] {
      scheduler.advance(50ms);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return done();
    });
  }
  template <typename Screen>
  Screen* waitForScreen() {
    Screen* found = nullptr;
    EXPECT_TRUE(waitFor([&] { return (found = qobject_cast<Screen*>(topScreen())) != nullptr; }))
        << "no " << Screen::staticMetaObject.className() << " on top";
    return found;
  }
  BciPopUpCard* waitForPopUp(const QString& message) {
    BciPopUpCard* card = nullptr;
    EXPECT_TRUE(waitFor([&] {
      QWidget* top = topScreen();
      card = top ? qobject_cast<BciPopUpCard*>(top) : nullptr;
      if (top && !card) card = top->findChild<BciPopUpCard*>();
      return card && card->message() == message;
    })) << "no pop-up " << message.toStdString() << " on top";
    return card;
  }
  void tap(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  void next(AuthFooter* footer) {
    ASSERT_TRUE(footer->nextEnabled());
    tap(footer->footer()->primary());
  }
  void type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    settle();
  }
  // Fills the one field of a screen's prompt form and goes on.
  template <typename Screen>
  void enter(Screen* screen, const QString& text) {
    type(screen->prompt()->controller(), text);
    next(screen->footer());
  }
  // Fills the two fields of a screen's prompt form and goes on.
  template <typename Screen>
  void fillIn(Screen* screen, const QString& first, const QString& second) {
    type(screen->prompt()->controller(), first);
    type(screen->prompt()->secondController(), second);
    next(screen->footer());
  }
  void signIn(LoginScreen* screen, const QString& email, const QString& password) { fillIn(screen, email, password); }
  std::string lastBody(const std::string& path) const {
    const auto requests = backend.Requests(path);
    return requests.empty() ? std::string() : requests.back().body;
  }
  // The device session holder of the root view (made now when it was not yet).
  std::shared_ptr<FakeDeviceScreenBloc> device() {
    return std::dynamic_pointer_cast<FakeDeviceScreenBloc>(readProvided<DeviceScreenBloc>(topScreen()));
  }
  // The main screen is the bottom route and the start screen's loading has ended (it
  // hands the token to the device session last); `handOvers` counts the sign-in screen's.
  bool reachedMainScreen(int handOvers) {
    return waitFor([this, handOvers] {
      const auto names = routeNames();
      return !names.empty() && names.front() == "MainScreen" &&
             std::count(holders.log.begin(), holders.log.end(), "setAccessToken") == handOvers;
    });
  }
  // No secret in the console, the Qt messages, the trace or the log store.
  void expectNoneOf(const QStringList& secrets) {
    QStringList everything = output.text().split(QLatin1Char('\n')) + messages.lines + trace + logs.lines;
    const auto stored = logs.provider().getAll();
    ASSERT_TRUE(stored.has_value());
    for (const auto& entry : *stored)
      if (entry.text) everything << *entry.text;
    ASSERT_GT(everything.size(), 10);
    for (const QString& line : everything)
      for (const QString& secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  }
};

const QString kPassword = QStringLiteral("Sup3rSecret!");
const QString kNewPassword = QStringLiteral("N3wSecret#9");
const QString kWrongPassword = QStringLiteral("Wr0ngGuess?");
// Six digits above any port number, so a match can only be the code.
const QString kCode = QStringLiteral("731954");
const QString kWrongCode = QStringLiteral("118262");

TEST_F(AccountScreensRoad, RegistrationFromGetStartedEndsOnTheMainScreenInTheChosenLanguage) {
  const ScriptedAccount account{.email = "new@example.org", .languageCode = "es"};
  scriptReferenceLists(backend);
  scriptProfile(backend, account);
  startApp();
  tap(qobject_cast<StartScreen*>(topScreen())->footer()->primary());

  auto* language = waitForScreen<LanguageSelectionScreen>();
  ASSERT_NE(language, nullptr);
  language->choose({QStringLiteral("es"), QStringLiteral("español")});
  next(language->footer());
  auto* country = waitForScreen<RegistrationCountryScreen>();
  ASSERT_NE(country, nullptr);
  ASSERT_TRUE(waitFor([country] { return !country->options().empty(); }));
  country->choose(country->options().front());
  next(country->footer());
  auto* names = waitForScreen<RegistrationUserNameScreen>();
  ASSERT_NE(names, nullptr);
  fillIn(names, QStringLiteral("Ana"), QStringLiteral("Ruiz"));
  auto* info = waitForScreen<RegistrationUserInfoScreen>();
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(waitFor([info] { return !info->genderOptions().empty() && !info->ageGroupOptions().empty(); }));
  info->chooseGender(info->genderOptions().front());
  info->chooseAgeGroup(info->ageGroupOptions().front());
  next(info->footer());
  auto* email = waitForScreen<AuthEmailScreen>();
  ASSERT_NE(email, nullptr);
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
  const std::string signUp = lastBody("/auth/v2/signup");
  for (const char* part : {R"("email":"new@example.org")", R"("firstName":"Ana")", R"("lastName":"Ruiz")",
                           R"("countryUuid":"c-1")", R"("genderUuid":"g-1")", R"("ageGroupUuid":"a-1")"})
    EXPECT_NE(signUp.find(part), std::string::npos) << part << " in " << signUp;
  EXPECT_NE(lastBody("/auth/email-confirm").find(R"("code":731954)"), std::string::npos);
  EXPECT_NE(lastBody("/profiles/update").find(R"("languageCode":"es")"), std::string::npos);
  // The app speaks the profile's language and loads its playlists.
  EXPECT_EQ(S::current().global_next(), QStringLiteral("Siguiente"));
  ASSERT_FALSE(holders.playlists.empty());
  EXPECT_EQ(holders.playlists.front()->languages.back(), QStringLiteral("es"));
  EXPECT_FALSE(readProvided<AuthCubit>(topScreen())->pendingSignUp().has_value());
  expectNoneOf({kPassword, kCode});
}

TEST_F(AccountScreensRoad, AResetWithAWrongThenTheRightCodeThenSignInWithAWrongThenTheRightPassword) {
  scriptProfile(backend, {});
  backend.Script("POST", "/auth/validate-code", {{.body = R"({"success": false})"}});
  backend.Script("POST", "/auth/signin",
                 {{.status = 401, .body = R"({"message": "Incorrect password", "statusCode": 401})"}});
  startApp();
  // A client started earlier: the sign-in screen marks it as not started, so the sign-in
  // starts it again with the new token.
  const auto session = device();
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
  ASSERT_EQ(waitForScreen<ConfirmCodeScreen>(), code);
  enter(code, kCode);
  auto* create = waitForScreen<CreatePasswordScreen>();
  ASSERT_NE(create, nullptr);
  fillIn(create, kNewPassword, kNewPassword);
  tap(waitForPopUp(QStringLiteral("Password changed successfully"))->continueButton());
  EXPECT_NE(lastBody("/auth/setpassword").find(R"("code":731954)"), std::string::npos);
  EXPECT_THAT(routeNames(), ::testing::ElementsAre("StartScreen", "LoginScreen"));

  // A wrong password, then the right one, in capitals.
  login = waitForScreen<LoginScreen>();
  ASSERT_NE(login, nullptr);
  signIn(login, QStringLiteral("ana@example.org"), kWrongPassword);
  tap(waitForPopUp(QStringLiteral("Incorrect password"))->continueButton());
  signIn(login, QStringLiteral("Ana@Example.org"), kNewPassword);
  ASSERT_TRUE(reachedMainScreen(2)) << ::testing::PrintToString(routeNames());
  EXPECT_NE(lastBody("/auth/signin").find(R"("email":"ana@example.org")"), std::string::npos);
  const auto access = getIt.get<api::TokenService>()->getAccessToken();
  ASSERT_TRUE(access.has_value());
  EXPECT_TRUE(backend.IsValidAccess(access->toStdString()));
  EXPECT_EQ(session->accessToken, *access);
  EXPECT_EQ(session->clientStarts, 2);
  EXPECT_TRUE(session->isClientStarted());
  expectNoneOf({kPassword, kNewPassword, kWrongPassword, kCode, kWrongCode, *access});
}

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
  EXPECT_TRUE(login->isRecovery());
  // No start screen lies below: the sign-in screen alone completes the sign-in.
  signIn(login, QStringLiteral("ana@example.org"), kPassword);
  ASSERT_TRUE(reachedMainScreen(1)) << ::testing::PrintToString(routeNames());
  expectNoneOf({kPassword, kCode});
}

}  // namespace
}  // namespace lumaro::test
