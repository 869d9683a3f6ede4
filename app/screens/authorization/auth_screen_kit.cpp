/*
 * Holds what the sign-up screens share: the footer, the password prompt, focus and layout helpers,
 * route checks, logging and the countdown. The footer and the focus helpers work as event filters
 * on the screen and are its QObject children, so they end with it. CodeCountdown relies on the app
 * scheduler and works out the time left from the start time instead of counting ticks, so late
 * ticks do not add up to an error.
 */
#include "app/screens/authorization/auth_screen_kit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/utils/debug_trace.h"
#include "app/utils/logic_utils.h"
#include "app/utils/scheduler.h"
#include "my_logger/utils/secret_mask.h"

AuthFooter::AuthFooter(QString nextText, std::function<void()> onNext, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), nextText_(std::move(nextText)), onNext_(std::move(onNext)), onBack_(std::move(onBack)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  rebuild();
  // A text field leaves Enter to its parents: it reaches the screen.
  if (parent) parent->installEventFilter(this);
}

// Enter is consumed even when Next is disabled or the screen is covered, so it does not reach the
// screen's own key handling.
bool AuthFooter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Not while a pop-up or another screen stands over this one.
      if (enabled_ && onNext_ && isTopRoute(parentWidget())) onNext_();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AuthFooter::setNextEnabled(bool enabled) {
  // Screens call this on every edit; without the early return each keystroke would replace the
  // button.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  rebuild();
}

// Swaps the whole button, since its enabled state is passed at construction. The old one is hidden
// at once so that two never show together, and deleted later because the call may come from one of
// its own handlers.
void AuthFooter::rebuild() {
  if (footer_) {
    footer_->hide();
    footer_->deleteLater();
  }
  const S& texts = authTexts(this);
  footer_ = new BciFooterButton({.onPressed = onNext_,
                                 .text = nextText_,
                                 .onCancelPressed = onBack_,
                                 .cancelText = texts.global_back(),
                                 .isEnabled = enabled_,
                                 .isLight = true},
                                this);
  footer_->setObjectName(QStringLiteral("authFooter"));
  layout_->addWidget(footer_);
}

namespace {

// Gives `field` the keyboard focus whenever the watched screen is shown.
class FocusOnShow final : public QObject {
 public:
  FocusOnShow(QWidget* screen, QWidget* field) : QObject(screen), field_(field) { screen->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && field_) field_->setFocus(Qt::OtherFocusReason);
    return QObject::eventFilter(watched, event);
  }

 private:
  // Becomes null if the field is destroyed before the screen; a later show event then does
  // nothing.
  QPointer<QWidget> field_;
};

}  // namespace

// The screen is the object's parent and deletes it, so the pointer need not be kept.
void focusWhenShown(QWidget* screen, QWidget* field) { new FocusOnShow(screen, field); }

const S& authTexts(const QObject* widget) { return S::ofOrCurrent(widget); }

PromptWidget* newPasswordPrompt(QWidget* screen, std::function<void()> onChanged) {
  const S& texts = authTexts(screen);
  // The second validator needs the prompt that is still being built, so it captures this shared
  // holder, which is filled when the constructor returns.
  auto prompt = std::make_shared<PromptWidget*>(nullptr);
  *prompt = new PromptWidget(
      {.title = texts.registration_createPassword(),
       .first = {.label = texts.registration_password(),
                 .validator = [](const QString& text) { return app::validatePassword(text); },
                 .obscureText = true},
       .second = PromptField{.label = texts.registration_passwordConfirmation(),
                             .validator = [screen, prompt](const QString& text) -> std::optional<QString> {
                               // An empty confirmation counts as valid, so no error shows before
                               // the user has typed there. It is also answered before the holder
                               // is dereferenced.
                               if (text.isEmpty() || text == (*prompt)->controller()->text()) return std::nullopt;
                               return authTexts(screen).registration_passwordsDontMatchError();
                             },
                             .obscureText = true},
       .onChanged = [onChanged = std::move(onChanged)](const QString&) { onChanged(); }},
      screen);
  return *prompt;
}

bool newPasswordReady(PromptWidget* prompt) {
  const QString password = prompt->controller()->text();
  if (password.isEmpty()) return false;
  const bool valid = prompt->validate();
  // The comparison is needed besides validate, because an empty confirmation passes its validator:
  // a valid password with nothing repeated must still keep Next disabled.
  return valid && prompt->secondController()->text() == password;
}

void layOutAuthScreen(QWidget* screen, QWidget* content, AuthFooter* footer) {
  QPalette palette = screen->palette();
  palette.setColor(QPalette::Window, Qt::black);
  screen->setPalette(palette);
  // Without this Qt would not paint the black palette colour behind a child widget.
  screen->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(content, 1);
  column->addWidget(footer);
}

namespace {

// Sees only presses that reach the screen, so a child that accepts the press keeps the focus. It
// returns false so that the press is still handled as usual.
class FocusDropper final : public QObject {
 public:
  explicit FocusDropper(QWidget* screen) : QObject(screen), screen_(screen) { screen->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == screen_ && event->type() == QEvent::MouseButtonPress) {
      QWidget* focused = QApplication::focusWidget();
      if (focused && screen_->isAncestorOf(focused)) focused->clearFocus();
    }
    return false;
  }

 private:
  QWidget* screen_;
};

}  // namespace

void dropFocusOnTapOutside(QWidget* screen) { new FocusDropper(screen); }

// Without a navigator nothing can cover the screen as a route, so it counts as the top one and
// Enter keeps working there.
bool isTopRoute(const QWidget* screen) {
  Navigator* navigator = Navigator::of(screen);
  if (!navigator) return true;
  const Route* top = navigator->stack().top();
  return top && top->id == navigator->routeIdOf(screen);
}

void logAuthFailure(const QString& where, const QString& error) {
  // The masking covers the joined line, so both outputs below receive the masked text.
  const QString line = my_logger::maskSecrets(where + QStringLiteral(" failed: ") + error);
  qWarning("%s", qUtf8Printable(line));
  app::debugTrace(line);
}

void showAuthWaiting(const QWidget* screen) { showWaiting(screen); }

const QWidget* appNavigatorContext(const QWidget* fallback) {
  if (QWidget* context = appRouter.navigatorKey()->currentContext()) return context;
  return fallback;
}

// Removes at most `count` routes and stops at the first that is not a waiting one. With a count of
// 2 and one indicator open, only that one goes and the screen below stays.
void closeWaitingIndicators(const QWidget* screen, int count) {
  Navigator* navigator = Navigator::of(screen);
  if (!navigator) navigator = appRouter.navigatorKey()->currentNavigator();
  for (int i = 0; i < count && navigator; ++i) {
    const Route* top = navigator->stack().top();
    if (!top || top->spec.kind != RouteKind::waiting || !navigator->canPop()) return;
    navigator->pop();
  }
}

struct CodeCountdown::Timer {
  Subscription subscription;
};

CodeCountdown::CodeCountdown(int seconds, std::chrono::milliseconds tick, QObject* parent)
    : QObject(parent), totalMs_(std::int64_t{seconds} * 1000), tick_(tick), timer_(std::make_unique<Timer>()) {
  restart();
}

// The scheduled callback captures `this`, so it must be cancelled before the object goes.
CodeCountdown::~CodeCountdown() { timer_->subscription.cancel(); }

// Cancels the old subscription first, or two of them would call step. Clearing finished_ lets
// onFinished fire again for the new run.
void CodeCountdown::restart() {
  timer_->subscription.cancel();
  finished_ = false;
  startedAt_ = appScheduler().now();
  timer_->subscription = appScheduler().callEvery(tick_, [this] { step(); });
  if (onChanged) onChanged();
}

std::int64_t CodeCountdown::remainingMs() const {
  const std::int64_t elapsed = (appScheduler().now() - startedAt_).count();
  // The last tick can come late: 300050 ms into a 300000 ms countdown the difference is -50, which
  // is raised to 0.
  return std::max<std::int64_t>(0, totalMs_ - elapsed);
}

QString CodeCountdown::label() const {
  const std::int64_t seconds = remainingMs() / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// onChanged comes first, so the label shows "00:00" before onFinished is told. The flag and the
// cancellation precede onFinished because its handler may call restart, and cancelling afterwards
// would stop the new run.
void CodeCountdown::step() {
  if (onChanged) onChanged();
  if (remainingMs() > 0 || finished_) return;
  finished_ = true;
  timer_->subscription.cancel();
  if (onFinished) onFinished();
}
