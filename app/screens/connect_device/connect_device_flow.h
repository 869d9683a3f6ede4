#pragma once

// The ways into the connection screens. Screens of this area and the widgets and pages
// that lead to it open a connection screen through these calls instead of including its
// header, so the connection screens do not include each other. Each call is a typed
// appRouter call on the screen's class, defined beside the area's registration
// (connect_device_screens.cpp). UI thread only.

#include <memory>

class DeviceScreenBloc;

namespace connect_device_flow {

// Pushes the device search.
void goToDeviceConnect();
// Replaces the top route by the list of the devices the search found in `bloc`.
void replaceWithDiscoveredDevices(std::shared_ptr<DeviceScreenBloc> bloc);
// Pushes the electrode check; `isLostContact` when contact was lost during a session.
void goToElectrodesConnect(bool isLostContact);
// Replaces the top route by the electrode check (a help page or the search hands over).
void replaceWithElectrodesConnect(bool isLostContact);
// Pushes the connection help.
void goToDeviceTroubleshooting();
// Pushes the choice of device family shown to a new user.
void goToDevicesOnboardingSelection();
// Pushes the help page read before the electrode check.
void goToFaqResistance();
// Pushes the help page read before the calibration settings.
void goToFaqDeviceCalibration();

}  // namespace connect_device_flow
