// The tracking screens in their main states at the design size, for a person to look at
// (build/screenshots/tracking).

#include <gtest/gtest.h>

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

#include "app/screens/trackings/rest/rest_screen.h"
#include "app/screens/trackings/rest/result_rest_screen.h"
#include "app/screens/trackings/settings/custom_preset_screen.h"
#include "app/screens/trackings/settings/tracking_settings_screen.h"
#include "app/screens/trackings/tracking_pop_ups.h"
#include "app/screens/trackings/widgets/custom_slider_widget.h"
#include "app/support/gallery.h"
#include "app/theme/design_units.h"
#include "app/trackings/tracking_screen_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class TrackingGalleryTest : public TrackingScreenFixture {};

// The small displays of the tracking tab show their metric's title whole in every
// language: "Когнитивный показатель" is set smaller rather than cut to "Когнитивный по…".
TEST_F(TrackingGalleryTest, SmallDisplaysShowTheirTitlesWhole) {
  GalleryTheme theme;
  for (const char* title : {"Cognitive score", "Когнитивный показатель", "Puntuación cognitiva"}) {
    CustomSliderWidget small({.lowerValue = 40,
                              .upperValue = 100,
                              .isSmall = true,
                              .value = 70,
                              .title = QString::fromUtf8(title),
                              .isPercent = true,
                              .isActive = true});
    // No layout places this widget, so it takes its own size hint, and the caption is checked at
    // that size. A caption cut short would differ from the title given.
    small.resize(small.sizeHint());
    EXPECT_EQ(small.shownCaption(), QString::fromUtf8(title));
  }
}

TEST_F(TrackingGalleryTest, Gallery) {
  // Window, navigator and design units are all set to the same size, so each unit factor is 1 and
  // the pictures show the layout at its design measures.
  window.resize(390, 766);
  navigator->resize(390, 766);
  DesignUnits::setScreenSize(QSizeF(390, 766));
  GalleryTheme theme;
  // Settling comes before the capture, so that a picture shows the finished screen and not a route
  // still on its way in.
  const auto shoot = [&](const QString& name) {
    settle();
    return captureGalleryPage(QStringLiteral("tracking"), name, window);
  };
  // The value goes both to the live reading and to the one-minute chart series, so that the number
  // and the curve in a picture agree. Each call adds a point, and later pictures show a longer
  // curve.
  auto pointAt = [&](double value) {
    live->values[TypeTracking::cognitive] = value;
    TimeSeriesValues point;
    point.value = value;
    device->chartSeries(TimeFrame::m1)->push_back(point);
  };
  device->setFatigueSlots(
      {{.startTime = "2025-03-14T09:00:00.000", .endTime = "2025-03-14T09:40:00.000", .fatigue = 4.0},
       {.startTime = "2025-03-14T10:00:00.000", .endTime = "2025-03-14T10:20:00.000", .fatigue = 6.5}});
  // These readings are in place before the screen opens, yet the first picture is taken before
  // goLive(), so it shows the inactive tab.
  live->values[TypeTracking::focus] = 82;
  live->values[TypeTracking::concentration] = 3.456;
  auto* screen = openTrackingScreen();
  shoot(QStringLiteral("tab_inactive"));
  goLive();
  device->workStart = now - 35min;
  const struct {
    const char* name;
    double value, fatigue;
  } states[] = {{"tab_green", 70, 1.0}, {"tab_yellow", 99.5, 4.0}, {"tab_red", 30, 8.0}};
  for (const auto& s : states) {
    pointAt(s.value);
    setFatigue(s.fatigue);
    shoot(QString::fromLatin1(s.name));
  }
  // The fatigue card's bands, scrolled into view.
  auto* scroll = screen->findChild<QScrollArea*>();
  for (const auto& [name, f] :
       {std::pair{"fatigue_low", 1.0}, std::pair{"fatigue_mild", 4.0}, std::pair{"fatigue_high", 8.0}}) {
    setFatigue(f);
    scroll->verticalScrollBar()->setValue(300);
    shoot(QString::fromLatin1(name));
  }
  // Back to the top, so that the sheets below are pictured over the start of the tab.
  scroll->verticalScrollBar()->setValue(0);
  screen->onSliderTap(-1);
  shoot(QStringLiteral("sheet_thresholds"));
  // Each sheet or screen is closed and settled before the next one opens; otherwise they would
  // pile up on the route stack and show in later pictures.
  appRouter.goBack();
  settle();
  screen->onRestOffer();
  shoot(QStringLiteral("sheet_rest_offer"));
  appRouter.goBack();
  settle();

  for (const auto& [name, mode] : {std::pair{"light", RestMode::surface}, std::pair{"normal", RestMode::normal},
                                   std::pair{"deep", RestMode::deep}}) {
    auto* rest = new RestScreen(420, {.makePlayer = playerFactory()});
    appRouter.goTo(rest);
    settle();
    // The depth is chosen before the median arrives, because a new depth takes effect only with
    // the next device state. A median of 2.0 keeps the screen waiting, and 0.9 is low enough to
    // start the rest at each depth.
    rest->selectMode(mode);
    device->setConcentrationMedian(2.0);
    device->setConcentrationMedianMeasured(true);
    device->emitForTest(makeDeviceState<DataResistanceScreenState>());
    shoot(QStringLiteral("rest_waiting_") + QString::fromLatin1(name));
    device->setConcentrationMedian(0.9);
    device->emitForTest(makeDeviceState<DataResistanceScreenState>());
    // The rest counts by the second, so time moves in steps of one. Ninety seconds of 420 is about
    // 21 % of the rest.
    for (int i = 0; i < 90; ++i) scheduler.advance(1s);
    shoot(QStringLiteral("rest_running_") + QString::fromLatin1(name));
    appRouter.goBack();
    settle();
  }
  // One percentage for each colour band of the result: 20 is red, 50 yellow and 90 green.
  for (int percent : {20, 50, 90}) {
    appRouter.goTo(new ResultRestScreen(percent));
    shoot(QStringLiteral("result_%1").arg(percent));
    appRouter.goBack();
    settle();
  }
  auto* settingsScreen = new TrackingSettingsScreen({.makePlayer = playerFactory()});
  appRouter.goTo(settingsScreen);
  shoot(QStringLiteral("settings_top"));
  // The preset card's arrows stand where its layout puts them in the picture.
  EXPECT_EQ(expectDrawnWhereTheyStand(window, "BciArrowButton"), 2);
  auto* settingsScroll = settingsScreen->findChild<QScrollArea*>();
  // The maximum is asked of the scroll bar and not written as a number, so the picture shows the
  // end of the page however long it grows.
  settingsScroll->verticalScrollBar()->setValue(settingsScroll->verticalScrollBar()->maximum());
  shoot(QStringLiteral("settings_bottom"));
  appRouter.goBack();
  settle();
  // Without an argument the screen opens as an empty form; the call further down hands it a preset
  // to edit, with the trackings borrowed from the second ready preset.
  appRouter.goTo(new TrackingCustomPresetScreen);
  shoot(QStringLiteral("custom_preset_new"));
  appRouter.goBack();
  settle();
  appRouter.goTo(new TrackingCustomPresetScreen({.name = QStringLiteral("Evening"),
                                                 .description = QStringLiteral("Quiet work"),
                                                 .trackings = readyPresets()[1].trackings,
                                                 .color = 0xFF6E93E6}));
  shoot(QStringLiteral("custom_preset_edit"));
  // The factors are static and outlive this test, so they are left at the design size.
  DesignUnits::setScreenSize(QSizeF(390, 766));
}

}  // namespace
}  // namespace lumaro::test
