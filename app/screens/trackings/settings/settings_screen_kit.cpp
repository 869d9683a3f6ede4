/*
 * Free functions that keep no state between calls and take what they need from the widget passed
 * in. scrollingSettingsPage() sets up the frame of a screen and returns the column that the caller
 * fills, for instance with settingsText() labels; the other two look up the user's e-mail and ask
 * before a deletion.
 */
#include "app/screens/trackings/settings/settings_screen_kit.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/theme/design_units.h"

QLabel* settingsText(const QString& text, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("background: transparent; ") + style);
  return label;
}

QString signedInEmail(const QWidget* context) {
  // A missing account holder and a profile without an e-mail both give an empty string.
  if (auto auth = maybeReadProvided<AuthCubit>(context)) return auth->profileData().email.value_or(QString());
  return {};
}

QVBoxLayout* scrollingSettingsPage(QWidget* screen, const QString& contentName, QVBoxLayout** footerSlot) {
  screen->setAttribute(Qt::WA_StyledBackground);
  // The object names limit the black ground to these two widgets, so the rules do not spread to
  // their children. The screen must therefore have its name before this call.
  screen->setStyleSheet(QStringLiteral("#%1, #%2 { background: black; }").arg(screen->objectName(), contentName));
  auto* outer = new QVBoxLayout(screen);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(screen);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The stretch of 1 gives the spare height to the scroll area, so the footer stays at the bottom
  // and does not scroll.
  outer->addWidget(scroll, 1);
  auto* content = new QWidget;
  content->setObjectName(contentName);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(int(units::w(16)), 24, int(units::w(16)), 24);
  column->setSpacing(16);
  scroll->setWidget(content);
  if (footerSlot) {
    *footerSlot = new QVBoxLayout;
    outer->addLayout(*footerSlot);
  }
  return column;
}

void showDeletePresetConfirmation(const QWidget* context, std::function<void()> onDelete) {
  const S& texts = popUpTexts(context);
  showBciPopUp(context, texts.tracking_custom_deletePreset(),
               {.description = texts.tracking_custom_deletePresetDesc(),
                .continueButtonText = texts.button_cancel(),
                .dismissButtonText = texts.button_delete(),
                .onDismissButtonPressed = [onDelete = std::move(onDelete)] {
                  // The pop-up is closed first, because onDelete() may itself lead to navigation,
                  // and goBack() would then act on another page.
                  appRouter.goBack();
                  onDelete();
                }});
}
