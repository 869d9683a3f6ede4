#include "app/screens/authorization/login_screen.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/api/service/token_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/base/bind.h"
#include "app/bloc/base/widget_scope.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/bci_text_input.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/l10n/translations.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/forgot_password_screen.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/logic_utils.h"
#include "app/utils/router.h"

namespace {

// Completion of a load that runs after the screen is gone: a failure is only logged.
AsyncDone logged(const char* name) {
  return [name](AsyncResult result) {
    if (!result) logAuthFailure(QString::fromLatin1(name), result.error());
  };
}

}  // namespace

LoginScreen::LoginScreen(bool isRecovery, QWidget* parent) : QWidget(parent), isRecovery_(isRecovery) {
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
  column->addWidget(prompt_);
  auto* forgotLabel = kitLabel(texts.registration_forgotPassword(), AppTypography::body(), Qt::white, content);
  // A one-line link: a wrapping label measures itself a quarter of a long text wide and
  // breaks the text inside the link's box.
  forgotLabel->setWordWrap(false);
  forgot_ = new BciScaleTap(forgotLabel, [] { appRouter.goTo(new ForgotPasswordScreen(false)); }, 0.97, content);
  forgot_->setObjectName(QStringLiteral("forgotPassword"));
  // Inset as the form's fields are, so that the link ends where they end.
  auto* forgotRow = new QHBoxLayout;
  forgotRow->setContentsMargins(qRound(units::w(16)), 0, qRound(units::w(16)), 0);
  forgotRow->addStretch(1);
  forgotRow->addWidget(forgot_);
  column->addLayout(forgotRow);
  column->addStretch(1);
  footer_ = new AuthFooter(texts.button_logIn(), [this] { login(); }, [this] { back(); }, this);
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
    appRouter.startWith(new StartScreen());
  } else {
    appRouter.goBack();
  }
}

void LoginScreen::react(const AuthState& state) {
  switch (state.status) {
    case AuthStatus::waitingSignInAuth:
      return showAuthWaiting(this);
    case AuthStatus::returnedError:
      return appRouter.goBack();
    case AuthStatus::successAuth:
      return completeSignIn();
    case AuthStatus::wifiErrorConnection:
      return showWifiErrorPopUp();
    case AuthStatus::internalServerError500:
      return showServerErrorPopUp(this);
    case AuthStatus::errorSignInAuth:
      return showSignInError(state);
    default:
      return;
  }
}

void LoginScreen::reactToCourses(const CourseState& state) {
  switch (state.kind) {
    case CourseState::Kind::exeptionCourses:
      return appRouter.goBack();
    case CourseState::Kind::internalServerErrorCourse:
      return showServerErrorPopUp(this);
    case CourseState::Kind::wifiErrorConnectionCourse:
      return showWifiErrorPopUp();
    default:
      return;
  }
}

void LoginScreen::completeSignIn() {
  auto auth = maybeReadProvided<AuthCubit>(this);
  auto course = maybeReadProvided<CourseCubit>(this);
  auto playlist = maybeReadProvided<PlaylistCubit>(this);
  auto statistics = maybeReadProvided<StatisticsCubit>(this);
  auto tracking = maybeReadProvided<TrackingSettingsCubit>(this);
  auto device = maybeReadProvided<DeviceScreenBloc>(this);
  if (course) {
    course->getCourses(logged("getCourses"));
    course->getQuitTrainings(logged("getQuitTrainings"));
  }
  if (playlist && auth)
    playlist->getPlaylists(auth->onboarding().languageCode.value_or(QStringLiteral("en")), logged("getPlaylists"));
  if (statistics) {
    const QDate today = QDate::currentDate();
    const QString from = today.addDays(-6).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
    const QString to = today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59");
    statistics->getAvgIapfStats(from, to, logged("getAvgIapfStats"));
    statistics->getAvgIafStatsFromAllTime(logged("getAvgIafStatsFromAllTime"));
    statistics->getLastIapfs(logged("getLastIapfs"));
  }
  if (auth) auth->getSessionStatistics(logged("getSessionStatistics"));
  if (tracking && auth)
    tracking->getUserTrakingSettings(auth->profileData().email.value_or(QString()), logged("getUserTrakingSettings"));
  if (device) device->getTodayFatigueStatisticsSlots(logged("getTodayFatigueStatisticsSlots"));
  appRouter.goBack();
  if (device && getIt.isRegistered<api::TokenService>()) {
    auto tokens = getIt.get<api::TokenService>();
    if (const auto access = tokens->getAccessToken()) {
      device->accessToken = *access;
      if (tokens->getRefreshToken()) device->setAccessToken(access);
      if (!device->isClientStarted()) device->initClientHandlersAndConnection(*access, logged("initClient"));
    }
  }
  appRouter.startWith(new MainScreen(0, false));
}

void LoginScreen::showSignInError(const AuthState& state) {
  const S& texts = authTexts(this);
  const api::OrderedJson* record = state.errorRecord();
  const QString message = authErrorEntry(record, "message").value_or(QStringLiteral("Error"));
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
                  .onContinueButtonPressed = [email] { appRouter.startWith(new ForgotPasswordScreen(true, email)); },
                  .onDismissButtonPressed = [] { appRouter.goBack(); }});
    return;
  }
  showBciPopUp(this, translateLoginError(texts, message), {.description = translateLoginError(texts, description)});
}
