#pragma once

// What the authorization screens share: the footer with Next and Back whose Next follows
// the screen's enabling rule, the page frame, the focus drop on a tap outside a field,
// the top-route test and the diagnostic line of a failure that a screen only logs.

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/bloc/auth/auth_state.h"

class BciFooterButton;
class S;
class QVBoxLayout;

// Enter or Return that reaches the footer's screen (its parent at construction; a text
// field passes the key on to it) does what Next does, and nothing while Next is disabled.
class AuthFooter : public QWidget {
  Q_OBJECT

 public:
  AuthFooter(QString nextText, std::function<void()> onNext, std::function<void()> onBack, QWidget* parent = nullptr);
  // Rebuilds the footer when the state changes; a disabled Next does nothing.
  void setNextEnabled(bool enabled);
  bool nextEnabled() const { return enabled_; }
  BciFooterButton* footer() const { return footer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();

  QString nextText_;
  std::function<void()> onNext_;
  std::function<void()> onBack_;
  bool enabled_ = false;
  QVBoxLayout* layout_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};

// The texts of the localization scope above `widget`, or the current ones while the
// widget is not placed yet.
const S& authTexts(const QObject* widget);
class PromptWidget;
// The prompt form of a new password: the password (checked by the password rules) and its
// confirmation (an empty one passes, another text must equal the password).
PromptWidget* newPasswordPrompt(QWidget* screen, std::function<void()> onChanged);
// Whether the form holds a valid password and an equal confirmation; validates it (its
// errors show) once the password field holds text.
bool newPasswordReady(PromptWidget* prompt);
// Lays out `screen`: `content` above `footer`, on the screen's background.
void layOutAuthScreen(QWidget* screen, QWidget* content, AuthFooter* footer);
// Every time `screen` is shown, `field` takes the keyboard focus.
void focusWhenShown(QWidget* screen, QWidget* field);
// A press on `screen` outside a text field takes the keyboard focus away.
void dropFocusOnTapOutside(QWidget* screen);
// True when the route that holds `screen` is the top route of its navigator.
bool isTopRoute(const QWidget* screen);
// Writes one masked diagnostic line for a failure a screen does not show.
void logAuthFailure(const QString& where, const QString& error);
// Opens the waiting indicator over everything.
void showAuthWaiting(const QWidget* screen);
// The navigator context of the application (pop-ups "over all routes").
const QWidget* appNavigatorContext(const QWidget* fallback);
// Pops the top route while it is a waiting indicator, at most `count` times; never a
// screen or a pop-up.
void closeWaitingIndicators(const QWidget* screen, int count);

// The countdown of the code screens: `seconds` from its start, one tick per `tick` on
// appScheduler(); `onTick` gets the whole seconds left, `onFinished` runs at zero. A
// child of its screen.
class CodeCountdown : public QObject {
  Q_OBJECT

 public:
  CodeCountdown(int seconds, std::chrono::milliseconds tick, QObject* parent);
  ~CodeCountdown() override;
  void restart();
  // Milliseconds left.
  std::int64_t remainingMs() const;
  // "mm:ss" of the whole seconds left.
  QString label() const;
  std::function<void()> onChanged;
  std::function<void()> onFinished;

 private:
  void step();

  std::int64_t totalMs_;
  std::chrono::milliseconds tick_;
  std::chrono::milliseconds startedAt_{0};
  bool finished_ = false;
  struct Timer;
  std::unique_ptr<Timer> timer_;
};
