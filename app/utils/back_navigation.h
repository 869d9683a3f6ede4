#pragma once

// The way back from the current screen for code that sees no widgets: a holder whose work
// cannot go on where the user is (a training whose tracks are missing) leaves the screen
// through here. The application's router answers it with its goBack (router.cpp installs
// that); where nothing was installed, going back does nothing. UI thread only.

#include <functional>

namespace app {

// Runs what was installed (the router pops the top route).
void navigateBack();
// Installs what navigateBack runs; an empty function makes it do nothing.
void setBackNavigation(std::function<void()> goBack);

}  // namespace app
