#pragma once

// The sign-in screen: e-mail and password, "Forgot password", and Login, which signs in
// through AuthCubit. On success it loads the user's data (user_data_load.h) under its
// waiting indicator; the load hands the stored token to the device session and opens the
// main screen in the user's language. A deleted profile is offered for recovery. When
// first shown it marks the device session's client as not started, so the load starts
// it again with the new token. It also reports the failures of the auth and course
// holders during the load, closing the waiting indicator first.
// `isRecovery`: opened at the end of an account recovery, so Back starts over at a fresh
// start screen.

#include <QWidget>

#include <functional>
#include <memory>

namespace api {
class TokenService;
}

class AuthFooter;
class PromptWidget;
struct AuthState;
struct CourseState;

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  // The user's data load after the sign-in takes its tokens from `tokens`.
  LoginScreen(bool isRecovery, std::shared_ptr<api::TokenService> tokens, QWidget* parent = nullptr);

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
  void showErrorPopUp(const std::function<void()>& show);
  void showSignInError(const AuthState& state);

  bool isRecovery_;
  std::shared_ptr<api::TokenService> tokens_;
  bool shown_ = false;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
  QWidget* forgot_ = nullptr;
};
