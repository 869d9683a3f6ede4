/*
 * Builds the picture-and-buttons page and turns the sign-in state into what it shows and what
 * happens next. The first show binds the page to AuthCubit and queues the login check; from then
 * on render() chooses between progress ring and buttons, while react() starts the data load, the
 * client without a token or the way to the sign-in screen. The footer and the two notices are made
 * only when needed, and their places depend on what the layout already holds.
 */
#include "app/screens/start_screens/start_screen.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/api/service/api_module.h"
#include "app/api/service/token_service.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/start_screens/start_flow.h"
#include "app/screens/start_screens/user_data_load.h"
#include "app/theme/design_units.h"
#include "app/utils/console_filter.h"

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
  // A picture of 400 by 300 in a width of 200 asks for 200 * 300 / 400 = 150. An empty picture
  // asks for 0, which also keeps a zero width out of the division.
  int heightForWidth(int width) const override {
    const QSizeF size = picture_.deviceIndependentSize();
    return size.isEmpty() ? 0 : qRound(width * size.height() / size.width());
  }
  // Takes the design width scaled to the screen and derives the height from it, so the hint has
  // the proportions that heightForWidth() gives.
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
    // Must be set before the picture is drawn. When the layout gives the widget other proportions
    // than the picture's, cover scaling still fills it, and what reaches beyond is cut off here.
    painter.setClipPath(corners);
    painter.drawPixmap(fittedRect(picture_.deviceIndependentSize(), QRectF(rect()), ImageFit::cover), picture_,
                       QRectF(picture_.rect()));
  }

 private:
  QPixmap picture_;
};

}  // namespace

StartScreen::StartScreen(QWidget* parent) : StartScreen(start_flow::startScreenDependencies(), parent) {}

StartScreen::StartScreen(StartScreenDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // The order matters to showNoBackendHint(): picture 0, stretch 1, ring 2, stretch 3. The two
  // equal stretches centre the ring in the space left under the picture.
  layout_->addWidget(new StartPicture(this));
  layout_->addStretch(1);
  progress_ = new BciProgressIndicator(12, 4, this);
  layout_->addWidget(progress_, 0, Qt::AlignHCenter);
  layout_->addStretch(1);
  progress_->hide();
}

// A widget gets a show event each time it becomes visible again, so started_ keeps the binding and
// the login check to once per screen. The cubit is looked up here because a screen under
// construction may not yet sit in the scope that provides it.
void StartScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  _authCubit = readProvided<AuthCubit>(this);
  bind(this, _authCubit,
       {
           .build = [this](const AuthStatePtr& state) { render(state); },
           .listen = [this](const AuthStatePtr& state) { react(state); },
       });
  // After the first frame.
  QTimer::singleShot(0, this, [this] { start(); });
}

// The leading :: reaches the free function of user_data_load.h; without it this member would call
// itself without end.
QString StartScreen::supportedLanguage(const QString& localeName) { return ::supportedLanguage(localeName); }

// The language is set before the check is asked for, because the resulting state can lead to
// _loadUserData(), which passes it on. A missing backend address only adds the hint and the
// notice; the check runs all the same.
void StartScreen::start() {
  systemLanguage_ = supportedLanguage(QLocale::system().name());
  if (dependencies_.preferences && api::backendBaseUrl(*dependencies_.preferences).isEmpty()) {
    showNoBackendHint();
    app::notice(QStringLiteral("No backend address is set: set BACKEND_BASE_URL to an https:// address in %1")
                    .arg(api::shownPreferencesFile(dependencies_.preferences->fileName(), QDir::homePath())));
  }
  _authCubit->checkLoginStatus();
}

// Below the picture, in the user's language: where the server's address is set, with the
// preferences file's own place on a line of its own.
void StartScreen::showNoBackendHint() {
  if (noBackendHint_) return;
  const QString file = api::shownPreferencesFile(dependencies_.preferences->fileName(), QDir::homePath());
  // Both parts are escaped because the label reads rich text: a folder called R&D shows as
  // written, and the line break is the only markup.
  const QString text = S::of(this).start_noBackend().toHtmlEscaped() + QStringLiteral("<br>") + file.toHtmlEscaped();
  noBackendHint_ = new QLabel(text, this);
  noBackendHint_->setTextFormat(Qt::RichText);
  noBackendHint_->setObjectName(QStringLiteral("startNoBackend"));
  noBackendHint_->setWordWrap(true);
  noBackendHint_->setAlignment(Qt::AlignCenter);
  noBackendHint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noBackendHint_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.7); font-size: %1px; background: "
                                               "transparent; padding: %2px %3px 0px %3px;")
                                    .arg(qRound(units::sp(14)))
                                    .arg(qRound(units::h(16)))
                                    .arg(qRound(units::w(24))));
  // Index 1 is straight after the picture and before the first stretch.
  layout_->insertWidget(1, noBackendHint_);
}

// isVisibleTo() tells whether the ring would show if the screen did, so the answer also holds
// before the screen itself is visible.
bool StartScreen::showsProgress() const { return progress_->isVisibleTo(this); }

// checkLoginStatusSuccess still counts as checking, because react() starts the data load on it. If
// that load fails, its callback brings the buttons back.
void StartScreen::render(const AuthStatePtr& state) {
  const bool checking =
      state->status == AuthStatus::checkLoginStatusInitial || state->status == AuthStatus::checkLoginStatusSuccess;
  showButtons(!checking);
}

// Ring and buttons exclude each other. The footer is made on the first call that wants buttons and
// afterwards only shown or hidden, so its texts are in the language current at that first call.
void StartScreen::showButtons(bool buttons) {
  progress_->setVisible(!buttons);
  if (buttons && !footer_) {
    const S& texts = S::of(this);
    footer_ = new BciFooterButton({.onPressed = [] { authorization_flow::goToLanguageSelection(); },
                                   .text = texts.button_register(),
                                   .onCancelPressed = [] { authorization_flow::goToLogin(false); },
                                   .cancelText = texts.button_logIn(),
                                   .isLight = true,
                                   .isColumn = true},
                                  this);
    footer_->setObjectName(QStringLiteral("startButtons"));
    // Has to come before the notice, which is placed by the footer's index: for a widget not in
    // the layout that index is -1, and the notice would land at the end, under the buttons.
    layout_->addWidget(footer_);
    // Why the stored sign-in is gone at every start, said once a run.
    if (dependencies_.tokens && dependencies_.tokens->takeNoKeyringNotice()) showNoKeyringNotice();
  }
  if (footer_) footer_->setVisible(buttons);
}

void StartScreen::showNoKeyringNotice() {
  noKeyringNotice_ = new QLabel(S::of(this).start_noKeyring(), this);
  noKeyringNotice_->setTextFormat(Qt::PlainText);
  noKeyringNotice_->setObjectName(QStringLiteral("startNoKeyring"));
  noKeyringNotice_->setWordWrap(true);
  noKeyringNotice_->setAlignment(Qt::AlignCenter);
  // The places are filled in the order of the arg() calls: %1 the font size, %2 the 24 at the
  // sides, %3 the 8 above and below.
  noKeyringNotice_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.7); font-size: %1px; background: "
                                                 "transparent; padding: %3px %2px %3px %2px;")
                                      .arg(qRound(units::sp(14)))
                                      .arg(qRound(units::w(24)))
                                      .arg(qRound(units::h(8))));
  // Taking the footer's own index pushes the footer one place down, so the notice sits straight
  // above the buttons.
  layout_->insertWidget(layout_->indexOf(footer_), noKeyringNotice_);
}

void StartScreen::react(const AuthStatePtr& state) {
  switch (state->status) {
    case AuthStatus::checkLoginStatusSuccess: return _loadUserData(true, false);
    // A sign-in's load is the sign-in screen's (it may be the only route then).
    case AuthStatus::successSignUp: return _loadUserData(false, true);
    // With empty tokens the page stays and render() shows the buttons; a refused token also goes
    // on to _handleTokenError(), which leaves for the sign-in screen.
    case AuthStatus::checkLoginStatusEmptyTokens: return startLibraryWithoutUser();
    case AuthStatus::checkLoginTokenError: startLibraryWithoutUser(); return _handleTokenError();
    default: return;
  }
}

void StartScreen::startLibraryWithoutUser() {
  // The library finishes the sessions a kill ended as soon as its client starts, so that
  // waits for no sign-in; their uploads wait for the signed-in user's token.
  auto device = maybeReadProvided<DeviceScreenBloc>(this);
  // The device holder may be absent, and a client that already runs is not started again. The
  // empty string means no token.
  if (device && !device->isClientStarted()) device->initClientHandlersAndConnection(QString());
}

void StartScreen::_handleTokenError() {
  if (dependencies_.tokens) dependencies_.tokens->logout();
  authorization_flow::goToLogin(false);
}

// The load goes on after this call returns and may end when the screen is already deleted, hence
// the guarded pointer. The callback ignores step and error because the load logs a failed step
// itself.
void StartScreen::_loadUserData(bool fromStoredLogin, bool afterSignUp) {
  QPointer<StartScreen> self(this);
  UserDataLoadEnd end{.failed = [self](const QString&, const QString&) {
    if (self) self->showButtons(true);
  }};
  if (fromStoredLogin) return loadUserDataAtStartUp(this, dependencies_.tokens, systemLanguage_, std::move(end));
  loadUserDataAfterSignIn(this, dependencies_.tokens, afterSignUp, systemLanguage_, std::move(end));
}

void registerStartScreens(ScreenFactory& factory) {
  // The dependencies are read at each opening, not at registration, so services registered in
  // between are found. The route's argument is ignored.
  factory.registerScreen(QStringLiteral("StartScreen"),
                         [](const QVariant&) { return new StartScreen(start_flow::startScreenDependencies()); });
}

namespace start_flow {

// A service that is not registered becomes null, and the users of the struct test for that:
// without preferences there is no address hint, without tokens the data load fails at its token
// step.
StartScreenDependencies startScreenDependencies() {
  return {.preferences = getIt.isRegistered<QSettings>() ? getIt.get<QSettings>() : nullptr,
          .tokens = getIt.isRegistered<api::TokenService>() ? getIt.get<api::TokenService>() : nullptr};
}

void startWithStart() { appRouter.startWith(new StartScreen(startScreenDependencies())); }

}  // namespace start_flow
