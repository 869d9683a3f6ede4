#pragma once

// The e-mail step of the password reset (`isRecovery` false) and of the account
// recovery (true): Next stores the address and asks the backend to mail a code; the code
// screen then takes this screen's place.

#include <QWidget>

#include <optional>

class AuthFooter;
class PromptWidget;
struct AuthState;

class ForgotPasswordScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ForgotPasswordScreen(bool isRecovery, std::optional<QString> email = std::nullopt,
                                QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  bool isRecovery() const { return isRecovery_; }
  AuthFooter* footer() const { return footer_; }
  // "Incorrect password", "User not found", "Error" and "email is not valid" in the
  // current language; any other text unchanged.
  static QString _translate(const QWidget* context, const QString& text);

 private:
  void rebuild();
  void next();
  void react(const AuthState& state);

  bool isRecovery_;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
};
