#pragma once

// Registers the connection screens with the screen factory under their route names.

class ScreenFactory;

void registerConnectDeviceScreens(ScreenFactory& factory);
