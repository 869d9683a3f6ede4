#include "app/screens/start_screens/start_screen.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

#include "app/api/service/api_module.h"
#include "app/api/service/token_service.h"
#include "app/bloc/base/bind.h"
#include "app/bloc/base/widget_scope.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/statistics/statistics_cubit.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/constants/images.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/screens/authorization/language_selection_screen.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/main/main_screen.h"
#include "app/theme/design_units.h"
#include "app/utils/async_steps.h"
#include "app/utils/debug_trace.h"
#include "app/utils/router.h"
#include "app/utils/router_navigator.h"
#include "app/utils/screen_factory.h"

namespace {

// The start picture: the full width, as high as the picture's proportions ask, drawn
// inside rounded corners over the black page.
class StartPicture : public QWidget {
 public:
  explicit StartPicture(QWidget* parent) : QWidget(parent), picture_(Assets::image::startScreen.provider()) {
    setObjectName(QStringLiteral("startPicture"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QSizeF size = picture_.deviceIndependentSize();
    return size.isEmpty() ? 0 : qRound(width * size.height() / size.width());
  }
  QSize sizeHint() const override {
    const int width = qRound(units::w(DesignUnits::kDesignWidth));
    return {width, heightForWidth(width)};
  }
  static double cornerRadius() { return units::r(40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.setClipPath(corners);
    painter.drawPixmap(fittedRect(picture_.deviceIndependentSize(), QRectF(rect()), ImageFit::cover), picture_,
                       QRectF(picture_.rect()));
  }

 private:
  QPixmap picture_;
};

}  // namespace

StartScreen::StartScreen(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(new StartPicture(this));
  layout_->addStretch(1);
  progress_ = new BciProgressIndicator(12, 4, this);
  layout_->addWidget(progress_, 0, Qt::AlignHCenter);
  layout_->addStretch(1);
  progress_->hide();
}

void StartScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  _authCubit = readProvided<AuthCubit>(this);
  bind(this, _authCubit, {
      .build = [this](const AuthStatePtr& state) { render(state); },
      .listen = [this](const AuthStatePtr& state) { react(state); },
  });
  // After the first frame.
  QTimer::singleShot(0, this, [this] { start(); });
}

QString StartScreen::supportedLanguage(const QString& localeName) {
  const auto locale = intl::Locale::fromTag(localeName);
  return AppLocalizationDelegate::_isSupported(locale) ? QLocale(localeName).name().section(QLatin1Char('_'), 0, 0)
                                                       : QStringLiteral("en");
}

void StartScreen::start() {
  systemLanguage_ = supportedLanguage(QLocale::system().name());
  if (getIt.isRegistered<QSettings>() && api::backendBaseUrl(*getIt.get<QSettings>()).isEmpty())
    qInfo("No backend address is set (preference BACKEND_BASE_URL): ./run.sh --demo runs a demonstration with its own backend");
  _authCubit->checkLoginStatus();
}

bool StartScreen::showsProgress() const { return progress_->isVisibleTo(this); }

void StartScreen::render(const AuthStatePtr& state) {
  const bool checking = state->status == AuthStatus::checkLoginStatusInitial ||
                        state->status == AuthStatus::checkLoginStatusSuccess;
  showButtons(!checking);
}

void StartScreen::showButtons(bool buttons) {
  progress_->setVisible(!buttons);
  if (buttons && !footer_) {
    const S& texts = S::of(this);
    footer_ = new BciFooterButton(
        {.onPressed = [] { appRouter.goTo(new LanguageSelectionScreen()); },
         .text = texts.button_register(),
         .onCancelPressed = [] { appRouter.goTo(new LoginScreen(false)); },
         .cancelText = texts.button_logIn(),
         .isLight = true,
         .isColumn = true},
        this);
    footer_->setObjectName(QStringLiteral("startButtons"));
    layout_->addWidget(footer_);
  }
  if (footer_) footer_->setVisible(buttons);
}

void StartScreen::react(const AuthStatePtr& state) {
  switch (state->status) {
    case AuthStatus::checkLoginStatusSuccess:
      return _loadUserData(true, false);
    case AuthStatus::successAuth:
      return _loadUserData(false, false);
    case AuthStatus::successSignUp:
      return _loadUserData(false, true);
    case AuthStatus::checkLoginTokenError:
      return _handleTokenError();
    default:
      return;
  }
}

void StartScreen::_handleTokenError() {
  getIt.get<api::TokenService>()->logout();
  appRouter.goTo(new LoginScreen(false));
}

namespace {

// True while `screen`'s route is on its navigator's stack, on top or beneath others. A
// screen outside any navigator counts as on it; a deleted one does not.
bool onRouteStack(const QWidget* screen) {
  if (!screen) return false;
  const Navigator* navigator = Navigator::of(screen);
  if (!navigator) return true;
  const std::uint64_t id = navigator->routeIdOf(screen);
  return std::ranges::any_of(navigator->stack().routes(), [id](const Route& route) { return route.id == id; });
}

// What one run of the loading keeps: the holders read at its start.
struct Loading {
  std::shared_ptr<AuthCubit> auth;
  std::shared_ptr<CourseCubit> course;
  std::shared_ptr<PlaylistCubit> playlist;
  std::shared_ptr<StatisticsCubit> statistics;
  std::shared_ptr<DeviceScreenBloc> device;
  std::shared_ptr<TrackingSettingsCubit> tracking;
  ProfileData profile;
  QString languageCode;
  std::optional<QString> accessToken;
  std::optional<QString> refreshToken;
  QString email() const { return profile.email.value_or(QString()); }
};

}  // namespace

void StartScreen::_loadUserData(bool fromStoredLogin, bool afterSignUp) {
  auto run = std::make_shared<Loading>();
  run->auth = _authCubit;
  run->course = readProvided<CourseCubit>(this);
  run->playlist = readProvided<PlaylistCubit>(this);
  run->statistics = readProvided<StatisticsCubit>(this);
  run->device = readProvided<DeviceScreenBloc>(this);
  run->tracking = readProvided<TrackingSettingsCubit>(this);
  const QDate today = QDate::currentDate();
  const QString from = today.addDays(-6).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
  const QString to = today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T23:59:59");
  const QString systemLanguage = systemLanguage_.isEmpty() ? QStringLiteral("en") : systemLanguage_;

  std::vector<AsyncStep> steps{
      {"profileView",
       [run](AsyncDone done) {
         run->auth->profileView([run, done](std::expected<ProfileData, QString> profile) {
           if (!profile) return done(std::unexpected(profile.error()));
           run->profile = *profile;
           done({});
         });
       }},
      {"getCourses", [run](AsyncDone done) { run->course->getCourses(done); }},
      {"getLastIapfs", [run](AsyncDone done) { run->statistics->getLastIapfs(done); }},
      {"initPlayerMediaSources", [run](AsyncDone done) { run->device->initPlayerMediaSources(done); }},
      {"getAvgIapfStats", [run, from, to](AsyncDone done) { run->statistics->getAvgIapfStats(from, to, done); }},
      {"getAvgIafStatsFromAllTime", [run](AsyncDone done) { run->statistics->getAvgIafStatsFromAllTime(done); }},
      {"getSessionStatistics", [run](AsyncDone done) { run->auth->getSessionStatistics(done); }},
      {"getUserTrakingSettings", [run](AsyncDone done) { run->tracking->getUserTrakingSettings(run->email(), done); }},
      {"getTodayFatigueStatisticsSlots", [run](AsyncDone done) { run->device->getTodayFatigueStatisticsSlots(done); }},
      {"setTrackingSettings",
       [run, systemLanguage](AsyncDone done) {
         const TrackingSettingsState& settings = run->tracking->state();
         run->device->setTrackingSettings(settings.bufferCapacity, settings.acFatigueComparatorY);
         const auto& setting = run->profile.setting;
         run->languageCode = setting && setting->onboarding && setting->onboarding->languageCode
                                 ? *setting->onboarding->languageCode
                                 : systemLanguage;
         S::load(intl::Locale::fromTag(run->languageCode));
         auto tokens = getIt.get<api::TokenService>();
         run->accessToken = tokens->getAccessToken();
         run->refreshToken = tokens->getRefreshToken();
         done({});
       }},
      {"getQuitTrainings", [run](AsyncDone done) { run->course->getQuitTrainings(done); }},
      {"getPlaylists", [run](AsyncDone done) { run->playlist->getPlaylists(run->languageCode, done); }},
      {"getUserTrakingSettings", [run](AsyncDone done) { run->tracking->getUserTrakingSettings(run->email(), done); }},
  };
  QPointer<StartScreen> self(this);
  runSteps(std::move(steps),
           {.finished =
                [run, self, fromStoredLogin, afterSignUp] {
                  // The user moved on while the data loaded: the sign-in screen has opened
                  // the main screen and handed the token over itself, or a log-out has
                  // started over. Their routes and the device session stay as they are.
                  if (!onRouteStack(self)) {
                    app::debugTrace(QStringLiteral("The user's data loaded after the start screen was left"));
                    return;
                  }
                  if (!run->accessToken || !run->refreshToken) return;
                  run->device->accessToken = *run->accessToken;
                  run->device->setAccessToken(run->accessToken);
                  // After a stored login the main screen starts the client.
                  if (!run->device->isClientStarted() && !fromStoredLogin)
                    run->device->initClientHandlersAndConnection(*run->accessToken);
                  appRouter.startWith(new MainScreen(0, afterSignUp));
                },
            .failed =
                [self](const QString& step, const QString& error) {
                  qWarning("Loading the user's data stopped at %s: %s", qUtf8Printable(step), qUtf8Printable(error));
                  if (self) self->showButtons(true);
                }});
}

void registerStartScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("StartScreen"), [](const QVariant&) { return new StartScreen(); });
}
