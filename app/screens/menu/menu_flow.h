#pragma once

// The ways into the menu's screens for the pages and widgets that lead to them (the
// statistics' avatar, the settings' rows, the help list, the version line), so that these
// need not include the screens' headers, which include them back. Each call is a typed
// appRouter call on the screen's class, defined beside the area's registration
// (menu_screens.cpp). UI thread only.

#include <QString>

#include <optional>

namespace menu_flow {

// Pushes the general settings.
void goToGeneralSettings();
// Pushes the account's settings with the reference lists it edits.
void goToAccountSettings();
// Pushes the help list, scrolled to the section of `parentName` when given.
void goToFAQs(std::optional<QString> parentName = std::nullopt);
// Pushes one answer of the help list.
void goToFAQAnswer(const QString& title, const QString& markdown);
// Pushes the experimental switches as a page, at their default values.
void goToExperimentalSettings();

}  // namespace menu_flow
