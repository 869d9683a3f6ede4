#pragma once

// The sixth registration step: the password and its confirmation; Next sends the
// sign-up, after which the backend mails the code and the code verification opens.

#include <QWidget>

class AuthFooter;
class PromptWidget;
struct AuthState;

class AuthPassword : public QWidget {
  Q_OBJECT

 public:
  explicit AuthPassword(QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }

 private:
  void rebuild();
  void _onContinuePressed();
  void _handleAuthState(const AuthState& state);

  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
};
