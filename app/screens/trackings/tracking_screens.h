#pragma once

class ScreenFactory;

// Registers the tracking screens opened by route name: the Tracking tab, the tracking
// settings and the rest screens.
void registerTrackingScreens(ScreenFactory& factory);
