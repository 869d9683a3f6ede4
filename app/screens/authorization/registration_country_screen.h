#pragma once

// The second registration step: the country of residence, picked from the backend's
// list (with a search field). A progress ring shows while the list loads; a failed load
// goes one step back.

#include <QWidget>

#include <optional>

#include "app/component_library/bci_dropdown_option.h"

class AuthFooter;
class PromptWidget;
class BciProgressIndicator;
struct AuthState;
struct RegistrationInfoState;

class RegistrationCountryScreen : public QWidget {
  Q_OBJECT

 public:
  explicit RegistrationCountryScreen(QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }
  BciProgressIndicator* progress() const { return progress_; }
  void choose(const BciDropdownOption& option);
  // The picker's options: every loaded country with its uuid and name.
  std::vector<BciDropdownOption> options() const;

 private:
  void render(const RegistrationInfoState& state);
  void _showCountries();

  std::optional<BciDropdownOption> country_;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
  BciProgressIndicator* progress_ = nullptr;
  QWidget* page_ = nullptr;
};
