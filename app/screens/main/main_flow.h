#pragma once

// The way to the main screen for the screens that end a flow there (sign-in, a finished
// training, calibration or tracking), so they need not include its header. A typed
// appRouter call, defined with the main screen (main_screen.cpp). UI thread only.

struct MainScreenDependencies;

namespace main_flow {

// The main screen's dependencies as the service container holds them.
MainScreenDependencies mainScreenDependencies();

// Makes the main screen, on tab `tab`, the only route; `openDevicesOnboarding` opens the
// choice of device family above it (after a sign-up).
void startWithMain(int tab, bool openDevicesOnboarding = false);

}  // namespace main_flow
