#pragma once

// The first registration step: the language of the application and of the new account.
// Choosing switches the application's language at once, and the step is built again in
// it with the choice shown.

#include <QWidget>

#include <optional>

#include "app/component_library/bci_dropdown_option.h"

class AuthFooter;
class PromptWidget;

class LanguageSelectionScreen : public QWidget {
  Q_OBJECT

 public:
  explicit LanguageSelectionScreen(QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }
  // What a confirmed choice in the picker does.
  void choose(const BciDropdownOption& option);

 private:
  void build();
  void next();

  std::optional<BciDropdownOption> language_;
  QWidget* page_ = nullptr;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
};
