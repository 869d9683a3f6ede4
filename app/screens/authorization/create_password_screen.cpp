/*
 * Takes the new password and hands it to AuthCubit, then waits for the outcome as a state. Each
 * change in the prompt reaches rebuild(), which lets newPasswordReady() decide about Next; react()
 * handles waiting, success and connection errors.
 */
#include "app/screens/authorization/create_password_screen.h"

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

CreatePasswordScreen::CreatePasswordScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = authTexts(this);
  // The callback needs footer_, which is created next, so the prompt's text must not change in
  // between.
  prompt_ = newPasswordPrompt(this, [this] { rebuild(); });
  footer_ = new AuthFooter(
      texts.global_next(), [this] { next(); }, [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, new RegistrationLayout(prompt_, this), footer_);
  dropFocusOnTapOutside(this);
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) { react(*state); }});
  rebuild();
}

void CreatePasswordScreen::rebuild() { footer_->setNextEnabled(newPasswordReady(prompt_)); }

void CreatePasswordScreen::next() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  // The password has to be stored first: setPasswordCode() receives only a callback and sends what
  // the cubit already holds.
  auth->setPassword(prompt_->controller()->text().trimmed());
  auth->setPasswordCode([](AsyncResult result) {
    if (!result) logAuthFailure(QStringLiteral("The new password"), result.error());
  });
}

void CreatePasswordScreen::react(const AuthState& state) {
  switch (state.status) {
    case AuthStatus::waitingForgotEmailCode: return showAuthWaiting(this);
    case AuthStatus::successSetPassword:
      // Clearing the stack down to the root before pushing the sign-in keeps the reset steps from
      // lying behind it, so Back there leads to the root.
      appRouter.goToRoot();
      authorization_flow::goToLogin(false);
      // This screen may be gone now: the pop-up opens on the application's navigator.
      return showBciPopUp(appNavigatorContext(nullptr), QStringLiteral("Password changed successfully"),
                          {.description = QStringLiteral("You have successfully changed your password")});
    case AuthStatus::wifiErrorConnection: return showWifiErrorPopUp();
    case AuthStatus::internalServerError500: return showServerErrorPopUp(this);
    default: return;
  }
}
