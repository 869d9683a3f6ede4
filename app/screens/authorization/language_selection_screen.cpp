#include "app/screens/authorization/language_selection_screen.h"

#include <QLineEdit>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/base/widget_scope.h"
#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/l10n/bci_intl.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_country_screen.h"
#include "app/screens/authorization/registration_steps.h"
#include "app/utils/router.h"
#include "app/utils/ui_utils.h"

LanguageSelectionScreen::LanguageSelectionScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = authTexts(this);
  prompt_ = new PromptWidget({.title = texts.registration_select_language_prompt(),
                              .first = {.label = texts.registration_select_language(),
                                        .onTap = [this] {
                                          BciIntl().showLanguageSelectionPopUp(
                                              [this](const BciDropdownOption& option) { choose(option); }, language_);
                                        }}},
                             this);
  footer_ = new AuthFooter(texts.global_next(), [this] { next(); }, [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, new RegistrationLayout(prompt_, this), footer_);
  dropFocusOnTapOutside(this);
}

void LanguageSelectionScreen::choose(const BciDropdownOption& option) {
  S::load(intl::Locale::fromTag(option.uuid));
  language_ = option;
  prompt_->controller()->setText(app::capitalize(option.title));
  footer_->setNextEnabled(true);
}

void LanguageSelectionScreen::next() {
  if (!language_) return;
  if (auto auth = maybeReadProvided<AuthCubit>(this)) auth->setLanguageCode(language_->uuid);
  openWithReferenceLists(new RegistrationCountryScreen(), QStringLiteral("RegistrationCountryScreen"), true, false,
                         false);
}
