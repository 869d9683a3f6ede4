#pragma once

// The fifth registration step: the e-mail address, with the terms of use of the chosen
// country when it has legal documents. A progress ring shows while the documents load.

#include <QWidget>

#include <vector>

#include "app/models/network/documents_records.h"

class AuthFooter;
class PromptWidget;
class BciProgressIndicator;
class PolicyUrl;
class QVBoxLayout;
struct AuthState;

class AuthEmailScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AuthEmailScreen(QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }
  BciProgressIndicator* progress() const { return progress_; }
  PolicyUrl* terms() const { return terms_; }
  bool isLoading() const { return loading_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _getPolicies();
  void rebuild();
  void react(const AuthState& state);

  bool loading_ = true;
  bool started_ = false;
  QString countryUuid_;
  std::vector<DocumentData> policies_;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
  BciProgressIndicator* progress_ = nullptr;
  PolicyUrl* terms_ = nullptr;
  QWidget* form_ = nullptr;
  QVBoxLayout* formLayout_ = nullptr;
};
