/*
 * Runs the code step by joining three sources of change: the text field, the countdown and the
 * states of AuthCubit. Typing and the end of the countdown lead to rebuild(), which derives the
 * look of the link and the state of Next from the field and canResend_. next() and resend() only
 * start requests. Most outcomes come back as a state that react() turns into a route change or a
 * pop-up, while an accepted reset code is also reported to the callback in next().
 */
#include "app/screens/authorization/confirm_code_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/api/service/base_api_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"

using namespace std::chrono_literals;

// The order matters: rebuild() uses prompt_, resend_ and footer_, and each text change calls it,
// so nothing may alter the field's text before all three exist.
ConfirmCodeScreen::ConfirmCodeScreen(QString email, bool isRecovery, std::shared_ptr<BaseApiService> api,
                                     QWidget* parent)
    : QWidget(parent), api_(std::move(api)), email_(std::move(email)), isRecovery_(isRecovery) {
  const S& texts = authTexts(this);
  // The subtitle has to read the member email_, because the parameter was already moved from in
  // the initializer list.
  prompt_ = new PromptWidget({.title = texts.registration_enterCodeFromEmail(),
                              .subtitle = email_,
                              .first = {.label = QString(), .obscureText = true, .digitsOnly = true},
                              .onChanged = [this](const QString&) { rebuild(); }},
                             this);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(prompt_);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  countdown_ = kitLabel(QString(), AppTypography::body(), Qt::white, content);
  countdown_->setObjectName(QStringLiteral("countdown"));
  resend_ = kitLabel(texts.registration_resend(), AppTypography::body(), AppColors::white60(), content);
  resend_->setObjectName(QStringLiteral("resend"));
  // A label has no click signal, so eventFilter() turns the mouse release on it into resend().
  resend_->installEventFilter(this);
  row->addWidget(countdown_);
  row->addSpacing(8);
  row->addWidget(resend_);
  row->setContentsMargins(16, 0, 16, 0);
  column->addLayout(row);
  column->addStretch(1);
  footer_ = new AuthFooter(
      texts.global_next(), [this] { next(); },
      [this] {
        // The request is pushed above this screen, which stays in the stack below it.
        if (isRecovery_) {
          authorization_flow::goToForgotPassword(true, email_);
        } else {
          appRouter.goBack();
        }
      },
      this);
  layOutAuthScreen(this, new RegistrationLayout(content, this), footer_);
  dropFocusOnTapOutside(this);
  focusWhenShown(this, prompt_->controller());

  // 300 ticks of one second: 300 s is 5 full minutes and 0 seconds, so the label begins at
  // "05:00".
  timer_ = new CodeCountdown(300, 1s, this);
  timer_->onChanged = [this] { countdown_->setText(timer_->label()); };
  timer_->onFinished = [this] {
    canResend_ = true;
    rebuild();
  };
  // The label was created empty and onChanged was set only after the countdown was built, so the
  // first text has to be written here.
  countdown_->setText(timer_->label());
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) { react(*state); }});
  rebuild();
}

// The release on the link is consumed whether or not a resend is allowed yet; resend() itself
// decides that. Other events go on to QWidget.
bool ConfirmCodeScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == resend_ && event->type() == QEvent::MouseButtonRelease) {
    resend();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The link's colour is only a hint, as the real gate is the test in resend(). Next depends on
// length alone: "12345" has 5 characters and keeps it off, "123456" turns it on. Whether the text
// is a number is checked later, in next().
void ConfirmCodeScreen::rebuild() {
  QPalette palette = resend_->palette();
  palette.setColor(QPalette::WindowText, canResend_ ? QColor(AppColors::kAccentBlue) : AppColors::white60());
  resend_->setPalette(palette);
  footer_->setNextEnabled(prompt_->controller()->text().trimmed().size() == 6);
}

void ConfirmCodeScreen::resend() {
  if (!canResend_) return;
  // The new wait counts from the tap, not from the answer. A failed request is only logged, so the
  // link stays off until the countdown ends again.
  timer_->restart();
  auto auth = maybeReadProvided<AuthCubit>(this);
  // The address is taken from the cubit's state, which the request screen filled, and not from
  // email_.
  const QString email = auth ? auth->state()->forgotEmail.value_or(QString()) : QString();
  // Sent without waiting for the answer; the recovery asks for its own code again.
  auto api = api_;
  // The callback holds its own reference to the service and does not capture this, so the answer
  // may arrive after the screen is closed.
  const auto ignore = [api](api::ApiResult<api::DefaultResponse> result) {
    if (!result) logAuthFailure(QStringLiteral("Resend"), result.error().toString());
  };
  if (isRecovery_) {
    api->authRecover(api::EmailRequest{.email = email}, ignore);
  } else {
    api->forgot(api::ForgotRequest{.email = email}, ignore);
  }
  canResend_ = false;
  rebuild();
}

void ConfirmCodeScreen::next() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  bool ok = false;
  // The code travels as a number, so "012345" is passed on as 12345. Text that does not convert
  // leaves ok false and nothing is sent.
  const std::int64_t code = prompt_->controller()->text().trimmed().toLongLong(&ok, 10);
  if (!ok) return;
  if (isRecovery_) {
    // Only a failure is handled here; what the user sees of the recovery comes through react().
    auth->authRecoverConfirm(code, [](AsyncResult result) {
      if (!result) logAuthFailure(QStringLiteral("The recovery confirmation"), result.error());
    });
    return;
  }
  // The answer may come after the screen was destroyed; the QPointer is then null and no route is
  // opened. An error is logged, and a plain false does nothing here.
  QPointer<ConfirmCodeScreen> self(this);
  auth->setCode(code, [self](std::expected<bool, QString> accepted) {
    if (!accepted) return logAuthFailure(QStringLiteral("The code check"), accepted.error());
    if (*accepted && self) authorization_flow::goToCreatePassword();
  });
}

void ConfirmCodeScreen::react(const AuthState& state) {
  const S& texts = authTexts(this);
  switch (state.status) {
    case AuthStatus::waitingForgotEmailCode: return showAuthWaiting(this);
    case AuthStatus::successForgotEmail:
      // Takes away the indicator opened for waitingForgotEmailCode, so that this screen is on top
      // again. Without it the replacement below would hit the indicator and leave the code step in
      // the stack.
      appRouter.goBack();
      if (!isRecovery_) return authorization_flow::replaceWithCreatePassword();
      return showBciPopUp(this, texts.registration_restoreModalTitle(),
                          {.description = texts.registration_restoreModalDesc(),
                           .continueButtonText = texts.registration_restoreModalButton(),
                           .continueButtonColor = QColor(Qt::white),
                           .onContinueButtonPressed = [] { authorization_flow::startWithLogin(true); }});
    case AuthStatus::wrongCode: {
      showBciPopUp(appNavigatorContext(this), texts.api_auth_incorrectCode(),
                   {.description = texts.api_auth_incorrectCodeDesc()});
      auto auth = maybeReadProvided<AuthCubit>(this);
      // Hands back the code carried by the state, or 0 when it carries none.
      if (auth) auth->retryCode(state.code.value_or(0));
      return;
    }
    case AuthStatus::errorForgotEmailCode: {
      // Must run before the pop-up opens, since closing stops at the first top route that is not
      // an indicator. For the same reason the limit of 2 cannot remove this screen when fewer are
      // open.
      closeWaitingIndicators(this, 2);
      const api::OrderedJson* record = state.errorRecord();
      return showBciPopUp(this, authErrorEntry(record, "message").value_or(QStringLiteral("Error")),
                          {.description = authErrorEntry(record, "error").value_or(QStringLiteral("Error"))});
    }
    case AuthStatus::wifiErrorConnection: return showWifiErrorPopUp();
    case AuthStatus::internalServerError500: return showServerErrorPopUp(this);
    default: return;
  }
}
