/*
 * Collects gender and age group through two picker fields, behind a progress ring until the
 * reference lists are there. Each picker gets its options from RegistrationInfoCubit when it
 * opens, and its choice is kept twice: as an option whose uuid is sent, and as text in the field.
 * The field texts decide through rebuild() whether Next is enabled, while Next itself reads the
 * stored options, so the choose methods must keep both in step. Next writes both uuids to
 * AuthCubit before the flow moves on to the e-mail step.
 */
#include "app/screens/authorization/registration_user_info_screen.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/auth/registration_info_cubit.h"
#include "app/component_library/bci_dropdown.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/ui_utils.h"
#include "app/gui/widget_scope.h"
#include "app/l10n/translations.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/authorization_flow.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_steps.h"

RegistrationUserInfoScreen::RegistrationUserInfoScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = authTexts(this);
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  progress_ = new BciProgressIndicator(12, 4, page);
  column->addWidget(progress_, 1, Qt::AlignCenter);
  prompt_ = new PromptWidget(
      {.title = texts.registration_inputAccountInformation(),
       .first = {.label = texts.registration_gender(), .onTap = [this] { _showGenders(); }},
       .second = PromptField{.label = texts.registration_age(), .onTap = [this] { _showAgeGroups(); }}},
      page);
  column->addWidget(new RegistrationLayout(prompt_, page), 1);
  footer_ = new AuthFooter(
      texts.global_next(),
      [this] {
        // Both options are dereferenced below, so one missing choice is enough to stop here.
        if (!gender_ || !ageGroup_) return;
        if (auto auth = maybeReadProvided<AuthCubit>(this)) {
          auth->setAgeGroupUuid(ageGroup_->uuid);
          auth->setGenderUuid(gender_->uuid);
        }
        authorization_flow::goToAuthEmail();
      },
      [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, page, footer_);
  dropFocusOnTapOutside(this);
  // The prompt's parent is by now the RegistrationLayout it was added to, so the form is hidden as
  // a whole and the ring stays.
  prompt_->parentWidget()->hide();
  bind<RegistrationInfoCubit>(this, {.build = [this](const RegistrationInfoState& s) { render(s); },
                                     .listen =
                                         [](const RegistrationInfoState& s) {
                                           if (s.kind == RegistrationInfoState::Kind::error) appRouter.goBack();
                                         }});
  // Auth states also refresh the Next button. Errors are shown the other way round from the
  // country step: the error entry is the title, the message the description.
  bind<AuthCubit>(this, {.build = [this](const AuthStatePtr&) { rebuild(); },
                         .listen =
                             [this](const AuthStatePtr& state) {
                               reactToProfileChange(this, *state, ProfileErrorOrder::errorThenMessage);
                             }});
}

// The ring and the form are never shown together; leaving the initial state swaps them for good or
// bad results alike.
void RegistrationUserInfoScreen::render(const RegistrationInfoState& state) {
  const bool loading = state.kind == RegistrationInfoState::Kind::initial;
  progress_->setVisible(loading);
  prompt_->parentWidget()->setVisible(!loading);
}

// Relies on the second field existing, which holds while its label is not empty. With a gender
// picked and the age still blank, Next stays disabled.
void RegistrationUserInfoScreen::rebuild() {
  footer_->setNextEnabled(!prompt_->controller()->text().isEmpty() && !prompt_->secondController()->text().isEmpty());
}

// The name goes through the translation for display, while the uuid is passed on as it came, so
// the value sent does not depend on the language. A missing uuid or name becomes an empty string,
// and a missing holder gives an empty list.
std::vector<BciDropdownOption> RegistrationUserInfoScreen::genderOptions() const {
  std::vector<BciDropdownOption> out;
  if (auto info = maybeReadProvided<RegistrationInfoCubit>(this))
    for (const auto& item : info->state().genders)
      out.push_back({item.uuid.value_or(QString()), translateGenders(authTexts(this), item.name.value_or(QString()))});
  return out;
}

// Built like the gender options, with the age groups' own translation.
std::vector<BciDropdownOption> RegistrationUserInfoScreen::ageGroupOptions() const {
  std::vector<BciDropdownOption> out;
  if (auto info = maybeReadProvided<RegistrationInfoCubit>(this))
    for (const auto& item : info->state().ageGroups)
      out.push_back(
          {item.uuid.value_or(QString()), translateAgeGroups(authTexts(this), item.name.value_or(QString()))});
  return out;
}

// Options are built at each opening, so they follow the lists and texts of that moment; the
// earlier choice is passed along as the selected one.
void RegistrationUserInfoScreen::_showGenders() {
  const S& texts = authTexts(this);
  showBciDropdown({.title = texts.registration_gender(),
                   .message = texts.registration_selectAndConfirm(),
                   .options = genderOptions(),
                   .selectedOption = gender_,
                   .onSelected = [this](const BciDropdownOption& option) { chooseGender(option); },
                   .searchBar = false});
}

void RegistrationUserInfoScreen::_showAgeGroups() {
  const S& texts = authTexts(this);
  showBciDropdown({.title = texts.registration_age(),
                   .message = texts.registration_selectAndConfirm(),
                   .options = ageGroupOptions(),
                   .selectedOption = ageGroup_,
                   .onSelected = [this](const BciDropdownOption& option) { chooseAgeGroup(option); },
                   .searchBar = false});
}

// The text has to be set before rebuild(), which judges the fields by their texts; the other way
// round Next would lag one choice behind.
void RegistrationUserInfoScreen::chooseGender(const BciDropdownOption& option) {
  gender_ = option;
  prompt_->controller()->setText(app::capitalize(option.title));
  rebuild();
}

// Same order as for the gender, but the text goes into the second field. The two choices can be
// made in either order, and the later one enables Next.
void RegistrationUserInfoScreen::chooseAgeGroup(const BciDropdownOption& option) {
  ageGroup_ = option;
  prompt_->secondController()->setText(app::capitalize(option.title));
  rebuild();
}
