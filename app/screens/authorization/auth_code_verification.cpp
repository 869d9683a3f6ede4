/*
 * Shows the code entry screen and runs its requests in order: next confirms the code through the
 * API, then signInNewAccount signs in through AuthCubit. The flags busy_, confirmed_ and
 * canResend_ decide what a press may do, and rebuild brings the link's colour and the Next button
 * in line with the current state. Results arrive by two routes: the API callback handles a failed
 * confirmation, while react turns the cubit's state changes into pop-ups.
 */
#include "app/screens/authorization/auth_code_verification.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/api/service/base_api_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_pin_code_input.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/l10n/translations.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"

using namespace std::chrono_literals;

AuthCodeVerification::AuthCodeVerification(QString email, std::shared_ptr<BaseApiService> api, QWidget* parent)
    : QWidget(parent), api_(std::move(api)), email_(std::move(email)) {
  const S& texts = authTexts(this);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 0, 16, 0);
  column->setSpacing(16);
  column->addStretch(1);
  auto* title = kitLabel(texts.auth_code_verification_title(), AppTypography::heading2(), Qt::white, content);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* address = kitLabel(email_, AppTypography::heading2(), AppColors::white60(), content);
  address->setObjectName(QStringLiteral("email"));
  address->setAlignment(Qt::AlignCenter);
  column->addWidget(address);
  code_ = new BciPinCodeInput([this](const QString&) { rebuild(); }, 6, content);
  column->addWidget(code_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  countdown_ = kitLabel(QString(), AppTypography::body(), Qt::white, content);
  countdown_->setObjectName(QStringLiteral("countdown"));
  resend_ = kitLabel(texts.registration_resend(), AppTypography::body(), QColor(255, 255, 255, 102), content);
  resend_->setObjectName(QStringLiteral("resend"));
  // A QLabel has no click signal for plain text, so eventFilter picks up the mouse release
  // instead.
  resend_->installEventFilter(this);
  row->addWidget(countdown_);
  row->addSpacing(8);
  row->addWidget(resend_);
  column->addLayout(row);
  column->addStretch(1);
  footer_ = new AuthFooter(
      texts.global_next(), [this] { next(); }, [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, new RegistrationLayout(content, this), footer_);
  dropFocusOnTapOutside(this);
  focusWhenShown(this, code_->controller());

  timer_ = new CodeCountdown(300, 100ms, this);
  timer_->onChanged = [this] { countdown_->setText(_formatTime(timer_->remainingMs())); };
  timer_->onFinished = [this] { _onCountdownFinished(); };
  // The countdown already started in its constructor, before onChanged was assigned, so the first
  // text has to be set by hand.
  countdown_->setText(_formatTime(timer_->remainingMs()));
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) { react(*state); }});
  rebuild();
}

// The integer divisions drop part seconds: 300000 ms gives "05:00", and 299900 ms gives 299 s and
// so "04:59".
QString AuthCodeVerification::_formatTime(std::int64_t remainingMs) {
  const std::int64_t seconds = remainingMs / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Consumes the release even when resend decides to do nothing; other events go on to QWidget.
bool AuthCodeVerification::eventFilter(QObject* watched, QEvent* event) {
  if (watched == resend_ && event->type() == QEvent::MouseButtonRelease) {
    resend();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Uses resend_, footer_ and code_, so it must not run before the constructor has made all three.
// The link is accent blue when it can be pressed and otherwise white at 102/255, or 40 %, opacity.
void AuthCodeVerification::rebuild() {
  QPalette palette = resend_->palette();
  palette.setColor(QPalette::WindowText, canResend_ ? QColor(AppColors::kAccentBlue) : QColor(255, 255, 255, 102));
  resend_->setPalette(palette);
  footer_->setNextEnabled(code_->controller()->text().size() == 6);
}

void AuthCodeVerification::_onCountdownFinished() {
  canResend_ = true;
  rebuild();
}

void AuthCodeVerification::resend() {
  if (!canResend_ || busy_) return;
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  // The connection is checked before the countdown restarts, so without a network the link stays
  // active and the user can press it again at once.
  if (!auth->isInternetConnectionAvailable()) return showWifiErrorPopUp();
  // Restarting also rearms onFinished, which sets canResend_ again after another full countdown.
  timer_->restart();
  auth->signUp([](AsyncResult result) {
    if (!result) logAuthFailure(QStringLiteral("The sign-up"), result.error());
  });
  canResend_ = false;
  rebuild();
}

void AuthCodeVerification::next() {
  // A second press while the confirmation or the sign-in runs sends nothing more.
  if (busy_) return;
  bool ok = false;
  // An empty or non-numeric text fails the conversion and nothing is sent. As a number, "012345"
  // becomes 12345.
  const std::int64_t code = code_->controller()->text().toLongLong(&ok, 10);
  if (!ok) return;
  if (confirmed_) return signInNewAccount();
  // The reply may come after the screen has been destroyed; the pointer is then null and the
  // callback stops before touching a member.
  QPointer<AuthCodeVerification> self(this);
  busy_ = true;
  api_->authEmailConfirm(api::EmailWithCodeRequest{.email = email_, .code = code},
                         [self](api::ApiResult<api::DefaultResponse> result) {
                           if (!self) return;
                           // Cleared ahead of the checks so that Next works again however the
                           // confirmation ended. signInNewAccount sets it once more for its own
                           // request.
                           self->busy_ = false;
                           if (!result) {
                             logAuthFailure(QStringLiteral("The address confirmation"), result.error().toString());
                             self->_handleIncorrectCodeInput();
                             return;
                           }
                           if (!result->success) return;
                           // The code is used up: a retry after a failed sign-in only signs in again.
                           self->confirmed_ = true;
                           self->signInNewAccount();
                         });
}

// Called by the confirmation's callback and, after a failed sign-in, straight from next. It
// returns before setting busy_ when there is no AuthCubit, so Next does not stay locked.
void AuthCodeVerification::signInNewAccount() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  if (auto tracking = maybeReadProvided<TrackingSettingsCubit>(this))
    tracking->getUserTrakingSettings(auth->profileData().email.value_or(QString()));
  QPointer<AuthCodeVerification> self(this);
  busy_ = true;
  auth->signIn(true, [self](AsyncResult signedIn) {
    // Only the flag depends on the screen; a failure is logged even when the screen is gone.
    if (self) self->busy_ = false;
    if (!signedIn) logAuthFailure(QStringLiteral("The new account's sign-in"), signedIn.error());
  });
}

// Empties the input before the pop-up opens, so the user comes back to a blank field rather than
// to the rejected code.
void AuthCodeVerification::_handleIncorrectCodeInput() {
  const S& texts = authTexts(this);
  code_->controller()->clear();
  showBciPopUp(this, texts.auth_code_verification_pop_up_invalid_code_title(),
               {.description = texts.auth_code_verification_pop_up_invalid_code_desc(), .type = PopUpType::warning});
}

// Receives the cubit's states, including those of sign-ups and sign-ins that this screen did not
// start. Statuses without a case are ignored.
void AuthCodeVerification::react(const AuthState& state) {
  const S& texts = authTexts(this);
  switch (state.status) {
    case AuthStatus::waitingSignInAuth:
    case AuthStatus::waitingForgotEmailCode: return showAuthWaiting(this);
    case AuthStatus::wifiErrorConnection: return showWifiErrorPopUp();
    case AuthStatus::internalServerError500: return showServerErrorPopUp(this);
    case AuthStatus::errorSignInAuth: {
      // The new account's sign-in was refused: shown here, where the user waits for it.
      if (!confirmed_) return;
      const api::OrderedJson* record = state.errorRecord();
      // The title is taken from "message" and the description from "error". A missing entry
      // becomes "Error", and both pass through translateLoginError.
      const QString message = authErrorEntry(record, "message").value_or(QStringLiteral("Error"));
      const QString description = authErrorEntry(record, "error").value_or(QStringLiteral("Error"));
      showBciPopUp(this, translateLoginError(texts, message), {.description = translateLoginError(texts, description)});
      return;
    }
    case AuthStatus::wrongCode: {
      // Opens over the app navigator's current context when there is one, and over this widget
      // otherwise. retryCode then gets the state's code, or 0 when the state has none.
      showBciPopUp(appNavigatorContext(this), texts.api_auth_incorrectCode(),
                   {.description = texts.api_auth_incorrectCodeDesc()});
      if (auto auth = maybeReadProvided<AuthCubit>(this)) auth->retryCode(state.code.value_or(0));
      return;
    }
    default: return;
  }
}
