#pragma once

// The sign-up's code verification: the six digits mailed to `email`, a 300 s countdown
// (ticking every 100 ms) after which "Resend" sends the sign-up again, and Next, which
// confirms the address and signs the new account in. Once the address is confirmed, Next
// only retries the sign-in; Next and Resend do nothing while a request of theirs runs.

#include <QWidget>

#include <memory>

class AuthFooter;
class BaseApiService;
class BciPinCodeInput;
class CodeCountdown;
class QLabel;
struct AuthState;

class AuthCodeVerification : public QWidget {
  Q_OBJECT

 public:
  // Next checks the code with `api`.
  AuthCodeVerification(QString email, std::shared_ptr<BaseApiService> api, QWidget* parent = nullptr);

  BciPinCodeInput* codeInput() const { return code_; }
  const QString& email() const { return email_; }
  AuthFooter* footer() const { return footer_; }
  QLabel* countdownLabel() const { return countdown_; }
  QLabel* resendLink() const { return resend_; }
  bool canResend() const { return canResend_; }
  void resend();
  // "mm:ss" of the whole seconds in `remainingMs`.
  static QString _formatTime(std::int64_t remainingMs);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void next();

  std::shared_ptr<BaseApiService> api_;
  void signInNewAccount();
  void _onCountdownFinished();
  void _handleIncorrectCodeInput();
  void react(const AuthState& state);

  QString email_;
  bool canResend_ = false;
  bool busy_ = false;       // the confirmation or the sign-in runs
  bool confirmed_ = false;  // the backend accepted the code
  BciPinCodeInput* code_ = nullptr;
  AuthFooter* footer_ = nullptr;
  QLabel* countdown_ = nullptr;
  QLabel* resend_ = nullptr;
  CodeCountdown* timer_ = nullptr;
};
