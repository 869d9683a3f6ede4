/*
 * Creates the connection screens in two ways: by name through factories, and by direct calls that
 * build a screen and give it to the router. The named factories ignore their argument except for
 * the electrode check, which reads a flag from it. The direct calls take typed arguments and
 * either push the new screen or put it in place of the top route. Callers need only the flow
 * header, as the screen classes are included here alone.
 */
#include "app/screens/connect_device/connect_device_screens.h"

#include "app/api/service/base_api_service.h"
#include "app/di/get_it.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/connect_device/connected_device_screen.h"
#include "app/screens/connect_device/device_connect_screen.h"
#include "app/screens/connect_device/device_restricted_screen.h"
#include "app/screens/connect_device/device_troubleshooting_screen.h"
#include "app/screens/connect_device/devices_onboarding_selection_screen.h"
#include "app/screens/connect_device/discovered_devices_screen.h"
#include "app/screens/connect_device/electrodes_connect_screen.h"
#include "app/screens/connect_device/faq_pages.h"

// Has to run before a screen is requested from this factory by name. Each entry builds a new
// screen when it is called, so nothing is constructed during registration. An empty QVariant
// converts to false, which is how a missing argument selects the normal electrode check.
void registerConnectDeviceScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("DeviceConnectScreen"),
                         [](const QVariant&) { return new DeviceConnectScreen(); });
  factory.registerScreen(QStringLiteral("ConnectedDeviceScreen"),
                         [](const QVariant&) { return new ConnectedDeviceScreen(); });
  factory.registerScreen(QStringLiteral("DeviceRestrictedScreen"),
                         [](const QVariant&) { return new DeviceRestrictedScreen(); });
  // The argument is isLostContact; none means the normal check.
  factory.registerScreen(QStringLiteral("ElectrodesConnectScreen"),
                         [](const QVariant& argument) { return new ElectrodesConnectScreen(argument.toBool()); });
  factory.registerScreen(QStringLiteral("DevicesOnboardingSelectionScreen"),
                         [](const QVariant&) { return new DevicesOnboardingSelectionScreen(); });
  factory.registerScreen(QStringLiteral("DeviceTroubleshootingScreen"),
                         [](const QVariant&) { return new DeviceTroubleshootingScreen(); });
  factory.registerScreen(QStringLiteral("FaqResistance"), [](const QVariant&) { return new FaqResistance(); });
  factory.registerScreen(QStringLiteral("FaqDeviceCalibration"),
                         [](const QVariant&) { return new FaqDeviceCalibration(); });
}

namespace connect_device_flow {

void goToDeviceConnect() { appRouter.goTo(new DeviceConnectScreen()); }
void replaceWithDiscoveredDevices(std::shared_ptr<DeviceScreenBloc> bloc) {
  // This screen has no named entry above, because it needs the bloc that holds the search result.
  // The shared pointer is moved on, so the new screen keeps its own share of the bloc when the
  // search route goes. The API service is looked up at this moment and must be registered by then.
  appRouter.replaceRoute(new DiscoveredDevicesScreen(std::move(bloc), getIt.get<BaseApiService>()));
}
void goToElectrodesConnect(bool isLostContact) { appRouter.goTo(new ElectrodesConnectScreen(isLostContact)); }
void replaceWithElectrodesConnect(bool isLostContact) {
  appRouter.replaceRoute(new ElectrodesConnectScreen(isLostContact));
}
void goToDeviceTroubleshooting() { appRouter.goTo(new DeviceTroubleshootingScreen()); }
void goToDevicesOnboardingSelection() { appRouter.goTo(new DevicesOnboardingSelectionScreen()); }
void goToFaqResistance() { appRouter.goTo(new FaqResistance()); }
void goToFaqDeviceCalibration() { appRouter.goTo(new FaqDeviceCalibration()); }

}  // namespace connect_device_flow
