#pragma once

// The sign-in screen: e-mail and password, "Forgot password", and Login, which signs in
// through AuthCubit. On success it starts the user's loads, closes the waiting
// indicator, hands the stored token to the device session and opens the main screen; a
// deleted profile is offered for recovery. When first shown it marks the device session's
// client as not started, so the completion starts it again with the new token. It also
// reports the course holder's failures (those of the loads the completion starts).
// `isRecovery`: opened at the end of an account recovery, so Back starts over at a fresh
// start screen.

#include <QWidget>

class AuthFooter;
class PromptWidget;
struct AuthState;
struct CourseState;

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  explicit LoginScreen(bool isRecovery = false, QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  bool isRecovery() const { return isRecovery_; }
  AuthFooter* footer() const { return footer_; }
  QWidget* forgotPasswordLink() const { return forgot_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void login();
  void back();
  void react(const AuthState& state);
  void reactToCourses(const CourseState& state);
  void completeSignIn();
  void showSignInError(const AuthState& state);

  bool isRecovery_;
  bool shown_ = false;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
  QWidget* forgot_ = nullptr;
};
