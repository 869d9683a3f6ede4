#pragma once

// The code step of the password reset and the account recovery: the six digits mailed
// to `email`, a 300 s countdown after which "Resend" asks for a new code (the recovery
// request in the recovery, the reset request otherwise), and Next, which checks the code.

#include <QWidget>

#include <memory>

class AuthFooter;
class BaseApiService;
class CodeCountdown;
class PromptWidget;
class QLabel;
struct AuthState;

class ConfirmCodeScreen : public QWidget {
  Q_OBJECT

 public:
  // "Resend" asks `api` for the new code.
  ConfirmCodeScreen(QString email, bool isRecovery, std::shared_ptr<BaseApiService> api, QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  const QString& email() const { return email_; }
  bool isRecovery() const { return isRecovery_; }
  AuthFooter* footer() const { return footer_; }
  QLabel* countdownLabel() const { return countdown_; }
  QLabel* resendLink() const { return resend_; }
  bool canResend() const { return canResend_; }
  // What a tap on "Resend" does.
  void resend();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void next();
  void react(const AuthState& state);

  std::shared_ptr<BaseApiService> api_;

  QString email_;
  bool isRecovery_;
  bool canResend_ = false;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
  QLabel* countdown_ = nullptr;
  QLabel* resend_ = nullptr;
  CodeCountdown* timer_ = nullptr;
};
