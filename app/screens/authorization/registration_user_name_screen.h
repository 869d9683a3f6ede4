#pragma once

// The third registration step: first name (at most 30 characters) and last name, each
// one or more words of Latin, Spanish or Cyrillic letters.

#include <QWidget>

class AuthFooter;
class PromptWidget;

class RegistrationUserNameScreen : public QWidget {
  Q_OBJECT

 public:
  explicit RegistrationUserNameScreen(QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }

 private:
  bool _validateFirstName();
  bool _validateLastName();
  void rebuild();
  void next();

  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
};
