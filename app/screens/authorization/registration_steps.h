#pragma once

// What the registration steps share: the reactions of the profile steps to a profile
// change, and the opening of a step together with its own reference-list holder.

#include <QWidget>

#include <functional>

#include "app/bloc/auth/auth_state.h"

class RegistrationInfoCubit;

enum class ProfileErrorOrder { messageThenError, errorThenMessage };

// waitingProfileUpdate opens the waiting indicator; errorProfileUpdate shows the error
// record's entries ("Error" for a missing one) in the given order.
void reactToProfileChange(QWidget* screen, const AuthState& state, ProfileErrorOrder order);

// `screen` with a RegistrationInfoCubit of the given lists provided to it, made now; the
// holder is closed with the screen.
QWidget* withReferenceLists(QWidget* screen, bool countries, bool genders, bool ageGroups);
// Pushes withReferenceLists(screen, ...) under `routeName`.
void openWithReferenceLists(QWidget* screen, const QString& routeName, bool countries, bool genders, bool ageGroups);
