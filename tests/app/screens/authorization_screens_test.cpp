/*
 * Runs the sign-in, recovery, password reset and registration screens on a navigator, over a real
 * AuthCubit whose backend is a script. A test queues the reply in the matching list of api, fills
 * the fields, taps Next and settles; it then reads the request that was sent, the pop-up and the
 * route names. The reply has to be queued before the tap that asks for it. The account holder, the
 * preferences and the scripted backend are shared by the screens of one test, so what one step
 * enters shows up in a later request. Layout checks and a screenshot run follow the flow tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTextLayout>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/auth/registration_info_cubit.h"
#include "app/bloc/course/course_cubit.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pin_code_input.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_text_input.h"
#include "app/di/get_it.h"
#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_code_verification.h"
#include "app/screens/authorization/auth_email_screen.h"
#include "app/screens/authorization/auth_password.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/authorization_screens.h"
#include "app/screens/authorization/confirm_code_screen.h"
#include "app/screens/authorization/create_password_screen.h"
#include "app/screens/authorization/forgot_password_screen.h"
#include "app/screens/authorization/language_selection_screen.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_country_screen.h"
#include "app/screens/authorization/registration_steps.h"
#include "app/screens/authorization/registration_user_info_screen.h"
#include "app/screens/authorization/registration_user_name_screen.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/fakes/scripted_auth_api.h"
#include "app/support/gallery.h"
#include "app/support/router_fixture.h"
#include "app/support/scoped_language.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using Json = api::OrderedJson;

// A course holder whose states the test sets.
class ReportingCourseCubit final : public CourseCubit {
 public:
  // Lets a test push a course state by its kind alone; the other fields of the state keep their
  // defaults.
  void report(CourseState::Kind kind) { emitState(CourseState{.kind = kind}); }
};

// The authorization screens on the application's navigator over a real AuthCubit whose
// backend answers from scripts.
class AuthScreensTest : public RouterFixture {
 protected:
  AuthScreensTest() {
    // The registry is global and outlives a test, so it is emptied before this fixture registers
    // its own backend.
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return std::static_pointer_cast<BaseApiService>(api); });
    // The settings go to an INI file in the temporary folder, away from the user's own. The same
    // path is handed to the AuthCubit below and turns up in the pop-up about a missing server.
    preferences = std::make_shared<QSettings>(
        QString::fromStdString((folder.path() / "Lumaro BCI preferences.ini").string()), QSettings::IniFormat);
    storage = std::make_shared<api::LocalStorageService>(preferences, std::make_shared<api::MemorySecretStore>());
    // No token service is needed here. The connection check reads the online flag at each call, so
    // a test can go offline halfway through.
    auth = std::make_shared<AuthCubit>(AuthCubit::Dependencies{.api = api,
                                                               .tokens = nullptr,
                                                               .storage = storage,
                                                               .isConnected = [this] { return online; },
                                                               .newUuid = [] { return QStringLiteral("u"); },
                                                               .preferencesFile = preferences->fileName()});
    // The holders hang on the window, where screens opened inside it find them; they must be in
    // place before the first screen opens.
    provide<AuthCubit>(&window, [this] { return auth; });
    provide<CourseCubit>(&window, [this] { return std::static_pointer_cast<CourseCubit>(courses); });
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
    settle();
  }
  // The registered factory captures this fixture, so it must not stay in the registry once the
  // fixture is gone.
  ~AuthScreensTest() override { getIt.resetForTesting(); }

  // Pushes the screen and waits until it has come to rest, so that its geometry and focus are
  // final. The navigator owns the screen; the returned pointer is good as long as its route stays
  // on the stack.
  template <typename Screen>
  Screen* open(Screen* screen) {
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // Replaces the whole text at once. The field's maximum length still cuts it, but filtering of
  // single keys is not exercised; that takes QTest::keyClicks().
  void type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    settle();
  }
  // The content of the uppermost route, whether screen, pop-up or waiting indicator, so tests cast
  // it to find out where a step has led.
  QWidget* top() const { return navigator->contentOf(navigator->stack().top()->id); }
  // The card is either the top route's content itself or lies somewhere inside it. Returns null
  // when the top route shows no card.
  BciPopUpCard* popUp() const {
    auto* card = qobject_cast<BciPopUpCard*>(top());
    return card ? card : top()->findChild<BciPopUpCard*>();
  }
  // A failed ASSERT leaves just this helper: the test is marked as failed but goes on after the
  // call.
  void tap(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  // Judges the error by the colour of the underline, so it holds in any language and needs no
  // message text.
  static bool showsError(BciTextInput* field) { return field->underlineColor() == QColor(0xFFFF626A); }

  // Comes first among the members, so English is set before the constructor's body loads strings
  // and is given up last.
  ScopedLanguage language{QStringLiteral("en")};
  // Declared before the settings kept in it, so on destruction the fixture lets go of them before
  // the folder.
  TempDir folder;
  // One object serves the registry, the AuthCubit and the screens that take a backend directly, so
  // their requests land in a single log in the order sent.
  std::shared_ptr<ScriptedAuthApi> api = std::make_shared<ScriptedAuthApi>();
  std::shared_ptr<QSettings> preferences;
  std::shared_ptr<api::LocalStorageService> storage;
  bool online = true;
  std::shared_ptr<AuthCubit> auth;
  std::shared_ptr<ReportingCourseCubit> courses = std::make_shared<ReportingCourseCubit>();
};

TEST_F(AuthScreensTest, PromptFormLimitsAndCentresItsFirstField) {
  // A subtitle turns the form into a code prompt: its limit of 6 wins over the maxLength of 30,
  // and the text is centred.
  PromptWidget withSubtitle(
      {.title = "t", .subtitle = QStringLiteral("a@b.cd"), .first = {.label = ""}, .maxLength = 30});
  EXPECT_EQ(withSubtitle.controller()->maxLength(), 6);
  EXPECT_TRUE(withSubtitle.controller()->alignment() & Qt::AlignHCenter);
  PromptWidget plain({.title = "t", .first = {.label = "a"}, .second = PromptField{.label = "b"}, .maxLength = 30});
  EXPECT_EQ(plain.controller()->maxLength(), 30);
  // maxLength reaches just the first field; the second keeps whatever limit a new QLineEdit has.
  EXPECT_EQ(plain.secondController()->maxLength(), QLineEdit().maxLength());
  EXPECT_FALSE(plain.controller()->alignment() & Qt::AlignHCenter);
}

// The sign-in form stands in the middle of the upper three quarters above the footer, as
// the other account forms do, so its heading keeps clear of the window's top.
TEST_F(AuthScreensTest, SignInFormIsCentredInTheUpperThreeQuarters) {
  auto* screen = open(new LoginScreen(false, nullptr));
  QWidget* link = screen->findChild<QWidget*>(QStringLiteral("forgotPassword"));
  ASSERT_NE(link, nullptr);
  const int top = screen->prompt()->mapTo(screen, QPoint(0, 0)).y();
  const int bottom = link->mapTo(screen, QPoint(0, link->height())).y();
  // Centred means that the gap above the form equals the gap below it, down to three quarters of
  // the footer's height on the screen. With the footer at 640 the limit is 480, and a form from 90
  // to 390 fits, as 480 - 390 = 90. The tolerance of 2 takes up integer rounding.
  const int upper = screen->footer()->mapTo(screen, QPoint(0, 0)).y() * 3 / 4;
  EXPECT_GE(top, 24);
  EXPECT_NEAR(top, upper - bottom, 2);
}

TEST_F(AuthScreensTest, LoginIsEnabledOnlyForAValidForm) {
  auto* screen = open(new LoginScreen(false, nullptr));
  auto* prompt = screen->prompt();
  struct Case {
    QString email, password;
    bool enabled;
  };
  // Both fields have to be valid. A space is refused in a password and in front of an address,
  // five characters are too short, and capitals in an address are accepted.
  const std::vector<Case> cases = {
      {"not an address", "", false},          {"ana@example.org", "", false},
      {"ana@example.org", "abc def", false},  {"ana@example.org", "12345", false},
      {" ana@example.org", "secret1", false}, {"Ana@Example.org", "secret1", true},
  };
  // The cases share one screen and overwrite both fields, so Next must also turn off again after a
  // valid entry.
  for (const Case& c : cases) {
    type(prompt->controller(), c.email);
    type(prompt->secondController(), c.password);
    EXPECT_EQ(screen->footer()->nextEnabled(), c.enabled) << c.email.toStdString() << " / " << c.password.toStdString();
    // No error text while the password field is empty.
    if (c.password.isEmpty()) {
      EXPECT_FALSE(showsError(prompt->firstField()));
    }
  }
  api->signIns.push_back(std::unexpected(httpFailure(401, {{"message", "User not found"}})));
  tap(screen->footer()->footer()->primary());
  settle();
  EXPECT_EQ(api->last("signIn")->body["email"], "ana@example.org");
  EXPECT_EQ(popUp()->message(), QStringLiteral("User not found"));
}

TEST_F(AuthScreensTest, SignInErrorsShowTheirPopUp) {
  struct Case {
    const char* name;
    Json body;
    QString title;
    QString description;
  };
  const std::vector<Case> cases = {
      {"deleted",
       {{"message", "Profile was deleted"}, {"statusCode", 401}},
       "Your account is deleted",
       "You can restore your account or register \na new one using a different email."},
      {"locked",
       {{"message", "Incorrect password"}, {"statusCode", 423}},
       "Incorrect password",
       "You can restore your account or register a new one using a different email."},
      {"other",
       {{"message", "Incorrect password"}, {"statusCode", 401}},
       "Incorrect password",
       "This account does not exist. Please verify that it is correct or register."},
      {"no message", Json::object(), "Error",
       "This account does not exist. Please verify that it is correct or register."},
  };
  auto* screen = open(new LoginScreen(false, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The HTTP status is 401 throughout and only the body varies, so the title comes from the
    // body: "Profile was deleted" gives its own title, another message is shown as it stands, and
    // an empty object gives "Error".
    api->signIns.push_back(std::unexpected(httpFailure(401, c.body)));
    type(screen->prompt()->controller(), QStringLiteral("ana@example.org"));
    type(screen->prompt()->secondController(), QStringLiteral("secret1"));
    tap(screen->footer()->footer()->primary());
    settle();
    // Exactly one pop-up above the screen: the waiting indicator shown during the request has been
    // closed.
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "LoginScreen", "popUp"}));
    ASSERT_NE(popUp(), nullptr);
    EXPECT_EQ(popUp()->message(), c.title);
    // Closes the pop-up, so the next case starts from the sign-in screen again.
    appRouter.goBack();
    settle();
  }
  // Without a connection the waiting indicator closes and the connection pop-up opens.
  online = false;
  // The fields still hold the last case's valid entry, so Next is enabled and nothing has to be
  // typed.
  tap(screen->footer()->footer()->primary());
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "LoginScreen", "popUp"}));
  EXPECT_EQ(popUp()->message(), QStringLiteral("Oops... No internet connection"));
}

// Without a backend address the sign-in's pop-up names the preferences file, and its path
// stands on one line whatever the language wraps around it.
TEST_F(AuthScreensTest, TheNoServerPopUpKeepsThePreferencesFileOnOneLine) {
  auto* screen = open(new LoginScreen(false, nullptr));
  const QString file = preferences->fileName();
  // The text differs in length and wording between languages, and so do the places where it wraps.
  for (const char* language : {"en", "es", "ru"}) {
    SCOPED_TRACE(language);
    S::load(intl::Locale::fromTag(QString::fromLatin1(language)));
    api::ApiError refused = noResponse();
    // The error carries no reply from a server; the refusal reason in its http part is what
    // selects the text about the missing address.
    refused.http->refusedAddress = api::AddressRefusal::missing;
    api->signIns.push_back(std::unexpected(refused));
    type(screen->prompt()->controller(), QStringLiteral("ana@example.org"));
    type(screen->prompt()->secondController(), QStringLiteral("secret1"));
    tap(screen->footer()->footer()->primary());
    settle();
    ASSERT_NE(popUp(), nullptr);
    auto* description = popUp()->findChild<QLabel*>(QStringLiteral("popUpDescription"));
    ASSERT_NE(description, nullptr);
    // The path may carry word joiners (U+2060) and no-break spaces (U+00A0), which forbid a line
    // break where they stand. The file name contains spaces, at which a plain text could wrap.
    const QString text = description->text();
    // Read as the user reads it, the text is the reason itself: where the address is set.
    const QString read = QString(text).remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
    EXPECT_TRUE(read.startsWith(S::current().api_backendAddressMissingDesc())) << read.toStdString();
    EXPECT_TRUE(read.endsWith(file)) << read.toStdString();
    // The path begins after the last newline. Without a newline lastIndexOf() gives -1 and start
    // becomes 0, which the assertion below refuses.
    const int start = text.lastIndexOf(QLatin1Char('\n')) + 1;
    const int end = text.size();
    ASSERT_GT(start, 0);
    // The label breaks its text at the newline as a layout breaks at a line separator.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), description->font());
    // Breaks at word boundaries, as a word-wrapped label does, so the lines counted here match the
    // ones displayed.
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int startLine = -1, endLine = -1;
    // createLine() returns an invalid line once the text is used up. The width must be set before
    // the line's start and length are read, since it decides how much text fits.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(description->contentsRect().width());
      const int from = line.textStart(), to = line.textStart() + line.textLength();
      if (start >= from && start < to) startLine = line.lineNumber();
      if (end - 1 >= from && end - 1 < to) endLine = line.lineNumber();
    }
    layout.endLayout();
    EXPECT_GE(layout.lineCount(), 2) << "the path stands below the text";
    EXPECT_EQ(startLine, endLine) << text.toStdString();
    appRouter.goBack();
    settle();
  }
  // The loop leaves Russian loaded, and the current language is shared by whatever reads
  // S::current().
  S::load(intl::Locale::fromTag(QStringLiteral("en")));
}

TEST_F(AuthScreensTest, SignInScreenMarksTheClientNotStartedAndReportsCourseFailures) {
  auto device = std::make_shared<FakeDeviceScreenBloc>();
  // Must be provided before the sign-in screen opens, because the screen acts on the device holder
  // as it opens.
  provide<DeviceScreenBloc>(&window, [device] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
  device->initClientHandlersAndConnection(QStringLiteral("earlier-access"));
  ASSERT_TRUE(device->isClientStarted());
  auto* screen = open(new LoginScreen(false, nullptr));
  // So the sign-in completion starts the client again, with the new token.
  EXPECT_FALSE(device->isClientStarted());
  device->initClientHandlersAndConnection(QStringLiteral("new-access"));
  // One start came before the screen was opened and one after it.
  EXPECT_EQ(device->clientStarts, 2);

  // A failed course load closes the waiting indicator; the others show their pop-up.
  showAuthWaiting(screen);
  settle();
  // StartScreen, LoginScreen and the waiting indicator; the next step is meaningless unless the
  // indicator is really there.
  ASSERT_EQ(routeNames().size(), 3u);
  courses->report(CourseState::Kind::exeptionCourses);
  settle();
  // The indicator is closed and no pop-up takes its place.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "LoginScreen"}));
  const std::vector<std::pair<CourseState::Kind, QString>> popUps = {
      {CourseState::Kind::internalServerErrorCourse, QStringLiteral("Error 500")},
      {CourseState::Kind::wifiErrorConnectionCourse, QStringLiteral("Oops... No internet connection")},
  };
  // No waiting indicator is open for these reports, so the pop-up has to come without a screen
  // being popped in exchange.
  for (const auto& [kind, title] : popUps) {
    courses->report(kind);
    settle();
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "LoginScreen", "popUp"}));
    ASSERT_NE(popUp(), nullptr);
    EXPECT_EQ(popUp()->message(), title);
    appRouter.goBack();
    settle();
  }
  // Other course states change nothing.
  courses->report(CourseState::Kind::successCourses);
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "LoginScreen"}));
}

TEST_F(AuthScreensTest, AccountScreensOpenByRouteName) {
  ScreenFactory factory;
  registerAuthorizationScreens(factory);
  struct Case {
    const char* route;
    QVariant argument;
  };
  // The argument's type depends on the route: a bool for sign-in, a map where two values are
  // needed, a string for the code check. An empty QVariant stands for no argument.
  const std::vector<Case> cases = {
      {"LoginScreen", true},
      {"ForgotPasswordScreen", QVariantMap{{"isRecovery", true}, {"email", "ana@example.org"}}},
      {"ConfirmCodeScreen", QVariantMap{{"email", "ana@example.org"}, {"isRecovery", true}}},
      {"CreatePasswordScreen", {}},
      {"LanguageSelectionScreen", {}},
      {"RegistrationCountryScreen", {}},
      {"RegistrationUserNameScreen", {}},
      {"RegistrationUserInfoScreen", {}},
      {"AuthEmailScreen", {}},
      {"AuthPassword", {}},
      {"AuthCodeVerification", QStringLiteral("ana@example.org")},
  };
  for (const Case& c : cases) {
    // These screens never reach a navigator, so the test owns and deletes them.
    std::unique_ptr<QWidget> screen(factory.create({QString::fromLatin1(c.route), c.argument}));
    EXPECT_STREQ(screen->metaObject()->className(), c.route);
  }
  // The result is a temporary: where get() is called on it directly, the screen lives until the
  // end of that statement and no longer.
  const auto make = [&](const char* route, const QVariant& argument = {}) {
    return std::unique_ptr<QWidget>(factory.create({QString::fromLatin1(route), argument}));
  };
  EXPECT_TRUE(qobject_cast<LoginScreen*>(make("LoginScreen", true).get())->isRecovery());
  // Without an argument the screen opens for an ordinary sign-in.
  EXPECT_FALSE(qobject_cast<LoginScreen*>(make("LoginScreen").get())->isRecovery());
  const auto forgot = make("ForgotPasswordScreen", QVariantMap{{"isRecovery", true}, {"email", "ana@example.org"}});
  EXPECT_TRUE(qobject_cast<ForgotPasswordScreen*>(forgot.get())->isRecovery());
  EXPECT_EQ(qobject_cast<ForgotPasswordScreen*>(forgot.get())->prompt()->controller()->text(),
            QStringLiteral("ana@example.org"));
  const auto code = make("ConfirmCodeScreen", QVariantMap{{"email", "ana@example.org"}, {"isRecovery", true}});
  EXPECT_EQ(qobject_cast<ConfirmCodeScreen*>(code.get())->email(), QStringLiteral("ana@example.org"));
  EXPECT_TRUE(qobject_cast<ConfirmCodeScreen*>(code.get())->isRecovery());
  EXPECT_EQ(qobject_cast<AuthCodeVerification*>(make("AuthCodeVerification", QStringLiteral("a@b.cd")).get())->email(),
            QStringLiteral("a@b.cd"));
  // The list steps bring their own reference-list holder.
  EXPECT_NE(maybeReadProvided<RegistrationInfoCubit>(make("RegistrationCountryScreen").get()), nullptr);
  EXPECT_NE(maybeReadProvided<RegistrationInfoCubit>(make("RegistrationUserInfoScreen").get()), nullptr);
}

TEST_F(AuthScreensTest, RecoveryOfferLeadsToTheRecoveryFlowAndBackToAFreshStart) {
  auto* screen = open(new LoginScreen(false, nullptr));
  api->signIns.push_back(std::unexpected(httpFailure(423, {{"message", "Profile was deleted"}})));
  type(screen->prompt()->controller(), QStringLiteral("ana@example.org"));
  type(screen->prompt()->secondController(), QStringLiteral("secret1"));
  tap(screen->footer()->footer()->primary());
  settle();
  tap(popUp()->continueButton());
  settle();
  // The recovery screen has replaced the whole stack, StartScreen included, so there is no way
  // back to the failed sign-in.
  EXPECT_EQ(routeNames(), std::vector<std::string>{"ForgotPasswordScreen"});
  auto* forgot = qobject_cast<ForgotPasswordScreen*>(top());
  ASSERT_NE(forgot, nullptr);
  EXPECT_EQ(forgot->prompt()->controller()->text(), QStringLiteral("ana@example.org"));
  api->recovers.push_back(api::DefaultResponse{.data = {}, .success = true});
  tap(forgot->footer()->footer()->primary());
  settle();
  auto* code = qobject_cast<ConfirmCodeScreen*>(top());
  ASSERT_NE(code, nullptr);
  // The code screen came in as a replacement, which leaves its route without a name.
  EXPECT_EQ(routeNames(), std::vector<std::string>{"-"});

  // Resend is inert for 300 s, then sends the recovery request again.
  code->resend();
  // The log still ends with the request from the recovery screen: the early resend added nothing.
  EXPECT_EQ(api->operations(), (std::vector<std::string>{"signIn", "authRecover"}));
  EXPECT_FALSE(code->canResend());
  scheduler.advance(300s);
  EXPECT_EQ(code->countdownLabel()->text(), QStringLiteral("00:00"));
  EXPECT_TRUE(code->canResend());
  code->resend();
  EXPECT_EQ(api->operations().back(), "authRecover");
  // A resend starts the waiting time anew.
  EXPECT_FALSE(code->canResend());

  // A code with a leading zero goes as a number; the recovery ends at a lone sign-in screen.
  code->prompt()->controller()->setFocus();
  // Typed key by key, so that the field can refuse the letter: of seven keys the six digits
  // remain.
  QTest::keyClicks(code->prompt()->controller(), QStringLiteral("0a12345"));
  settle();
  EXPECT_EQ(code->prompt()->controller()->text(), QStringLiteral("012345"));
  api->recoverConfirms.push_back(api::DefaultResponse{.data = {}, .success = true});
  tap(code->footer()->footer()->primary());
  settle();
  // The code travels as a JSON number, so "012345" becomes 12345 and the leading zero is lost.
  EXPECT_EQ(api->last("authRecoverConfirm")->body, (Json{{"email", "ana@example.org"}, {"code", 12345}}));
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), QStringLiteral("Account restored"));
  tap(popUp()->continueButton());
  settle();
  EXPECT_EQ(routeNames(), std::vector<std::string>{"LoginScreen"});
  auto* login = qobject_cast<LoginScreen*>(top());
  // The sign-in screen is alone on the stack and has nothing to pop, so its second button puts a
  // StartScreen in its place.
  tap(login->footer()->footer()->secondary());
  settle();
  EXPECT_EQ(routeNames(), std::vector<std::string>{"StartScreen"});
}

TEST_F(AuthScreensTest, ResetFlowWithAWrongThenTheRightCode) {
  auto* forgot = open(new ForgotPasswordScreen(false));
  // An empty field keeps Next disabled but shows no error; the error appears once something
  // invalid has been typed.
  EXPECT_FALSE(forgot->footer()->nextEnabled());
  EXPECT_FALSE(showsError(forgot->prompt()->firstField()));
  type(forgot->prompt()->controller(), QStringLiteral("ana"));
  EXPECT_TRUE(showsError(forgot->prompt()->firstField()));
  type(forgot->prompt()->controller(), QStringLiteral("ana@example.org"));
  api->forgots.push_back(api::DefaultResponse{.data = {}, .success = true});
  tap(forgot->footer()->footer()->primary());
  settle();
  auto* code = qobject_cast<ConfirmCodeScreen*>(top());
  ASSERT_NE(code, nullptr);
  // One digit short of the six that the code needs.
  type(code->prompt()->controller(), QStringLiteral("11111"));
  EXPECT_FALSE(code->footer()->nextEnabled());
  type(code->prompt()->controller(), QStringLiteral("111111"));
  // A wrong code arrives as a regular response with success = false, not as an HTTP failure.
  api->validateCodes.push_back(api::DefaultResponse{.data = {}, .success = false});
  tap(code->footer()->footer()->primary());
  settle();
  EXPECT_EQ(popUp()->message(), QStringLiteral("Incorrect code"));
  EXPECT_EQ(auth->state()->status, AuthStatus::retryCode);
  // Closing the pop-up uncovers the same code screen, so `code` can still be used for the second
  // attempt.
  appRouter.goBack();
  settle();
  type(code->prompt()->controller(), QStringLiteral("222222"));
  api->validateCodes.push_back(api::DefaultResponse{.data = {}, .success = true});
  tap(code->footer()->footer()->primary());
  settle();
  auto* create = qobject_cast<CreatePasswordScreen*>(top());
  ASSERT_NE(create, nullptr);

  // A password, then an equal confirmation.
  type(create->prompt()->controller(), QStringLiteral("newpass"));
  EXPECT_FALSE(create->footer()->nextEnabled());
  // One letter short of the password above: both fields are filled, yet Next stays off until they
  // are equal.
  type(create->prompt()->secondController(), QStringLiteral("newpas"));
  EXPECT_FALSE(create->footer()->nextEnabled());
  type(create->prompt()->secondController(), QStringLiteral("newpass"));
  EXPECT_TRUE(create->footer()->nextEnabled());

  // A refused password: the code screen pops the two waiting indicators, not a screen.
  api->setPasswords.push_back(std::unexpected(httpFailure(400, {{"message", {"weak"}}})));
  tap(create->footer()->footer()->primary());
  settle();
  // The code screen's unnamed route and the password screen are both still there, so the user can
  // try another password at once.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "-", "CreatePasswordScreen", "popUp"}));
  EXPECT_EQ(popUp()->message(), QStringLiteral("weak"));
  appRouter.goBack();
  settle();
  api->setPasswords.push_back(api::DefaultResponse{.data = {}, .success = true});
  tap(create->footer()->footer()->primary());
  settle();
  // The request gathers what three screens entered: the address, the code as a number and the
  // password.
  EXPECT_EQ(api->last("setPassword")->body,
            (Json{{"email", "ana@example.org"}, {"code", 222222}, {"password", "newpass"}}));
  // The reset screens are gone and the sign-in screen stands above StartScreen, with the
  // confirmation over it.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "LoginScreen", "popUp"}));
  EXPECT_EQ(popUp()->message(), QStringLiteral("Password changed successfully"));
}

TEST_F(AuthScreensTest, NamesDecideTheUserNameStep) {
  auto* screen = open(new RegistrationUserNameScreen());
  struct Case {
    QString first, last;
    bool enabled;
  };
  // Latin and Cyrillic words joined by single spaces pass. A double or trailing space, a hyphen, a
  // blank name and the "ö" are refused, although "é" and "Ё" are allowed. Both names must pass, so
  // one bad name is enough to disable Next.
  const std::vector<Case> cases = {
      {"Anna Maria", "José", true},  {"Иван", "Ёлкин", true}, {"Anna  Maria", "José", false},
      {"Anna-Maria", "José", false}, {"Jörg", "José", false}, {"Anna ", "José", false},
      {"Anna", "", false},           {"Anna", "   ", false},
  };
  for (const Case& c : cases) {
    type(screen->prompt()->controller(), c.first);
    type(screen->prompt()->secondController(), c.last);
    EXPECT_EQ(screen->footer()->nextEnabled(), c.enabled) << c.first.toStdString() << " / " << c.last.toStdString();
  }
  // The first name is cut at 30 characters, so 31 become 30; the last name has no such limit and
  // keeps its 40.
  type(screen->prompt()->controller(), QString(31, QLatin1Char('a')));
  EXPECT_EQ(screen->prompt()->controller()->text().size(), 30);
  type(screen->prompt()->secondController(), QString(40, QLatin1Char('b')));
  EXPECT_EQ(screen->prompt()->secondController()->text().size(), 40);
}

TEST_F(AuthScreensTest, PasswordStepAndCodeVerification) {
  // Stands in for the e-mail step, which this test skips. The capitals matter for the request
  // checked at the end.
  auth->setEmail(QStringLiteral("Ana@Example.org"));
  auto* step = open(new AuthPassword());
  type(step->prompt()->controller(), QStringLiteral("abc def"));
  EXPECT_TRUE(showsError(step->prompt()->firstField()));
  type(step->prompt()->controller(), QStringLiteral("secret1"));
  type(step->prompt()->secondController(), QStringLiteral("secret1"));
  EXPECT_TRUE(step->footer()->nextEnabled());
  // A conflict needs no message in the body: status 409 alone leads to the pop-up about the used
  // address.
  api->signUps.push_back(std::unexpected(httpFailure(409)));
  tap(step->footer()->footer()->primary());
  settle();
  EXPECT_EQ(popUp()->message(), QStringLiteral("Already used email"));
  appRouter.goBack();
  settle();
  api->signUps.push_back(api::SignUpResponse{.success = true});
  tap(step->footer()->footer()->primary());
  settle();
  auto* verify = qobject_cast<AuthCodeVerification*>(top());
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(routeNames().back(), "AuthCodeVerification");

  // The countdown of a fresh screen: 05:00, 04:59 after the first 100 ms tick, 00:00 at
  // the end, with Resend inert before.
  auto* fresh = new AuthCodeVerification(QStringLiteral("a@b.cd"), api);
  // Pushed with goTo() and not open(), so the label can be read before anything else is processed.
  appRouter.goTo(fresh);
  EXPECT_EQ(fresh->countdownLabel()->text(), QStringLiteral("05:00"));
  scheduler.advance(100ms);
  // After 100 ms there are 299.9 s left, and the label shows whole seconds rounded down.
  EXPECT_EQ(fresh->countdownLabel()->text(), QStringLiteral("04:59"));
  fresh->resend();
  // Both sign-ups come from the password step above; the inert Resend has added none.
  EXPECT_EQ(api->operations(), (std::vector<std::string>{"signUp", "signUp"}));
  // 100 + 299800 = 299900 ms have now passed, one tick short of the 300 s, so this pins the last
  // moment at which Resend is still off.
  scheduler.advance(299800ms);
  EXPECT_FALSE(fresh->canResend());
  scheduler.advance(100ms);
  EXPECT_EQ(fresh->countdownLabel()->text(), QStringLiteral("00:00"));
  EXPECT_TRUE(fresh->canResend());
  // Uncovers the code screen that the password step opened, which is the one used from here on.
  appRouter.goBack();
  settle();

  type(verify->codeInput()->controller(), QStringLiteral("00123"));
  EXPECT_FALSE(verify->footer()->nextEnabled());
  type(verify->codeInput()->controller(), QStringLiteral("001234"));
  EXPECT_TRUE(verify->footer()->nextEnabled());
  api->emailConfirms.push_back(std::unexpected(httpFailure(400)));
  tap(verify->footer()->footer()->primary());
  settle();
  // The address goes out with its capitals as entered, unlike at sign-in, and "001234" is sent as
  // the number 1234.
  EXPECT_EQ(api->last("authEmailConfirm")->body, (Json{{"email", "Ana@Example.org"}, {"code", 1234}}));
  EXPECT_EQ(popUp()->message(), QStringLiteral("Invalid or expired code"));
  // The refused code is cleared, so a new one can be typed without deleting the old.
  EXPECT_TRUE(verify->codeInput()->controller()->text().isEmpty());
}

// A code screen opens with its code field taking the keys; Enter in a field does what Next
// does, and nothing while Next is disabled.
TEST_F(AuthScreensTest, CodeFieldsTakeTheFocusAndEnterSubmitsTheForm) {
  window.activateWindow();
  auto* verify = open(new AuthCodeVerification(QStringLiteral("a@b.cd"), api));
  // focusWidget() names the child that takes the keys within this window, even if the platform has
  // not made the window active.
  EXPECT_EQ(window.focusWidget(), verify->codeInput()->controller());
  appRouter.goBack();
  settle();
  auto* confirm = open(new ConfirmCodeScreen(QStringLiteral("a@b.cd"), false, api));
  EXPECT_EQ(window.focusWidget(), confirm->findChild<PromptWidget*>()->controller());
  appRouter.goBack();
  settle();

  auto* login = open(new LoginScreen(false, nullptr));
  QLineEdit* password = login->prompt()->secondController();
  type(login->prompt()->controller(), QStringLiteral("ana@example.org"));
  password->setFocus();
  // Return on the main keys is tried while Next is off; further down Enter on the keypad is tried
  // while it is on. Qt reports them as different keys and both have to work.
  QTest::keyClick(password, Qt::Key_Return);
  settle();
  EXPECT_EQ(api->last("signIn"), nullptr) << "Next is disabled without a password";
  type(password, QStringLiteral("secret1"));
  // Queued after the disabled attempt, so this reply belongs to the one request expected.
  api->signIns.push_back(std::unexpected(httpFailure(401, {{"message", "User not found"}})));
  QTest::keyClick(password, Qt::Key_Enter);
  settle();
  ASSERT_NE(api->last("signIn"), nullptr);
  EXPECT_EQ(api->last("signIn")->body["email"], "ana@example.org");
}

TEST_F(AuthScreensTest, TheLanguageStepSpeaksTheLanguageJustChosen) {
  auto* step = open(new LanguageSelectionScreen());
  // Choosing a language applies it at once, before Next is pressed.
  step->choose({QStringLiteral("es"), QStringLiteral("Español")});
  settle();
  const S& spanish = S::current();
  // Makes sure that Spanish is really loaded; otherwise the comparisons with S::current() below
  // would also pass with the texts left in English.
  ASSERT_EQ(spanish.global_next(), QStringLiteral("Siguiente"));
  auto* title = step->prompt()->findChild<QLabel*>(QStringLiteral("promptTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), spanish.registration_select_language_prompt());
  EXPECT_EQ(step->prompt()->controller()->placeholderText(), spanish.registration_select_language());
  EXPECT_EQ(step->footer()->footer()->primary()->text(), spanish.global_next());
  // Changing the texts must not wipe the choice that caused the change.
  EXPECT_EQ(step->prompt()->controller()->text(), QStringLiteral("Español"));
  EXPECT_TRUE(step->footer()->nextEnabled());

  // Next still takes the choice on.
  tap(step->footer()->footer()->primary());
  settle();
  EXPECT_EQ(auth->state()->languageCode, QStringLiteral("es"));
}

TEST_F(AuthScreensTest, AFailedFirstSignInKeepsTheNewAccountForNextAndResend) {
  // What the registration steps leave in the holder.
  auth->setLanguageCode(QStringLiteral("es"));
  auth->setCountryUuid(QStringLiteral("c-1"));
  auth->setFirstName(QStringLiteral("Ana"));
  auth->setLastName(QStringLiteral("Ruiz"));
  auth->setGenderUuid(QStringLiteral("g-1"));
  auth->setAgeGroupUuid(QStringLiteral("a-1"));
  auth->setEmail(QStringLiteral("ana@example.org"));
  auth->setPassword(QStringLiteral("secret1"));
  // The body expected from each sign-in in this test, so that a retry with lost or emptied values
  // is noticed.
  const Json signInBody = {{"password", "secret1"}, {"email", "ana@example.org"}};
  auto* verify = open(new AuthCodeVerification(QStringLiteral("ana@example.org"), api));
  // Goes back one route at a time until the code screen is on top again. It relies on that screen
  // still being on the stack.
  auto closePopUps = [&] {
    while (top() != verify) {
      appRouter.goBack();
      settle();
    }
  };
  type(verify->codeInput()->controller(), QStringLiteral("123456"));

  // The address is confirmed, the first sign-in meets a server error.
  api->emailConfirms.push_back(api::DefaultResponse{.data = {}, .success = true});
  // A 503 is shown as "Error 500", the common text for server errors.
  api->signIns.push_back(std::unexpected(httpFailure(503)));
  tap(verify->footer()->footer()->primary());
  settle();
  EXPECT_EQ(popUp()->message(), QStringLiteral("Error 500"));
  EXPECT_EQ(api->last("signIn")->body, signInBody);
  closePopUps();

  // Next retries the sign-in only (the code is used up), with the real values; the
  // backend refuses it, and the screen says so.
  api->signIns.push_back(std::unexpected(httpFailure(400, {{"message", "Incorrect password"}})));
  // No reply is queued for the confirmation, because this press is expected to send a sign-in
  // alone.
  tap(verify->footer()->footer()->primary());
  settle();
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), QStringLiteral("Incorrect password"));
  EXPECT_EQ(api->last("signIn")->body, signInBody);
  closePopUps();

  // Resend sends the sign-up with the new account's fields.
  scheduler.advance(300s);
  api->signUps.push_back(api::SignUpResponse{.success = true});
  // Works only because the clock was moved on by 300 s first; before that Resend is inert.
  verify->resend();
  settle();
  const Json signUp = api->last("signUp")->body;
  // value() with a default turns a missing field into a failed comparison instead of an exception.
  EXPECT_EQ(signUp.value("email", ""), "ana@example.org");
  EXPECT_EQ(signUp.value("password", ""), "secret1");
  EXPECT_EQ(signUp.value("firstName", ""), "Ana");
  EXPECT_EQ(signUp.value("countryUuid", ""), "c-1");
  closePopUps();

  // A second press while the sign-in runs sends nothing more.
  api->holdOperations = {"signIn"};
  // The sign-in is held open and nothing is settled between the presses, so the second one meets
  // the first still running.
  tap(verify->footer()->footer()->primary());
  tap(verify->footer()->footer()->primary());
  settle();
  const auto operations = api->operations();
  // The address was confirmed by the first press of the test, and none of the later ones sent the
  // used code again.
  EXPECT_EQ(std::ranges::count(operations, std::string("authEmailConfirm")), 1);
  // The 503, the refused retry, then one sign-in for the two presses.
  EXPECT_EQ(std::ranges::count(operations, std::string("signIn")), 3);
  EXPECT_EQ(api->last("signIn")->body, signInBody);
  // Lets the held request finish while the screen and the fixture still exist.
  api->release();
  settle();
}

// Every authorization screen in its main states at the design size, for a person to look
// at (build/screenshots/authorization).
// A validation message under a field opens below it: the title and the fields above stay
// where they stood.
TEST_F(AuthScreensTest, AValidationMessageLeavesTheFormInPlace) {
  // Window and navigator both get the size at which the form is measured.
  window.resize(390, 766);
  navigator->resize(390, 766);
  GalleryTheme theme;
  struct Case {
    const char* name;
    // Opens the case's screen when the loop reaches it and returns its form, so the cases can
    // share one loop although their screen types differ.
    std::function<PromptWidget*()> open;
    bool second;  // the message comes under the second field
    QString invalid;
  };
  // Each entry is invalid for its own field. For the sign-in form the password is the bad one,
  // which tests a message below the second field.
  const Case cases[] = {
      {"user name", [&] { return open(new RegistrationUserNameScreen())->prompt(); }, false,
       QStringLiteral("Anna-Maria")},
      {"e-mail", [&] { return open(new AuthEmailScreen(api))->prompt(); }, false, QStringLiteral("ana@")},
      {"password", [&] { return open(new AuthPassword())->prompt(); }, false, QStringLiteral("abc def")},
      {"sign-in password", [&] { return open(new LoginScreen(false, nullptr))->prompt(); }, true,
       QStringLiteral("abc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptWidget* prompt = c.open();
    settle();
    QWidget* screen = prompt->window();
    auto* title = prompt->findChild<QLabel*>(QStringLiteral("promptTitle"));
    ASSERT_NE(title, nullptr);
    // Measured from the window's top, so a shift of the whole form is noticed as well as one
    // inside it.
    const auto top = [&](const QWidget* w) { return w->mapTo(screen, QPoint(0, 0)).y(); };
    // Taken after the screen has come to rest and before anything is typed; during the entrance
    // the position could still change.
    const int titleBefore = top(title);
    const auto fields = prompt->findChildren<BciTextInput*>();
    ASSERT_FALSE(fields.isEmpty());
    // The first field is the one to watch in both kinds of case: a message below it or below the
    // second field must not push it up.
    const int firstBefore = top(fields.front());
    type(c.second ? prompt->secondController() : prompt->controller(), c.invalid);
    settle();
    EXPECT_EQ(top(title), titleBefore);
    EXPECT_EQ(top(fields.front()), firstBefore);
  }
}

TEST_F(AuthScreensTest, TheForgotPasswordLinkFitsItsTextInEveryLanguage) {
  window.resize(390, 766);
  navigator->resize(390, 766);
  for (const char* code : {"ru", "es", "en"}) {
    // Stands for one round of the loop: the screen is built, measured and closed while this
    // language is loaded.
    const ScopedLanguage language(QString::fromLatin1(code));
    auto* login = open(new LoginScreen(false, nullptr));
    auto* link = login->findChild<QWidget*>(QStringLiteral("forgotPassword"));
    ASSERT_NE(link, nullptr);
    auto* label = link->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // Guards the measurements below against a label that holds another text.
    ASSERT_EQ(label->text(), S::current().registration_forgotPassword());
    const QFontMetrics metrics(label->font());
    const QRect box = label->contentsRect();
    EXPECT_LE(metrics.horizontalAdvance(label->text()), box.width()) << code << ": the text is cut at its side";
    // Wraps the text into the label's width and compares heights: a text too wide for one line
    // grows to two and no longer fits the box.
    EXPECT_LE(metrics.boundingRect(box, Qt::TextWordWrap, label->text()).height(), box.height())
        << code << ": the text wraps into a box one line high";
    const QRect onScreen(label->mapTo(login, QPoint(0, 0)), label->size());
    EXPECT_TRUE(login->rect().contains(onScreen)) << code;
    // Right-aligned under the form, it ends where the fields end.
    const auto* field = login->prompt()->findChild<BciTextInput*>();
    ASSERT_NE(field, nullptr);
    // The right edge of the first field in the screen's coordinates, the same ones used for the
    // label.
    const int fieldRight = field->mapTo(login, QPoint(field->width(), 0)).x();
    // Right-aligned text ends at the right edge of its box; otherwise it ends one text width after
    // the left edge. With the label at x = 240 and a box 120 wide, right-aligned text ends at 360.
    const int textRight =
        onScreen.x() + box.x() +
        (label->alignment() & Qt::AlignRight ? box.width() : metrics.horizontalAdvance(label->text()));
    EXPECT_LE(textRight, fieldRight) << code << ": the link sticks out past the fields";
    // Together with the check above, the text may end at most 2 pixels before the fields' edge and
    // not beyond it.
    EXPECT_GE(textRight, fieldRight - 2) << code << ": the link does not reach the fields' edge";
    appRouter.goBack();
    settle();
  }
}

TEST_F(AuthScreensTest, Gallery) {
  window.resize(390, 766);
  navigator->resize(390, 766);
  GalleryTheme theme;
  // Settles first, so that no picture catches an animation or a reply that is still queued.
  const auto shoot = [&](const QString& name) {
    settle();
    return captureGalleryPage(QStringLiteral("authorization"), name, window);
  };
  const auto fill = [&](QLineEdit* edit, const QString& text) { type(edit, text); };

  auto* login = open(new LoginScreen(false, nullptr));
  shoot(QStringLiteral("login_empty"));
  fill(login->prompt()->controller(), QStringLiteral("ana@"));
  fill(login->prompt()->secondController(), QStringLiteral("abc"));
  shoot(QStringLiteral("login_errors"));
  fill(login->prompt()->controller(), QStringLiteral("ana@example.org"));
  fill(login->prompt()->secondController(), QStringLiteral("secret1"));
  shoot(QStringLiteral("login_ready"));
  api->signIns.push_back(std::unexpected(httpFailure(423, {{"message", "Profile was deleted"}})));
  tap(login->footer()->footer()->primary());
  // Shot before the pop-up is closed, as the offer to restore the account is the subject of this
  // picture.
  shoot(QStringLiteral("login_deleted_offer"));
  appRouter.goBack();

  open(new ForgotPasswordScreen(false, QStringLiteral("ana@example.org")));
  shoot(QStringLiteral("forgot_password"));
  auto* code = open(new ConfirmCodeScreen(QStringLiteral("ana@example.org"), false, api));
  fill(code->prompt()->controller(), QStringLiteral("123456"));
  shoot(QStringLiteral("confirm_code"));
  auto* create = open(new CreatePasswordScreen());
  fill(create->prompt()->controller(), QStringLiteral("newpass"));
  fill(create->prompt()->secondController(), QStringLiteral("newpas"));
  shoot(QStringLiteral("create_password_mismatch"));
  // Drops the screens piled up so far and begins the registration pictures on a fresh stack.
  appRouter.startWith(new LoginScreen(false, nullptr));

  auto* language = open(new LanguageSelectionScreen());
  shoot(QStringLiteral("language_empty"));
  language->choose({QStringLiteral("en"), QStringLiteral("English")});
  shoot(QStringLiteral("language_chosen"));
  // Holds back the replies for reference lists, so that the loading state lasts long enough to be
  // captured.
  api->holdLists = true;
  api->countries.push_back(api::SortResponse<api::IDItem>{
      .total = 1,
      .list = {{.id = 1, .name = QStringLiteral("Spain"), .uuid = QStringLiteral("c-1")}},
      .success = true});
  auto* country = new RegistrationCountryScreen();
  // The three flags choose the lists to load: this screen asks for the first, the countries, and
  // the user info screen below asks for the other two.
  openWithReferenceLists(country, QStringLiteral("RegistrationCountryScreen"), true, false, false);
  shoot(QStringLiteral("country_loading"));
  // Lets the countries arrive, after which the screen can leave its loading state.
  api->release();
  country->choose({QStringLiteral("c-1"), QStringLiteral("Spain")});
  shoot(QStringLiteral("country_chosen"));
  auto* names = open(new RegistrationUserNameScreen());
  fill(names->prompt()->controller(), QStringLiteral("Anna-Maria"));
  fill(names->prompt()->secondController(), QStringLiteral("Ruiz"));
  shoot(QStringLiteral("user_name_error"));
  api->genders.push_back(api::SortResponse<api::UUIDItem>{
      .total = 1,
      .list = {{.uuid = QStringLiteral("g-1"), .name = QStringLiteral("female"), .order = 1}},
      .success = true});
  api->ageGroups.push_back(api::SortResponse<api::UUIDItem>{
      .total = 1,
      .list = {{.uuid = QStringLiteral("a-1"), .name = QStringLiteral("18-30"), .order = 1}},
      .success = true});
  auto* info = new RegistrationUserInfoScreen();
  openWithReferenceLists(info, QStringLiteral("RegistrationUserInfoScreen"), false, true, true);
  // Lists are still being held, so they have to be released again. This must come before the
  // choices below, as at(0) needs lists that are already filled.
  api->release();
  info->chooseGender(info->genderOptions().at(0));
  info->chooseAgeGroup(info->ageGroupOptions().at(0));
  shoot(QStringLiteral("user_info_chosen"));
  // Queued before the e-mail screen is built, so that its terms are ready when it asks for the
  // documents.
  api->documents.push_back(DocumentsResponse{
      .list = {DocumentData{.url = QStringLiteral("https://example.org/terms"), .name = QStringLiteral("Terms")}},
      .success = true});
  auto* email = open(new AuthEmailScreen(api));
  fill(email->prompt()->controller(), QStringLiteral("ana@example.org"));
  shoot(QStringLiteral("email_with_terms"));
  auto* password = open(new AuthPassword());
  fill(password->prompt()->controller(), QStringLiteral("abc def"));
  shoot(QStringLiteral("password_error"));
  auto* verify = open(new AuthCodeVerification(QStringLiteral("ana@example.org"), api));
  // Three of six digits, to show the input partly filled.
  fill(verify->codeInput()->controller(), QStringLiteral("123"));
  shoot(QStringLiteral("code_verification"));
}

}  // namespace
}  // namespace lumaro::test
