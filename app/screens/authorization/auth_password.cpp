/*
 * Takes the new password and starts the sign-up through AuthCubit. The callback of signUp only
 * logs a failure; what the user sees follows from the cubit's state, which _handleAuthState turns
 * into an error pop-up or the step to the code verification.
 */
#include "app/screens/authorization/auth_password.h"

#include <QLineEdit>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/common_pop_ups.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/utils/logic_utils.h"

AuthPassword::AuthPassword(QWidget* parent) : QWidget(parent) {
  const S& texts = authTexts(this);
  prompt_ = newPasswordPrompt(this, [this] { rebuild(); });
  footer_ = new AuthFooter(
      texts.global_next(), [this] { _onContinuePressed(); }, [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, new RegistrationLayout(prompt_, this), footer_);
  dropFocusOnTapOutside(this);
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) { _handleAuthState(*state); }});
  rebuild();
}

void AuthPassword::rebuild() { footer_->setNextEnabled(newPasswordReady(prompt_)); }

void AuthPassword::_onContinuePressed() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  // Must precede signUp, which takes no password and so depends on what the cubit already holds.
  auth->setPassword(prompt_->controller()->text().trimmed());
  auth->signUp([](AsyncResult result) {
    if (!result) logAuthFailure(QStringLiteral("The sign-up"), result.error());
  });
}

void AuthPassword::_handleAuthState(const AuthState& state) {
  if (state.status == AuthStatus::errorAuth) {
    // Closes whatever stands over this screen, such as a waiting indicator, before the pop-up
    // opens. Without the check, going back would close this screen itself.
    if (!isTopRoute(this)) appRouter.goBack();
    std::optional<int> status;
    // The status stays empty when no HTTP response came, which tells showAuthExceptionsPopUps that
    // there is no code to go by.
    if (state.dioException && state.dioException->response) status = state.dioException->statusCode();
    return showAuthExceptionsPopUps(this, status);
  }
  if (state.status == AuthStatus::successSedingVerificationCode) {
    if (!isTopRoute(this)) appRouter.goBack();
    authorization_flow::goToAuthCodeVerification(state.email.value_or(QString()));
  }
}
