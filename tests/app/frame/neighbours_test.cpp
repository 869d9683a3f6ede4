#include <gtest/gtest.h>

#include <QLabel>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/gui/screen_factory.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/router_fixture.h"

namespace lumaro::test {
namespace {

TEST(DeviceTypeNameTest, MiniImageFollowsTheDeviceFamily) {
  const std::pair<BciDeviceType, const char*> cases[] = {
      {BciDeviceType::OrvaneBand, "assets/image/band_mini.png"},
      {BciDeviceType::OrvaneHeadphones, "assets/image/headphones_mini.png"},
      {BciDeviceType::OrvaneBuds, "assets/image/whiteCIrcle.png"},
      {BciDeviceType::SinWave, "assets/image/whiteCIrcle.png"},
      {BciDeviceType::Unknown, "assets/image/whiteCIrcle.png"},
  };
  for (const auto& [type, path] : cases) EXPECT_EQ(DeviceTypeName::miniImagePath(type).toStdString(), path);
}

TEST(NeighbourFakesTest, DeviceReportsReachListenersAndNetworkListenersStop) {
  FakeDeviceScreenBloc device;
  int reports = 0;
  // The comparison adds 1 only when the state is a DataResistanceScreenState, so reports counts
  // that one state type.
  auto sub = device.onState(
      [&](const DeviceScreenStatePtr& s) { reports += stateAs<DataResistanceScreenState>(s.get()) != nullptr; });
  // Set before the reports, since the reported state is expected to carry the value 40.
  device.battery = 40;
  device.report<DataResistanceScreenState>();
  device.report<DataResistanceScreenState>();
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(device.state()->batteryLevel, 40);

  FakeApiService api;
  int calls = 0;
  const int id = api.addNetworkListener([&] { ++calls; });
  api.setOffline(true);
  // Going offline has already called the listener once; after this stop, going back online must
  // leave calls at 1.
  api.stopNetworkListener(id);
  api.setOffline(false);
  EXPECT_EQ(calls, 1);
}

class ScreenFactoryTest : public RouterFixture {};

TEST_F(ScreenFactoryTest, UnbuiltScreenOpensAsPlaceholderUnderItsRouteName) {
  openScreen({QStringLiteral("StartScreen")});
  settle();
  openScreen({QStringLiteral("TrackingSettingsScreen"), 3});
  settle();
  EXPECT_EQ(routeNames().back(), "TrackingSettingsScreen");
  // Found by object name, which the placeholder is expected to take from its route.
  auto* page = window.findChild<PlaceholderScreen*>(QStringLiteral("TrackingSettingsScreen"));
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->findChild<QLabel*>(), nullptr);
}

TEST_F(ScreenFactoryTest, RegisteredBuilderGetsTheArgument) {
  QVariant seen;
  screenFactory().registerScreen(QStringLiteral("FAQsScreen"), [&](const QVariant& argument) {
    seen = argument;
    return new QWidget;
  });
  openScreen({QStringLiteral("FAQsScreen"), QStringLiteral("resistance")});
  settle();
  EXPECT_EQ(seen.toString(), QStringLiteral("resistance"));
  EXPECT_EQ(routeNames().back(), "FAQsScreen");
  // The builder refers to the local variable seen, so it must not stay registered after this test
  // returns. The checks above are EXPECTs, which do not return early, so this line runs even when
  // one fails.
  screenFactory().registerScreen(QStringLiteral("FAQsScreen"), nullptr);
}

}  // namespace
}  // namespace lumaro::test
