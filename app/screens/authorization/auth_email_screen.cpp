/*
 * Asks for the e-mail address once the legal documents have been requested. The first show event
 * leads to _getPolicies, whose closing step swaps the progress ring for the form, adds the terms
 * if there are policies and lets rebuild judge the Next button. Next puts the trimmed address into
 * AuthCubit and opens the password screen. The screen sends no request through the cubit itself,
 * so what react handles comes from requests started elsewhere.
 */
#include "app/screens/authorization/auth_email_screen.h"

#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/api/service/base_api_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/policy_url.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_password.h"
#include "app/screens/authorization/auth_screen_kit.h"
#include "app/screens/authorization/prompt_widget.h"
#include "app/utils/logic_utils.h"

namespace {

// Matches the two known texts exactly, so a different spelling or capital letter passes through
// untranslated, as does any other text.
QString _translate(const QWidget* context, const QString& text) {
  const S& texts = authTexts(context);
  if (text == QStringLiteral("Error")) return texts.api_auth_error();
  if (text == QStringLiteral("email is not valid")) return texts.api_auth_invalidEmail();
  return text;
}

}  // namespace

AuthEmailScreen::AuthEmailScreen(std::shared_ptr<BaseApiService> api, QWidget* parent)
    : QWidget(parent), api_(std::move(api)) {
  const S& texts = authTexts(this);
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  progress_ = new BciProgressIndicator(12, 4, page);
  column->addWidget(progress_, 1, Qt::AlignCenter);
  form_ = new QWidget(page);
  formLayout_ = new QVBoxLayout(form_);
  formLayout_->setContentsMargins(0, 0, 0, 0);
  prompt_ = new PromptWidget({.title = texts.registration_leftYourEmail(),
                              .first = {.label = QStringLiteral("E-mail"),
                                        .validator = [this](const QString& text) -> std::optional<QString> {
                                          // An empty optional means the address is valid. The text
                                          // is checked as typed; trimming happens only when Next
                                          // stores it.
                                          if (app::validateEmail(text)) return std::nullopt;
                                          return authTexts(this).registration_enterValidEmailError();
                                        }},
                              .onChanged = [this](const QString&) { rebuild(); }},
                             form_);
  formLayout_->addWidget(prompt_);
  column->addWidget(new RegistrationLayout(form_, page), 1);
  // The form stays hidden until _getPolicies finishes. Since loading_ starts as true, rebuild also
  // keeps Next disabled until then, whatever the field holds.
  form_->hide();
  footer_ = new AuthFooter(
      texts.global_next(),
      [this] {
        if (auto auth = maybeReadProvided<AuthCubit>(this)) auth->setEmail(prompt_->controller()->text().trimmed());
        appRouter.goTo(new AuthPassword());
      },
      [] { appRouter.goBack(); }, this);
  layOutAuthScreen(this, page, footer_);
  dropFocusOnTapOutside(this);
  bind<AuthCubit>(this, {.listen = [this](const AuthStatePtr& state) { react(*state); }});
}

void AuthEmailScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets a show event each time it becomes visible, for instance on return from a later
  // screen. Without this flag the documents would be requested again, policies_ would hold them
  // twice and a second terms row would be added.
  if (started_) return;
  started_ = true;
  if (auto auth = maybeReadProvided<AuthCubit>(this)) countryUuid_ = auth->state()->countryUuid.value_or(QString());
  // After the first frame.
  QTimer::singleShot(0, this, [this] { _getPolicies(); });
}

void AuthEmailScreen::_getPolicies() {
  QPointer<AuthEmailScreen> self(this);
  // The shared ending for a missing API, a failed request and a successful one. A failure
  // therefore still opens the form, just without terms, and the user can go on registering.
  const auto finish = [self] {
    if (!self) return;
    self->loading_ = false;
    self->progress_->hide();
    self->form_->show();
    if (!self->policies_.empty()) {
      self->terms_ =
          new PolicyUrl(self->policies_, authTexts(self).registration_registeringYouAgree(), nullptr, self->form_);
      self->terms_->setObjectName(QStringLiteral("terms"));
      self->formLayout_->addWidget(self->terms_, 0, Qt::AlignHCenter);
    }
    self->rebuild();
  };
  if (!api_) return finish();
  api_->getDocuments(DocumentsRequest{.countryUuid = countryUuid_},
                     [self, finish](BaseApiService::DocumentsResult result) {
                       if (!self) return;
                       if (!result) {
                         logAuthFailure(QStringLiteral("The documents"), result.error());
                       } else if (result->success) {
                         // Filled before finish runs, because finish creates the terms row only
                         // from a non-empty list.
                         for (const auto& document : result->list) self->policies_.push_back(document);
                       }
                       finish();
                     });
}

void AuthEmailScreen::rebuild() {
  // The order matters: && stops early, so the prompt is not validated while the documents load or
  // while the field is empty.
  footer_->setNextEnabled(!loading_ && !prompt_->controller()->text().isEmpty() && prompt_->validate());
}

// The screen must stay subscribed while others are open over it, as the cubit's errors can concern
// the address entered here.
void AuthEmailScreen::react(const AuthState& state) {
  switch (state.status) {
    case AuthStatus::waitingAuth: return showAuthWaiting(this);
    case AuthStatus::returnedError: return appRouter.goBack();
    case AuthStatus::wifiErrorConnection: return showWifiErrorPopUp();
    case AuthStatus::internalServerError500: return showServerErrorPopUp(this);
    case AuthStatus::errorAuth: {
      // A text or an HTTP failure is the password step's to show.
      const api::OrderedJson* record = state.errorRecord();
      // Only an error that carries a record is shown here; without one the method ends silently.
      if (!record) return;
      // Here "error" is the title and "message" the description, the reverse of what
      // AuthCodeVerification does. Both fall back to "Error", which _translate replaces with a
      // localized text. Continuing goes back one screen.
      return showBciPopUp(
          this, _translate(this, authErrorEntry(record, "error").value_or(QStringLiteral("Error"))),
          {.description = _translate(this, authErrorEntry(record, "message").value_or(QStringLiteral("Error"))),
           .onContinueButtonPressed = [] { appRouter.goBack(); }});
    }
    default: return;
  }
}
