/*
 * Shows a progress ring until the reference lists arrive, then a form with one picker field.
 * RegistrationInfoCubit drives both sides: render() switches between ring and form by its state,
 * and options() reads the countries from it whenever the picker opens. A pick ends in choose(),
 * which stores it in country_; Next passes its uuid to AuthCubit and then opens the user name
 * step.
 */
#include "app/screens/authorization/registration_country_screen.h"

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
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_steps.h"
#include "app/screens/authorization/registration_user_name_screen.h"

RegistrationCountryScreen::RegistrationCountryScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = authTexts(this);
  page_ = new QWidget(this);
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  progress_ = new BciProgressIndicator(12, 4, page_);
  column->addWidget(progress_, 1, Qt::AlignCenter);
  prompt_ =
      new PromptWidget({.title = texts.registration_selectCountryOfResidence(),
                        .first = {.label = texts.registration_selectCountry(), .onTap = [this] { _showCountries(); }}},
                       page_);
  column->addWidget(new RegistrationLayout(prompt_, page_), 1);
  footer_ = new AuthFooter(
      texts.global_next(),
      [this] {
        // Guards the dereference below: without a choice Next does nothing.
        if (!country_) return;
        if (auto auth = maybeReadProvided<AuthCubit>(this)) auth->setCountryUuid(country_->uuid);
        appRouter.goTo(new RegistrationUserNameScreen());
      },
      [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, page_, footer_);
  dropFocusOnTapOutside(this);
  // Adding the prompt to RegistrationLayout made that layout its parent, so this hides the form
  // and leaves the ring, a child of page_, visible.
  prompt_->parentWidget()->hide();
  bind<RegistrationInfoCubit>(this, {.build = [this](const RegistrationInfoState& s) { render(s); },
                                     .listen =
                                         [](const RegistrationInfoState& s) {
                                           if (s.kind == RegistrationInfoState::Kind::error) appRouter.goBack();
                                         }});
  // In an error pop-up of this step the record's message is the title and its error entry the
  // description.
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) {
                    reactToProfileChange(this, *state, ProfileErrorOrder::messageThenError);
                  }});
}

// Any state other than initial counts as loaded here, an error too; in that case the listener also
// leaves the screen.
void RegistrationCountryScreen::render(const RegistrationInfoState& state) {
  const bool loading = state.kind == RegistrationInfoState::Kind::initial;
  progress_->setVisible(loading);
  prompt_->parentWidget()->setVisible(!loading);
}

// Without a provided holder the list is empty. A country lacking a uuid or name is still listed,
// with an empty string in its place.
std::vector<BciDropdownOption> RegistrationCountryScreen::options() const {
  std::vector<BciDropdownOption> out;
  auto info = maybeReadProvided<RegistrationInfoCubit>(this);
  if (!info) return out;
  for (const auto& country : info->state().countries)
    out.push_back({country.uuid.value_or(QString()), country.name.value_or(QString())});
  return out;
}

void RegistrationCountryScreen::_showCountries() {
  const S& texts = authTexts(this);
  showBciDropdown({.title = texts.registration_country(),
                   .message = texts.registration_selectAndConfirm(),
                   .options = options(),
                   .selectedOption = country_,
                   .onSelected = [this](const BciDropdownOption& option) { choose(option); },
                   .searchBar = true});
}

// The option is stored unchanged for Next and for preselection in the picker; the capitalised
// title is for display. Nothing here clears country_, so a later pick just replaces it.
void RegistrationCountryScreen::choose(const BciDropdownOption& option) {
  country_ = option;
  prompt_->controller()->setText(app::capitalize(option.title));
  footer_->setNextEnabled(true);
}
