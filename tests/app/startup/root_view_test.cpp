// The root view's provider table: which holders are shared, which are built lazily, and
// what a device-holder swap replaces.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/manual_scheduler.h"

namespace lumaro::test {
namespace {

// Builds MyApp straight over the fake makers and a plain window, without the start sequence. The
// tests read holders through the navigator, as a view would, and compare them with what the root's
// state returns and with the lists FakeHolders keeps of what was made. Device swaps take effect
// for the views a turn later, so nextTurn() stands between a change and its check.
class RootViewTest : public testing::Test {
 protected:
  RootViewTest() { app = new MyApp(holders.makers(), &window); }
  // The app is deleted by hand while window and holders, which it was built on, still exist. The
  // router is shared by the whole process, so its key is cleared for the next test, and the last
  // line runs the deletions still queued by deleteLater().
  ~RootViewTest() override {
    delete app;
    appRouter.setNavigatorKey(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <typename T>
  std::shared_ptr<void> read() {
    return readProvided<T>(app->navigator());
  }
  // Every row of the table, in order, as the views below find them.
  std::vector<std::shared_ptr<void>> rows() {
    // The positions matter: index 12 is the device holder, and the swap test splits the list
    // there. Reading a row also builds a holder that was still lazy.
    return {read<HelperCubit>(),
            read<AuthCubit>(),
            read<PlaylistCubit>(),
            read<CourseSettingsBloc>(),
            read<QuickTrainingSettingsBloc>(),
            read<ExperimentalBloc>(),
            read<ChartScreenBloc>(),
            read<StatisticsCubit>(),
            read<CourseScreenBloc>(),
            read<ProductivityBloc>(),
            read<CourseCubit>(),
            read<QuickTrainingCubit>(),
            read<DeviceScreenBloc>(),
            read<ProdTimerBloc>(),
            read<MonitoringGraphicCubit>(),
            read<MonitoringSettingsCubit>(),
            read<TrackingSettingsCubit>(),
            read<PeriodicSendBloc>()};
  }
  void nextTurn() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  ManualScheduler scheduler;
  FakeHolders holders;
  QWidget window;
  MyApp* app = nullptr;
};

TEST_F(RootViewTest, TheDeviceHolderIsMadeAtTheFirstRequestWithTheRootsSharedHolders) {
  EXPECT_TRUE(holders.devices.empty());
  // Asking the state does not create the holder; only a read through the table does.
  EXPECT_EQ(app->state().deviceScreenBloc(), nullptr);
  const auto device = read<DeviceScreenBloc>();
  EXPECT_EQ(read<DeviceScreenBloc>(), device);
  ASSERT_EQ(holders.devices.size(), 1u);
  const MyAppState& state = app->state();
  // The addresses are compared in the order chart, course, statistics, so two swapped arguments
  // would fail too.
  EXPECT_EQ(holders.deviceArguments.front(), std::make_tuple(static_cast<void*>(state.chartScreenBloc().get()),
                                                             static_cast<void*>(state.courseScreenBloc().get()),
                                                             static_cast<void*>(state.statisticsCubit().get())));
  // The views find the very holders the device holder was given.
  EXPECT_EQ(read<ExperimentalBloc>(), state.experimentalBloc());
  EXPECT_EQ(read<ChartScreenBloc>(), state.chartScreenBloc());
  EXPECT_EQ(read<StatisticsCubit>(), state.statisticsCubit());
  EXPECT_EQ(read<CourseScreenBloc>(), state.courseScreenBloc());
}

TEST_F(RootViewTest, OnlyThePeriodicSendIsBuiltAndStartedWithoutAView) {
  // Nothing has been read yet, so whatever exists here was built by the root itself.
  ASSERT_EQ(holders.periodicSends.size(), 1u);
  EXPECT_EQ(holders.periodicSends.front()->starts, 1);
  EXPECT_TRUE(holders.auth.empty());
  EXPECT_TRUE(holders.courses.empty());
  EXPECT_TRUE(holders.tracking.empty());
}

TEST_F(RootViewTest, ChangeDeviceBlocReplacesRowsThirteenToEighteenOnTheNextTurn) {
  // Reading all rows first builds the lazy holders, so each later comparison is between two real
  // objects and front() below is valid.
  const auto before = rows();
  const int key = app->state().deviceKey();
  app->state().changeDeviceBloc();
  EXPECT_NE(app->state().deviceKey(), key);
  // Until the next turn the views still see the previous holder.
  EXPECT_EQ(read<DeviceScreenBloc>(), before[12]);
  nextTurn();
  const auto after = rows();
  // Indexes count from zero and the messages from one: 0 to 11 are rows one to twelve and stay, 12
  // to 17 are rows thirteen to eighteen and change.
  for (std::size_t row = 0; row < before.size(); ++row) {
    if (row < 12)
      EXPECT_EQ(after[row], before[row]) << "row " << row + 1;
    else
      EXPECT_NE(after[row], before[row]) << "row " << row + 1;
  }
  EXPECT_EQ(after[12], app->state().deviceScreenBloc());
  EXPECT_TRUE(holders.devices.front()->isClosed());
  EXPECT_TRUE(holders.tracking.front()->isClosed());
  EXPECT_TRUE(holders.periodicSends.front()->isClosed());
  // The replacement is the last one made, and it has to be started as well, once.
  EXPECT_EQ(holders.periodicSends.back()->starts, 1);
  EXPECT_FALSE(holders.auth.front()->isClosed());
}

TEST_F(RootViewTest, AHolderReplacedBeforeAnyViewReceivedItIsClosed) {
  read<DeviceScreenBloc>();
  // Two swaps in one turn make holders 1 and 2 after the read made holder 0. The views go from 0
  // to 2, so closing only what a view had received would leave 1 open.
  app->state().changeDeviceBloc();
  app->state().changeDeviceBloc();
  nextTurn();
  ASSERT_EQ(holders.devices.size(), 3u);
  EXPECT_TRUE(holders.devices[0]->isClosed());
  EXPECT_TRUE(holders.devices[1]->isClosed()) << "never provided, still running";
  EXPECT_EQ(read<DeviceScreenBloc>(), holders.devices[2]);
  EXPECT_FALSE(holders.devices[2]->isClosed());
}

TEST_F(RootViewTest, TheStartScreenIsTheFirstRouteOfTheSharedNavigator) {
  EXPECT_EQ(appRouter.navigatorKey(), MyApp::navigatorKey());
  EXPECT_TRUE(appRouter.isCurrent(QStringLiteral("StartScreen")));
  EXPECT_EQ(myAppKey.currentState(), &app->state());
}

}  // namespace
}  // namespace lumaro::test
