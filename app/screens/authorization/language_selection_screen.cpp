/*
 * Keeps the visible step on an inner page, so that a language choice can swap the whole page while
 * the screen and its stored choice live on. Picking an option goes through choose(), which loads
 * the language, stores the option and calls build() for a fresh prompt and footer. Next hands the
 * stored tag to AuthCubit and opens the country step.
 */
#include "app/screens/authorization/language_selection_screen.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/gui/bci_intl.h"
#include "app/gui/router.h"
#include "app/gui/ui_utils.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_country_screen.h"
#include "app/screens/authorization/registration_steps.h"

LanguageSelectionScreen::LanguageSelectionScreen(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  build();
  dropFocusOnTapOutside(this);
}

void LanguageSelectionScreen::build() {
  // The page is made anew in the current language; the one it replaces goes once the
  // event that replaced it has ended.
  if (page_) {
    // The old page stays in the layout until its deferred deletion; hidden, it takes no room
    // beside the new one.
    page_->hide();
    page_->deleteLater();
  }
  const S& texts = authTexts(this);
  page_ = new QWidget(this);
  prompt_ =
      new PromptWidget({.title = texts.registration_select_language_prompt(),
                        .first = {.label = texts.registration_select_language(),
                                  .onTap =
                                      [this] {
                                        BciIntl().showLanguageSelectionPopUp(
                                            [this](const BciDropdownOption& option) { choose(option); }, language_);
                                      }}},
                       page_);
  footer_ = new AuthFooter(
      texts.global_next(), [this] { next(); }, [] { appRouter.goBack(); }, page_);
  layOutAuthScreen(page_, new RegistrationLayout(prompt_, page_), footer_);
  layout()->addWidget(page_);
  // The new prompt starts empty, so the stored choice has to be written into it again.
  if (language_) prompt_->controller()->setText(app::capitalize(language_->title));
  footer_->setNextEnabled(language_.has_value());
}

void LanguageSelectionScreen::choose(const BciDropdownOption& option) {
  // Loading comes before build(), which reads its texts from the language then in force.
  S::load(intl::Locale::fromTag(option.uuid));
  language_ = option;
  build();
}

void LanguageSelectionScreen::next() {
  if (!language_) return;
  if (auto auth = maybeReadProvided<AuthCubit>(this)) auth->setLanguageCode(language_->uuid);
  // The flags stand for countries, genders and age groups; the country step needs the first list
  // alone.
  openWithReferenceLists(new RegistrationCountryScreen(), QStringLiteral("RegistrationCountryScreen"), true, false,
                         false);
}
