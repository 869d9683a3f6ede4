#include "app/screens/authorization/login_screen.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/bci_text_input.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/fitted_text.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/l10n/translations.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/start_screens/start_flow.h"
#include "app/screens/start_screens/user_data_load.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/logic_utils.h"

namespace {

// Completion of a request whose failure the holder's states report: it is only logged.
AsyncDone logged(const char* name) {
  return [name](AsyncResult result) {
    if (!result) logAuthFailure(QString::fromLatin1(name), result.error());
  };
}

}  // namespace

LoginScreen::LoginScreen(bool isRecovery, std::shared_ptr<api::TokenService> tokens, QWidget* parent)
    : QWidget(parent), isRecovery_(isRecovery), tokens_(std::move(tokens)) {
  const S& texts = authTexts(this);
  prompt_ = new PromptWidget(
      {.title = texts.registration_inputAccountInformation(),
       .first = {.label = QStringLiteral("E-mail"),
                 .validator = [this](const QString& text) -> std::optional<QString> {
                   if (app::validateEmail(text)) return std::nullopt;
                   return authTexts(this).registration_enterValidEmailError();
                 }},
       .second = PromptField{.label = texts.registration_password(),
                             .validator = [](const QString& text) { return app::validatePassword(text); },
                             .obscureText = true},
       .onChanged = [this](const QString&) { rebuild(); }},
      this);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  // The form and its link in the middle of the layout's upper part, as the other account
  // forms stand.
  column->addStretch(1);
  column->addWidget(prompt_);
  auto* forgotLabel = kitLabel(texts.registration_forgotPassword(), AppTypography::body(), Qt::white, content);
  // A one-line link: a wrapping label measures itself a quarter of a long text wide and
  // breaks the text inside the link's box.
  forgotLabel->setWordWrap(false);
  forgot_ = new BciScaleTap(
      forgotLabel, [] { authorization_flow::goToForgotPassword(false); }, 0.97, content);
  forgot_->setObjectName(QStringLiteral("forgotPassword"));
  // Inset as the form's fields are, so that the link ends where they end.
  auto* forgotRow = new QHBoxLayout;
  forgotRow->setContentsMargins(qRound(units::w(16)), 0, qRound(units::w(16)), 0);
  forgotRow->addStretch(1);
  forgotRow->addWidget(forgot_);
  column->addLayout(forgotRow);
  column->addStretch(1);
  footer_ = new AuthFooter(
      texts.button_logIn(), [this] { login(); }, [this] { back(); }, this);
  layOutAuthScreen(this, new RegistrationLayout(content, this), footer_);
  dropFocusOnTapOutside(this);
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) { react(*state); }});
  bind<CourseCubit>(this, {.listen = [this](const CourseState& state) { reactToCourses(state); }});
  rebuild();
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (auto device = maybeReadProvided<DeviceScreenBloc>(this)) device->resetClientStarted();
}

void LoginScreen::rebuild() {
  // The form validates from the moment the password field holds text.
  const bool hasPassword = !prompt_->secondController()->text().isEmpty();
  footer_->setNextEnabled(hasPassword && prompt_->validate());
}

void LoginScreen::login() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  if (!auth) return;
  auth->setEmail(prompt_->controller()->text().trimmed().toLower());
  auth->setPassword(prompt_->secondController()->text().trimmed());
  auth->signIn(false, logged("signIn"));
}

void LoginScreen::back() {
  if (isRecovery_) {
    start_flow::startWithStart();
  } else {
    appRouter.goBack();
  }
}

void LoginScreen::react(const AuthState& state) {
  switch (state.status) {
    case AuthStatus::waitingSignInAuth: return showAuthWaiting(this);
    case AuthStatus::returnedError: return appRouter.goBack();
    case AuthStatus::successAuth: return completeSignIn();
    case AuthStatus::wifiErrorConnection: return showErrorPopUp([] { showWifiErrorPopUp(); });
    case AuthStatus::internalServerError500: return showErrorPopUp([this] { showServerErrorPopUp(this); });
    case AuthStatus::errorSignInAuth: return showSignInError(state);
    default: return;
  }
}

void LoginScreen::reactToCourses(const CourseState& state) {
  switch (state.kind) {
    case CourseState::Kind::exeptionCourses: return closeWaitingIndicators(this, 1);
    case CourseState::Kind::internalServerErrorCourse: return showErrorPopUp([this] { showServerErrorPopUp(this); });
    case CourseState::Kind::wifiErrorConnectionCourse: return showErrorPopUp([] { showWifiErrorPopUp(); });
    default: return;
  }
}

void LoginScreen::completeSignIn() {
  // The waiting indicator stays while the user's data load; the load ends on the main
  // screen, which replaces every route.
  QPointer<LoginScreen> self(this);
  loadUserDataAfterSignIn(this, tokens_, false, supportedLanguage(QLocale::system().name()),
                          {.failed = [self](const QString&, const QString&) {
                            if (self) closeWaitingIndicators(self, 1);
                          }});
}

void LoginScreen::showErrorPopUp(const std::function<void()>& show) {
  // An error while the user's data load comes above the screen, not above its waiting
  // indicator, which would stay behind once the pop-up closed.
  closeWaitingIndicators(this, 1);
  show();
}

void LoginScreen::showSignInError(const AuthState& state) {
  const S& texts = authTexts(this);
  const api::OrderedJson* record = state.errorRecord();
  const QString message = authErrorEntry(record, "message").value_or(QStringLiteral("Error"));
  // A reason the app itself gives (a refused backend address) is said as it stands; the
  // preferences file it may name on its last line stays whole on one line.
  if (const auto reason = authErrorEntry(record, "reason")) {
    const QString named = reason->contains(QLatin1Char('\n')) ? reason->section(QLatin1Char('\n'), -1) : QString();
    showBciPopUp(this, message, {.description = keptOnOneLine(*reason, named)});
    return;
  }
  const QString description = authErrorEntry(record, "statusCode") == QStringLiteral("423")
                                  ? texts.api_auth_restoreAccountDesc()
                                  : texts.api_auth_accountNotExistDesc();
  if (message == QStringLiteral("Profile was deleted")) {
    const QString email = prompt_->controller()->text();
    showBciPopUp(this, texts.registration_deletedAccountTitle(),
                 {.description = texts.registration_deletedAccountDesc(),
                  .continueButtonText = texts.registration_deletedAccountPositive(),
                  .continueButtonColor = QColor(AppColors::kAccentBlue),
                  .dismissButtonText = texts.button_cancel(),
                  .onContinueButtonPressed = [email] { authorization_flow::startWithForgotPassword(true, email); },
                  .onDismissButtonPressed = [] { appRouter.goBack(); }});
    return;
  }
  showBciPopUp(this, translateLoginError(texts, message), {.description = translateLoginError(texts, description)});
}
