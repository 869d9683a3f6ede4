#pragma once

// The fourth registration step: gender and age group, picked from the backend's lists
// with their names translated. A progress ring shows while the lists load; a failed load
// goes one step back.

#include <QWidget>

#include <optional>

#include "app/component_library/bci_dropdown_option.h"

class AuthFooter;
class PromptWidget;
class BciProgressIndicator;
struct RegistrationInfoState;

class RegistrationUserInfoScreen : public QWidget {
  Q_OBJECT

 public:
  explicit RegistrationUserInfoScreen(QWidget* parent = nullptr);

  PromptWidget* prompt() const { return prompt_; }
  AuthFooter* footer() const { return footer_; }
  BciProgressIndicator* progress() const { return progress_; }
  void chooseGender(const BciDropdownOption& option);
  void chooseAgeGroup(const BciDropdownOption& option);
  std::vector<BciDropdownOption> genderOptions() const;
  std::vector<BciDropdownOption> ageGroupOptions() const;

 private:
  void render(const RegistrationInfoState& state);
  void rebuild();
  void _showGenders();
  void _showAgeGroups();

  std::optional<BciDropdownOption> gender_;
  std::optional<BciDropdownOption> ageGroup_;
  PromptWidget* prompt_ = nullptr;
  AuthFooter* footer_ = nullptr;
  BciProgressIndicator* progress_ = nullptr;
};
