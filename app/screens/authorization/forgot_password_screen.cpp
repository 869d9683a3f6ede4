/*
 * Asks for the address of a password reset or an account recovery and requests a code for it
 * through AuthCubit. isRecovery_ selects the request, the target of Back and the mode passed on to
 * the code step. next() only starts the request; react() opens the code step or shows the error.
 */
#include "app/screens/authorization/forgot_password_screen.h"

#include <QLineEdit>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/common_pop_ups.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/utils/logic_utils.h"

ForgotPasswordScreen::ForgotPasswordScreen(bool isRecovery, std::optional<QString> email, QWidget* parent)
    : QWidget(parent), isRecovery_(isRecovery) {
  const S& texts = authTexts(this);
  prompt_ = new PromptWidget({.title = texts.registration_inputAccountInformation(),
                              .first = {.label = QStringLiteral("E-mail"),
                                        .validator = [this](const QString& text) -> std::optional<QString> {
                                          // An empty field counts as valid so that it shows no
                                          // error before anything is typed. That is why the rule
                                          // for Next tests for empty text separately.
                                          if (text.isEmpty() || app::validateEmail(text)) return std::nullopt;
                                          return authTexts(this).registration_enterValidEmailError();
                                        }},
                              .onChanged = [this](const QString&) { rebuild(); }},
                             this);
  footer_ = new AuthFooter(
      texts.global_next(), [this] { next(); },
      [this] {
        // Pushing the sign-in needs no route below, which matters when startWithForgotPassword()
        // made this screen the only one.
        if (isRecovery_) {
          authorization_flow::goToLogin(true);
        } else {
          appRouter.goBack();
        }
      },
      this);
  layOutAuthScreen(this, new RegistrationLayout(prompt_, this), footer_);
  // Comes after the footer is built, because a text change can call rebuild(), which uses footer_.
  if (email) prompt_->controller()->setText(*email);
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) { react(*state); }});
  // Sets Next for the case where no address was given and no change has called rebuild().
  footer_->setNextEnabled(!prompt_->controller()->text().isEmpty() && prompt_->validate());
}

// Matches the whole text exactly, so "User not found" is localized while a text with other wording
// or case is returned as it came.
QString ForgotPasswordScreen::_translate(const QWidget* context, const QString& text) {
  const S& texts = authTexts(context);
  if (text == QStringLiteral("Incorrect password")) return texts.api_auth_incorrectPassword();
  if (text == QStringLiteral("User not found")) return texts.api_auth_userNotFound();
  if (text == QStringLiteral("Error")) return texts.api_auth_error();
  if (text == QStringLiteral("email is not valid")) return texts.api_auth_invalidEmail();
  return text;
}

void ForgotPasswordScreen::rebuild() {
  footer_->setNextEnabled(!prompt_->controller()->text().isEmpty() && prompt_->validate());
}

void ForgotPasswordScreen::next() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  // Must precede the request, as authRecover() and forgot() are given no address.
  // ConfirmCodeScreen::resend() later reads the same entry, forgotEmail, from the cubit's state.
  auth->setForgotEmail(prompt_->controller()->text().trimmed());
  const auto logged = [](AsyncResult result) {
    if (!result) logAuthFailure(QStringLiteral("The code request"), result.error());
  };
  if (isRecovery_) {
    auth->authRecover(logged);
  } else {
    auth->forgot(logged);
  }
}

void ForgotPasswordScreen::react(const AuthState& state) {
  switch (state.status) {
    case AuthStatus::waitingForgotEmail:
      // The indicator opens and closes at once: the screen stays usable while it waits.
      showAuthWaiting(this);
      // With the indicator gone, this screen is the top route again, which successForgotEmail
      // relies on when it replaces the top route.
      return appRouter.goBack();
    case AuthStatus::successForgotEmail:
      return authorization_flow::replaceWithConfirmCode(prompt_->controller()->text().trimmed(), isRecovery_);
    case AuthStatus::errorForgotEmail: {
      // Without a message in the record, the fallback "Error" is itself one of the texts
      // _translate() knows, so the user still gets a localized description.
      const QString message = authErrorEntry(state.errorRecord(), "message").value_or(QStringLiteral("Error"));
      return showBciPopUp(this, _translate(this, QStringLiteral("Error")), {.description = _translate(this, message)});
    }
    case AuthStatus::wifiErrorConnection: return showWifiErrorPopUp();
    case AuthStatus::internalServerError500: return showServerErrorPopUp(this);
    default: return;
  }
}
