#pragma once

// The new password of the reset: a password that passes the password rules and an
// equal confirmation; Next sends it with the verified code.

#include <QWidget>

class AuthFooter;
class PromptWidget;
struct AuthState;

class CreatePasswordScreen : public QWidget {
  Q_OBJECT

 public:
  explicit CreatePasswordScreen(QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }

 private:
  void rebuild();
  void next();
  void react(const AuthState& state);

  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
};
