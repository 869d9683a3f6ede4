/*
 * Collects a first and a last name and lets the user go on only while both hold text and pass
 * validation. Edits reach rebuild(), which switches the footer's Next button; pressing it hands
 * the trimmed names to the auth cubit and opens the gender and age step. Profile states coming
 * from the cubit go to a handler shared with other code, which is told to take messages before
 * errors.
 */
#include "app/screens/authorization/registration_user_name_screen.h"

#include <QLineEdit>

#include "app/bloc/auth/auth_cubit.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/screens/authorization/registration_steps.h"
#include "app/screens/authorization/registration_user_info_screen.h"
#include "app/utils/logic_utils.h"

RegistrationUserNameScreen::RegistrationUserNameScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = authTexts(this);
  // The validators look the texts up again when they run, because the local reference ends with
  // the constructor. An edit calls rebuild(), which uses footer_, so the prompt must not report
  // one before the footer below exists.
  prompt_ = new PromptWidget({.title = texts.registration_whatsYourFirstName(),
                              .first = {.label = texts.registration_firstName(),
                                        .validator = [this](const QString& text) -> std::optional<QString> {
                                          if (app::validateName(text)) return std::nullopt;
                                          return authTexts(this).registration_validation_name();
                                        }},
                              .second = PromptField{.label = texts.registration_lastName(),
                                                    .validator = [this](const QString& text) -> std::optional<QString> {
                                                      if (app::validateName(text)) return std::nullopt;
                                                      return authTexts(this).registration_validation_last_name();
                                                    }},
                              .onChanged = [this](const QString&) { rebuild(); },
                              .maxLength = 30},
                             this);
  footer_ = new AuthFooter(
      texts.global_next(), [this] { next(); }, [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, new RegistrationLayout(prompt_, this), footer_);
  dropFocusOnTapOutside(this);
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) {
                    reactToProfileChange(this, *state, ProfileErrorOrder::messageThenError);
                  }});
}

// Blank text is refused before validate() is reached: two spaces trim to an empty string and give
// false without running the form's validation.
bool RegistrationUserNameScreen::_validateFirstName() {
  return !prompt_->controller()->text().trimmed().isEmpty() && prompt_->validate();
}

bool RegistrationUserNameScreen::_validateLastName() {
  return !prompt_->secondController()->text().trimmed().isEmpty() && prompt_->validate();
}

// The last name is looked at only once the first name has passed, so a blank first name alone
// keeps Next disabled.
void RegistrationUserNameScreen::rebuild() {
  // The form validates once the user has typed (validation on user interaction).
  footer_->setNextEnabled(_validateFirstName() && _validateLastName());
}

void RegistrationUserNameScreen::next() {
  // The cubit is optional: the next step opens with or without it. Surrounding spaces are dropped
  // here, so " Ana " is stored as "Ana".
  if (auto auth = maybeReadProvided<AuthCubit>(this)) {
    auth->setFirstName(prompt_->controller()->text().trimmed());
    auth->setLastName(prompt_->secondController()->text().trimmed());
  }
  openWithReferenceLists(new RegistrationUserInfoScreen(), QStringLiteral("RegistrationUserInfoScreen"), false, true,
                         true);
}
