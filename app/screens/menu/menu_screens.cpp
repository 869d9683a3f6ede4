/*
 * Connects the menu's screens to the router in two ways: by route name through the factory, and by
 * the typed calls of menu_flow. Both build the settings and account screens through the same
 * helpers, so they get the same services whichever way they are opened. The services are looked up
 * in getIt when a screen is built, not when it is registered.
 */
#include "app/screens/menu/menu_screens.h"

#include <QVariantMap>

#include "app/api/interceptors/network_logs.h"
#include "app/api/service/local_storage_service.h"
#include "app/di/get_it.h"
#include "app/objectbox/local_repositories.h"
#include "app/utils/file_cache.h"

#include "app/bloc/experimental/experimental_bloc.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/screens/authorization/registration_steps.h"
#include "app/screens/experimental_settings/experimental_settings_screen.h"
#include "app/screens/menu/account_settings_screen.h"
#include "app/screens/menu/faq_answer_screen.h"
#include "app/screens/menu/faqs_screen.h"
#include "app/screens/menu/general_settings_screen.h"
#include "app/screens/menu/menu_flow.h"
#include "app/screens/menu/version_widget.h"

namespace {

// An unregistered service becomes a null pointer instead of a failed lookup. For the settings
// menu, that makes the log-out skip the matching step, and the log export fall back to its own
// save dialog.
template <typename Service>
std::shared_ptr<Service> registered() {
  return getIt.isRegistered<Service>() ? getIt.get<Service>() : nullptr;
}

GeneralSettingsDependencies generalSettingsDependencies() {
  return {.logOut = {.otherRequests = registered<LocalOtherRequestRepository>(),
                     .storage = registered<api::LocalStorageService>()},
          .chooser = registered<api::SaveFileChooser>()};
}

QWidget* accountSettingsScreen() {
  return withReferenceLists(new AccountSettingsScreen({.fileCache = registered<FileCache>(),
                                                       .storage = registered<api::LocalStorageService>()}),
                            true, true, true);
}

}  // namespace

// The factory keeps the functions, not the screens: each call builds a new widget and its
// arguments are read at that moment.
void registerMenuScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("GeneralSettingsScreen"),
                         [](const QVariant&) { return new GeneralSettingsScreen(generalSettingsDependencies()); });
  factory.registerScreen(QStringLiteral("AccountSettingsScreen"),
                         [](const QVariant&) { return accountSettingsScreen(); });
  factory.registerScreen(QStringLiteral("FAQsScreen"), [](const QVariant& argument) {
    // An absent or null argument becomes nullopt, so the list opens without a section to bring
    // into view.
    return new FAQsScreen(argument.isValid() && !argument.isNull() ? std::optional(argument.toString()) : std::nullopt);
  });
  // An answer of the help list: its title and its markdown text.
  factory.registerScreen(QStringLiteral("FAQAnswerScreen"), [](const QVariant& argument) {
    // An argument that isn't a map gives an empty one, and a missing key gives an empty string, so
    // the page still opens.
    const QVariantMap answer = argument.toMap();
    return new FAQAnswerScreen(answer.value(QStringLiteral("title")).toString(),
                               answer.value(QStringLiteral("markdown")).toString());
  });
  // Three taps on the version line open the experimental switches' sheet.
  setExperimentalSettingsOpener(showExperimentalSettings);
}

namespace menu_flow {

void goToGeneralSettings() { appRouter.goTo(new GeneralSettingsScreen(generalSettingsDependencies())); }
// The screen comes wrapped in the holder of its reference lists, so the route is named
// after the screen's class rather than after the wrapper's.
void goToAccountSettings() {
  appRouter.goToNamed(AppRouter::routeName<AccountSettingsScreen>(), accountSettingsScreen());
}
void goToFAQs(std::optional<QString> parentName) { appRouter.goTo(new FAQsScreen(std::move(parentName))); }
void goToFAQAnswer(const QString& title, const QString& markdown) {
  appRouter.goTo(new FAQAnswerScreen(title, markdown));
}
void goToExperimentalSettings() {
  // A default-constructed state supplies the switch values, so the page's starting values are
  // defined in one place, ExperimentalState.
  const ExperimentalState state;
  appRouter.goTo(new ExperimentalSettingsScreen(state.mockDataValue, state.enableBalance, state.disableCheckElectrodes,
                                                state.enableFastFatigue, state.enableNewTrackings));
}

}  // namespace menu_flow
