#pragma once

// The steps the screen roads share on the library the build puts beside lumaro_bci: the
// device session holder's client connects, finds the "sin-wave device" and connects it
// (in real time, on Qt timers), and at the end the client is ended before the holder
// closes.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/bloc/device/kestrel_api.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/utils/scheduler.h"
#include "library_test_paths.h"

namespace lumaro::test {

// A road's hold on the real library: the application's scheduler is the one given (Qt's
// timers for real time, where the backend fixture installs a manual clock), the binding
// loads the library built beside the tests, and the working folder, under which the
// library's metrics write "logs", is a temporary one. Declared after the scheduler and
// before what uses the library, it puts everything back after the road's own tear-down.
class RealLibraryScope {
 public:
  explicit RealLibraryScope(Scheduler* scheduler) : previous_(QDir::currentPath()) {
    setAppScheduler(scheduler);
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(KESTREL_CLIENT_LIBRARY));
    QDir::setCurrent(folder.path());
  }
  ~RealLibraryScope() {
    QDir::setCurrent(previous_);
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    setAppScheduler(nullptr);
  }
  RealLibraryScope(const RealLibraryScope&) = delete;
  RealLibraryScope& operator=(const RealLibraryScope&) = delete;

  QTemporaryDir folder;

 private:
  QString previous_;
};

// The root view's maker of the real device session holder on the sine-wave device, with
// fake players; `made` receives each holder it makes.
inline auto sineDeviceMaker(std::shared_ptr<KestrelDeviceScreenBloc>& made) {
  return [&made](auto chart, auto courseScreen, auto statistics) {
    DeviceScreenBlocSettings settings;
    settings.deviceType = BciDeviceType::SinWave;
    settings.makeAudioPlayer = [] { return std::make_shared<FakeAudioPlayer>(); };
    // The road's backend client and token store, as the product's maker passes them.
    if (getIt.isRegistered<BaseApiService>()) settings.apiService = getIt.get<BaseApiService>();
    if (getIt.isRegistered<api::TokenService>()) settings.tokenService = getIt.get<api::TokenService>();
    made = std::make_shared<KestrelDeviceScreenBloc>(chart, courseScreen, statistics, settings);
    return std::static_pointer_cast<DeviceScreenBloc>(made);
  };
}

// Connects the client with `accessToken`, then the sine-wave device, and waits past the
// switch to resistance mode 1400 ms after connecting (the electrode check).
inline ::testing::AssertionResult connectSineDevice(KestrelDeviceScreenBloc& bloc, const QString& accessToken) {
  bloc.initClientHandlersAndConnection(accessToken);
  if (!QTest::qWaitFor([&] { return bloc.connection().locator() != nullptr; }, 20'000))
    return ::testing::AssertionFailure() << "no device locator";
  bloc.onClickedRequestDevices(true);
  const auto isSine = [](const DeviceInfo& d) { return d.name == "sin-wave device"; };
  if (!QTest::qWaitFor([&] { return std::ranges::any_of(bloc.devices(), isSine); }, 20'000))
    return ::testing::AssertionFailure() << "no sine-wave device found";
  bloc.onClickedRequestDevices(false, std::ranges::find_if(bloc.devices(), isSine)->id);
  if (!QTest::qWaitFor([&] { return bloc.connectionState() == 1; }, 20'000))
    return ::testing::AssertionFailure() << "the sine-wave device did not connect";
  QTest::qWait(1600);
  return ::testing::AssertionSuccess();
}

// Ends the library's client here, not at process exit under a running session, and closes
// the holder.
inline void endSineDeviceSession(KestrelDeviceScreenBloc& bloc) {
  bloc.stopMonitoring();
  bloc.client().disconnect();
  bloc.client().destroy();
  bloc.close();
}

}  // namespace lumaro::test
