#pragma once

// The training screens' roads on the device: the library the build puts beside
// lumaro_bci, the fake backend, a navigator at the design size that the router uses with
// a placeholder root route, and the real course-run holder with silent players. The
// scheduler runs on Qt timers, in real time. A test makes `bloc` (sineDeviceMaker) and
// provides the holders its screens read on `window`; the library's client is ended
// before the holder closes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/api/service/token_service.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/di/get_it.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_tray.h"
#include "app/support/scoped_language.h"
#include "app/support/sine_device_road.h"
#include "app/utils/scheduler.h"

namespace lumaro::test {

class ScreenDeviceRoad : public BackendClientTest {
 protected:
  ScreenDeviceRoad() {
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return api(); });
    getIt.registerFactory<api::TokenService>([this] { return tokens(); });
    window.resize(390, 766);
    navigator = new Navigator(key, &window);
    navigator->resize(390, 766);
    window.show();
    appRouter.setNavigatorKey(key);
    appRouter.goToNamed(QStringLiteral("Root"), new QWidget);
  }
  ~ScreenDeviceRoad() override {
    appRouter.setNavigatorKey(nullptr);
    delete navigator;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (bloc) endSineDeviceSession(*bloc);
    bloc.reset();
    getIt.resetForTesting();
  }

  static bool waitFor(const std::function<bool()>& done, int seconds) { return QTest::qWaitFor(done, seconds * 1000); }
  // Signs in and makes the device session holder on the sine-wave device, with the run
  // holder; the statistics are a fake.
  FakeBackend::TokenPair makeSineDeviceSession() {
    const auto signedIn = signIn();
    sineDeviceMaker(bloc)(std::make_shared<ChartScreenBloc>(), run, std::make_shared<FakeStatisticsCubit>(nullptr));
    return signedIn;
  }
  std::vector<std::string> routeNames() const {
    std::vector<std::string> names;
    for (const auto& route : navigator->stack().routes()) names.push_back(route.spec.name.value_or("-").toStdString());
    return names;
  }

  QtScheduler qt;
  FakeTray tray;
  RealLibraryScope library{&qt};
  ScopedLanguage language{QStringLiteral("en")};
  QWidget window;
  std::shared_ptr<NavigatorKey> key = std::make_shared<NavigatorKey>();
  Navigator* navigator = nullptr;
  std::shared_ptr<CourseScreenBloc> run = quietCourseScreenBloc();
  std::shared_ptr<KestrelDeviceScreenBloc> bloc;
};

}  // namespace lumaro::test
