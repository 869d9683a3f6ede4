/*
 * Turns profile update states into the waiting indicator or an error pop-up, and gives a step
 * screen its own list holder before the screen is pushed.
 */
#include "app/screens/authorization/registration_steps.h"

#include "app/api/service/base_api_service.h"
#include "app/bloc/auth/registration_info_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/di/get_it.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/auth_screen_kit.h"

// Other statuses are ignored, so a successful update shows nothing here. For a record holding just
// the message "M", errorThenMessage gives the title "Error" and the description "M".
void reactToProfileChange(QWidget* screen, const AuthState& state, ProfileErrorOrder order) {
  if (state.status == AuthStatus::waitingProfileUpdate) return showAuthWaiting(screen);
  if (state.status != AuthStatus::errorProfileUpdate) return;
  const api::OrderedJson* record = state.errorRecord();
  const QString message = authErrorEntry(record, "message").value_or(QStringLiteral("Error"));
  const QString error = authErrorEntry(record, "error").value_or(QStringLiteral("Error"));
  if (order == ProfileErrorOrder::messageThenError) {
    showBciPopUp(screen, message, {.description = error});
  } else {
    showBciPopUp(screen, error, {.description = message});
  }
}

// Returns the same screen it was given, so the call can stand directly in a navigation call, with
// the holder provided before the route is pushed.
QWidget* withReferenceLists(QWidget* screen, bool countries, bool genders, bool ageGroups) {
  provide<RegistrationInfoCubit>(
      screen,
      [countries, genders, ageGroups] {
        return std::make_shared<RegistrationInfoCubit>(getIt.get<BaseApiService>(), countries, genders, ageGroups);
      },
      Laziness::eager);
  return screen;
}

void openWithReferenceLists(QWidget* screen, const QString& routeName, bool countries, bool genders, bool ageGroups) {
  appRouter.goToNamed(routeName, withReferenceLists(screen, countries, genders, ageGroups));
}
