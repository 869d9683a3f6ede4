#pragma once

// The settings menu's screens, opened by route name: "GeneralSettingsScreen",
// "AccountSettingsScreen" (with its own RegistrationInfoCubit) and "FAQsScreen" (its
// argument, when given, names the section to bring into view).

class ScreenFactory;

void registerMenuScreens(ScreenFactory& factory);
