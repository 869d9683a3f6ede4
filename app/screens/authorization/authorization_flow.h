#pragma once

// The ways into the account screens. The account screens, the start screen and the main
// screen open an account screen through these calls instead of including its header, so
// these screens do not include each other. Each call is a typed appRouter call on the
// screen's class, defined beside the area's registration (authorization_screens.cpp).
// UI thread only.

#include <QString>

#include <optional>

class QWidget;

namespace authorization_flow {

// Pushes the sign-in; `isRecovery` after a new password was set. Returns the screen,
// for a pop-up shown above it.
QWidget* goToLogin(bool isRecovery);
// Makes the sign-in the only route.
void startWithLogin(bool isRecovery);
// Pushes the request for a password reset code, the address filled in when given.
void goToForgotPassword(bool isRecovery, std::optional<QString> email = std::nullopt);
// Makes the request for a password reset code the only route.
void startWithForgotPassword(bool isRecovery, std::optional<QString> email = std::nullopt);
// Replaces the top route by the entry of the code sent to `email`.
void replaceWithConfirmCode(QString email, bool isRecovery);
// Pushes the check of the code a sign-up sent to `email`.
void goToAuthCodeVerification(QString email);
// Pushes the sign-up's e-mail step.
void goToAuthEmail();
// Pushes, or puts in place of the top route, the choice of a new password.
void goToCreatePassword();
void replaceWithCreatePassword();
// Pushes the choice of the app's language.
void goToLanguageSelection();

}  // namespace authorization_flow
