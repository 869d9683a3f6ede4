#include "app/screens/menu/menu_screens.h"

#include "app/screens/authorization/registration_steps.h"
#include "app/screens/menu/account_settings_screen.h"
#include "app/screens/menu/faqs_screen.h"
#include "app/screens/menu/general_settings_screen.h"
#include "app/utils/screen_factory.h"

void registerMenuScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("GeneralSettingsScreen"), [](const QVariant&) { return new GeneralSettingsScreen(); });
  factory.registerScreen(QStringLiteral("AccountSettingsScreen"), [](const QVariant&) {
    return withReferenceLists(new AccountSettingsScreen(), true, true, true);
  });
  factory.registerScreen(QStringLiteral("FAQsScreen"), [](const QVariant& argument) {
    return new FAQsScreen(argument.isValid() && !argument.isNull() ? std::optional(argument.toString()) : std::nullopt);
  });
}
