/*
 * Builds the account screens in two ways: factories kept under a route name, which unpack a
 * loosely typed QVariant, and typed calls that construct the screen and hand it to appRouter. Both
 * look up their services in getIt when a screen is built, not when it is registered. A change to a
 * constructor's arguments therefore has to be made in both places. The country, user-info and
 * user-name steps and AuthPassword have a route name but no typed call.
 */
#include "app/screens/authorization/authorization_screens.h"

#include <QVariantMap>

#include "app/api/service/base_api_service.h"
#include "app/api/service/token_service.h"
#include "app/di/get_it.h"

#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/screens/authorization/auth_code_verification.h"
#include "app/screens/authorization/auth_email_screen.h"
#include "app/screens/authorization/auth_password.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/authorization/confirm_code_screen.h"
#include "app/screens/authorization/create_password_screen.h"
#include "app/screens/authorization/forgot_password_screen.h"
#include "app/screens/authorization/language_selection_screen.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/authorization/registration_country_screen.h"
#include "app/screens/authorization/registration_steps.h"
#include "app/screens/authorization/registration_user_info_screen.h"
#include "app/screens/authorization/registration_user_name_screen.h"

namespace {

// Screen needs a default constructor, and whatever argument the route was opened with is dropped.
// Each opening builds a new widget without a parent.
template <typename Screen>
void registerPlain(ScreenFactory& factory, const QString& routeName) {
  factory.registerScreen(routeName, [](const QVariant&) { return new Screen(); });
}

// Unlike tokens(), this does not test the registration first. Where the backend may be absent, as
// for AuthEmailScreen, the caller tests isRegistered before calling it.
std::shared_ptr<BaseApiService> backend() { return getIt.get<BaseApiService>(); }

// Gives null when no token service is registered, so the sign-in can still be built; LoginScreen
// has to cope with a null service.
std::shared_ptr<api::TokenService> tokens() {
  return getIt.isRegistered<api::TokenService>() ? getIt.get<api::TokenService>() : nullptr;
}

}  // namespace

void registerAuthorizationScreens(ScreenFactory& factory) {
  // tokens() runs inside the lambda, at opening time, so a token service registered after this
  // function has run is still found.
  factory.registerScreen(QStringLiteral("LoginScreen"),
                         [](const QVariant& argument) { return new LoginScreen(argument.toBool(), tokens()); });
  factory.registerScreen(QStringLiteral("ForgotPasswordScreen"), [](const QVariant& argument) {
    const QVariantMap map = argument.toMap();
    // A missing key yields an invalid QVariant, which becomes nullopt below. An address that is
    // present but empty stays a set optional holding an empty text.
    const QVariant email = map.value(QStringLiteral("email"));
    return new ForgotPasswordScreen(map.value(QStringLiteral("isRecovery")).toBool(),
                                    email.isValid() ? std::optional(email.toString()) : std::nullopt);
  });
  factory.registerScreen(QStringLiteral("ConfirmCodeScreen"), [](const QVariant& argument) {
    const QVariantMap map = argument.toMap();
    // Missing keys do not fail: they give an empty address and a false isRecovery.
    return new ConfirmCodeScreen(map.value(QStringLiteral("email")).toString(),
                                 map.value(QStringLiteral("isRecovery")).toBool(), backend());
  });
  factory.registerScreen(QStringLiteral("AuthCodeVerification"), [](const QVariant& argument) {
    return new AuthCodeVerification(argument.toString(), backend());
  });
  factory.registerScreen(QStringLiteral("RegistrationCountryScreen"), [](const QVariant&) {
    // The country step sets only the first flag and the user-info step only the other two, so keep
    // the order of the flags in mind when adding a step.
    return withReferenceLists(new RegistrationCountryScreen(), true, false, false);
  });
  factory.registerScreen(QStringLiteral("RegistrationUserInfoScreen"), [](const QVariant&) {
    return withReferenceLists(new RegistrationUserInfoScreen(), false, true, true);
  });
  registerPlain<CreatePasswordScreen>(factory, QStringLiteral("CreatePasswordScreen"));
  registerPlain<LanguageSelectionScreen>(factory, QStringLiteral("LanguageSelectionScreen"));
  registerPlain<RegistrationUserNameScreen>(factory, QStringLiteral("RegistrationUserNameScreen"));
  factory.registerScreen(QStringLiteral("AuthEmailScreen"), [](const QVariant&) {
    // Passes null rather than asking for an unregistered service; goToAuthEmail() makes the same
    // test and the two should stay alike.
    return new AuthEmailScreen(getIt.isRegistered<BaseApiService>() ? backend() : nullptr);
  });
  registerPlain<AuthPassword>(factory, QStringLiteral("AuthPassword"));
}

namespace authorization_flow {

QWidget* goToLogin(bool isRecovery) {
  auto* screen = new LoginScreen(isRecovery, tokens());
  appRouter.goTo(screen);
  return screen;
}

void startWithLogin(bool isRecovery) { appRouter.startWith(new LoginScreen(isRecovery, tokens())); }

void goToForgotPassword(bool isRecovery, std::optional<QString> email) {
  appRouter.goTo(new ForgotPasswordScreen(isRecovery, std::move(email)));
}

void startWithForgotPassword(bool isRecovery, std::optional<QString> email) {
  appRouter.startWith(new ForgotPasswordScreen(isRecovery, std::move(email)));
}

// Since the request screen is replaced, Back on the code step cannot simply return to it.
// ConfirmCodeScreen therefore opens a new request with the address filled in during a recovery,
// and otherwise goes back to what lay below.
void replaceWithConfirmCode(QString email, bool isRecovery) {
  appRouter.replaceRoute(new ConfirmCodeScreen(std::move(email), isRecovery, backend()));
}

void goToAuthCodeVerification(QString email) { appRouter.goTo(new AuthCodeVerification(std::move(email), backend())); }

void goToAuthEmail() {
  appRouter.goTo(new AuthEmailScreen(getIt.isRegistered<BaseApiService>() ? backend() : nullptr));
}

void goToCreatePassword() { appRouter.goTo(new CreatePasswordScreen()); }
// Acts on whatever route is on top, so a waiting indicator has to be closed first, as
// ConfirmCodeScreen::react() does.
void replaceWithCreatePassword() { appRouter.replaceRoute(new CreatePasswordScreen()); }
void goToLanguageSelection() { appRouter.goTo(new LanguageSelectionScreen()); }

}  // namespace authorization_flow
