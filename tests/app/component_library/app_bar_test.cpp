/*
 * Checks the app bar from its plain rules up to the built widget. The first tests feed numbers to
 * the functions that turn ohms into bars and work time with fatigue into a status. The later ones
 * build the slot view or a whole bar over fake neighbours, change the fakes' fields, send a report
 * and look at what the bar shows. A changed field reaches the bar only with the report or
 * notification that follows it, and rebuilt child widgets are looked for after the event loop has
 * run.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "app/component_library/app_bar_slots_view.h"
#include "app/component_library/app_bar_status.h"
#include "app/component_library/bci_app_bar.h"
#include "app/component_library/bci_connect_to_device_button.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/kit_fixture.h"
#include "app/support/paint_recorder.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using S_ = AppBarTimerStatus;

TEST(AppBarStatusTest, KiloOhmRule) {
  // Ohms are cut down to whole kilo-ohms before the level is chosen, so 500999 still counts as 500
  // and keeps three bars, while 501000 drops to two. The upper limits are 500, 800 and 1000 for
  // three, two and one bar; above 1000 the dot goes out too. Results are held between 0 and 3000:
  // -20 gives 0, and 5e6 gives 3000 instead of 5000.
  const std::tuple<double, int, int, bool> cases[] = {
      // ohms, kilo-ohms, lit bars, green dot
      {500000, 500, 3, true}, {500999, 500, 3, true},   {501000, 501, 2, true},    {800999, 800, 2, true},
      {801000, 801, 1, true}, {1000000, 1000, 1, true}, {1001000, 1001, 0, false}, {5e6, 3000, 0, false},
      {-20, 0, 3, true},      {0, 0, 3, true},
  };
  for (const auto& [ohms, kilo, bars, green] : cases) {
    EXPECT_EQ(resistanceKiloOhms(ohms), kilo) << ohms;
    EXPECT_EQ(electrodeLevel(resistanceKiloOhms(ohms)), (ElectrodeLevel{bars, green})) << ohms;
  }
}

class AppBarTest : public KitFixture {
 protected:
  // A bar under `root` over a connected headband with the given electrodes' readings.
  BciAppBar* connectedBar(QWidget& root, std::vector<Resistance> resistances) {
    // The connection, the device's readings and both providers are in place before the bar is
    // created, so it is built in its connected form from the start.
    containerApiService()->offline = false;
    device->connected = true;
    device->battery = 80;
    device->resistanceList = std::move(resistances);
    provide<DeviceScreenBloc>(&root, [device = device] { return device; });
    provide<TrackingSettingsCubit>(&root, [tracking = tracking] { return tracking; });
    // Owned by root through Qt's parent link, so the returned pointer is valid only as long as
    // root lives.
    auto* bar = new BciAppBar(&root);
    root.resize(390, 56);
    root.show();
    return bar;
  }

  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
  std::shared_ptr<FakeTrackingSettingsCubit> tracking = std::make_shared<FakeTrackingSettingsCubit>();
};

TEST_F(AppBarTest, StatusRule) {
  const app::Instant now{std::chrono::seconds(1'000'000)};
  struct Case {
    // Empty means that no work has been started.
    std::optional<app::Duration> ago;
    int fatigue;
    S_ status;
    const char* text;
  };
  // Time is counted in whole minutes: 59 s is still none and shows dots, 60 s is the first, and
  // 5100 s is 85 minutes, or 1h 25m. Both fatigue limits belong to the higher status, so 29 stays
  // enabled, 30 is lite and 60 is hard. Fatigue also outranks missing work time: the status
  // changes while the text stays at dots.
  const Case cases[] = {
      {std::nullopt, 0, S_::disabled, "..."},
      {std::nullopt, 30, S_::liteFatigue, "..."},
      {std::nullopt, 60, S_::hardFatigue, "..."},
      {59s, 0, S_::disabled, "..."},
      {60s, 0, S_::enabled, "0h 1m"},
      {5100s, 29, S_::enabled, "1h 25m"},
      {5100s, 30, S_::liteFatigue, "1h 25m"},
      {5100s, 59, S_::liteFatigue, "1h 25m"},
      {5100s, 60, S_::hardFatigue, "1h 25m"},
      {5100s, 100, S_::hardFatigue, "1h 25m"},
  };
  for (const auto& c : cases) {
    std::optional<app::Instant> start;
    if (c.ago) start = now - *c.ago;
    const auto shown = appBarSlotStatus(start, now, 30, 60, c.fatigue);
    EXPECT_EQ(shown.status, c.status) << toString(c.status).toStdString() << " " << c.fatigue;
    EXPECT_EQ(shown.text, QString::fromUtf8(c.text));
  }
  // 2.999 of accumulated fatigue is the value 29: below the limit of 30.
  EXPECT_EQ(appBarSlotStatus(std::nullopt, now, 30, 60, static_cast<int>(2.999 * 10)).status, S_::disabled);
  EXPECT_EQ(toString(S_::liteFatigue), QStringLiteral("AppBarTimerStatus.liteFatigue"));
  EXPECT_EQ(buildTextColor(S_::disabled), QColor(255, 255, 255, 77));
  EXPECT_EQ(buildTextColor(S_::hardFatigue), QColor(0xFFFF626A));
}

TEST_F(AppBarTest, OfflineDisablesTheSlotUntilNextValues) {
  auto api = std::make_shared<FakeApiService>();
  {
    // The inner block ends the view's life before the fake service is checked for leftover
    // listeners.
    AppBarSlotsView slot({.fatigueValue = 70}, api);
    EXPECT_EQ(slot.shown().status, S_::hardFatigue);
    api->setOffline(true);
    // Going offline replaces the status with the default one at once, without new values.
    EXPECT_EQ(slot.shown(), AppBarSlotStatus{});
    // The same values as before bring the status back although the service is still offline: only
    // the change to offline clears the slot.
    slot.setValues({.fatigueValue = 70});
    EXPECT_EQ(slot.shown().status, S_::hardFatigue);
    EXPECT_EQ(api->listeners.size(), 1u);
  }
  // The view has to remove its listener when destroyed, or the service would later call into a
  // dead object.
  EXPECT_TRUE(api->listeners.empty());
}

TEST_F(AppBarTest, LostDeviceSwitchesToTheConnectButton) {
  QWidget root;
  device->model = DeviceModel{BciDeviceType::OrvaneBand};
  // The device's model is set before this call, as the bar is built inside it. Each of the two
  // readings gets an indicator, even the one of 2000 kilo-ohms, which lights no bar.
  auto* bar = connectedBar(root, {{"T3", 200000}, {"T4", 2e6}});
  EXPECT_TRUE(bar->isConnected());
  EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("deviceGroup")), nullptr);
  EXPECT_EQ(bar->findChildren<ElectrodeResistanceIndicator*>().size(), 2);

  // The session repeats the same report many times a second: the group stays as built.
  QWidget* group = bar->findChild<QWidget*>(QStringLiteral("deviceGroup"));
  device->report<DataResistanceScreenState>();
  QApplication::processEvents();
  EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("deviceGroup")), group);

  device->battery = 55;
  device->resistanceList = {};
  device->report<DataResistanceScreenState>();
  // The battery value is updated during the report itself, while the child widgets are checked
  // after the events are processed.
  EXPECT_EQ(bar->deviceBattery(), 55);
  QApplication::processEvents();
  EXPECT_EQ(bar->findChildren<ElectrodeResistanceIndicator*>().size(), 0);
  // With no readings the electrodes' place in the group is still there, only without indicators.
  EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("electrodesTap")), nullptr);

  device->report<DeviceNotConnectedState>();
  QApplication::processEvents();
  EXPECT_FALSE(bar->isConnected());
  EXPECT_NE(bar->findChild<BciConnectToDeviceButton*>(), nullptr);
  // A reading alone does not bring the group back after a loss, even with the device connected
  // again.
  device->connected = true;
  device->report<DataResistanceScreenState>();
  EXPECT_FALSE(bar->isConnected());
}

TEST_F(AppBarTest, TheFatigueWatchsStepMovesOnlyTheSlotView) {
  QWidget root;
  auto* bar = connectedBar(root, {{"T3", 200000}});
  QWidget* group = bar->findChild<QWidget*>(QStringLiteral("deviceGroup"));
  ASSERT_NE(group, nullptr);

  // Every second the watch steps: the device group stays as built, the slot view shows
  // the new work time and fatigue.
  device->workStart = app::currentInstant() - 5100s;
  device->fatigue = 6.5;
  device->notifyReadingsForTest({Reading::fatigueWatch});
  QApplication::processEvents();
  EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("deviceGroup")), group);
  EXPECT_EQ(bar->slotsView()->shown().status, S_::hardFatigue);
  EXPECT_EQ(bar->slotsView()->shown().text, QStringLiteral("1h 25m"));

  // The next step within the same minute shows the same: nothing is painted.
  PaintRecorder paints(&root);
  // Drops what was recorded so far, so that only painting caused by the next step counts.
  paints.reset();
  device->notifyReadingsForTest({Reading::fatigueWatch});
  paints.paintNow();
  EXPECT_TRUE(paints.paints.empty()) << paints.paints.size() << " paint events for the same status";
}

}  // namespace
}  // namespace lumaro::test
