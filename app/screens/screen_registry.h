#pragma once

// Every screen the app opens by route name, registered with the screen factory at
// start-up. Each area of screens adds one line for its own registration function.

class ScreenFactory;

void registerAppScreens(ScreenFactory& factory);
