#pragma once

// The fifth registration step: the e-mail address, with the terms of use of the chosen
// country when it has legal documents. A progress ring shows while the documents load.

#include <QWidget>

#include <memory>
#include <vector>

#include "app/models/network/documents_records.h"

class AuthFooter;
class PromptWidget;
class BciProgressIndicator;
class BaseApiService;
class PolicyUrl;
class QVBoxLayout;
struct AuthState;

class AuthEmailScreen : public QWidget {
  Q_OBJECT

 public:
  // The policies to agree to come from `api`; none are shown without it.
  explicit AuthEmailScreen(std::shared_ptr<BaseApiService> api, QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }
  BciProgressIndicator* progress() const { return progress_; }
  PolicyUrl* terms() const { return terms_; }
  bool isLoading() const { return loading_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _getPolicies();

  std::shared_ptr<BaseApiService> api_;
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
