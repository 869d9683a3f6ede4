// The guided rest: start at the threshold on a measured median, the countdown and rested
// seconds, the volume rule, switching depth, the hand-over to the result; the result's
// bands and its "Ok" and "Repeat" on the route stack; the rest gauges' colour maths and
// pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSettings>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/di/get_it.h"
#include "app/screens/trackings/rest/rest_screen.h"
#include "app/screens/trackings/rest/result_rest_screen.h"
#include "app/screens/trackings/tracking_pop_ups.h"
#include "app/screens/trackings/utils/volume_slots.h"
#include "app/screens/trackings/widgets/circle_rest_animation_widget.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/real_app_window.h"
#include "app/trackings/tracking_screen_fixture.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Drives a rest screen by hand on top of the tracking fixture: a test opens it, feeds it medians
// and moves the scheduler's time. The screen's reactions have been delivered when the helpers
// return, so a test can check right after each call.
class RestScreenTest : public TrackingScreenFixture {
 protected:
  // The length is in seconds. The returned pointer is for looking only and must not be used once
  // the screen has left the route stack.
  RestScreen* openRest(qint64 seconds) {
    auto* screen = new RestScreen(seconds, {.makePlayer = playerFactory()});
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // A new median from the device session's fatigue watch; no time passes.
  void median(double value, bool measured = true) {
    // Both fields are set before the notification, because listeners read the holder when they are
    // told of the change. The completions are delivered last so that the screen has reacted when
    // this returns.
    device->setConcentrationMedian(value);
    device->setConcentrationMedianMeasured(measured);
    device->notifyReadingsForTest({Reading::fatigueWatch});
    deliverCompletions();
  }
  void seconds(int count) {
    // Time moves in steps of one second, as the countdown does. Objects given to deleteLater()
    // need the explicit DeferredDelete pass, since no event loop runs here to remove them.
    for (int i = 0; i < count; ++i) scheduler.advance(1s);
    deliverCompletions();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Looks at the top route anew on each call, so ask only after the change of screen has been
  // settled.
  ResultRestScreen* result() const { return topContent<ResultRestScreen>(); }
};

// A depth pill grows and turns white over 300 ms when chosen, and back when another is.
TEST_F(RestScreenTest, DepthPillAnimatesSizeAndColourOverThreeHundredMilliseconds) {
  // The width is right only after the pending layout request has been handled, so the pill is
  // shown and the request delivered before its face is measured.
  const auto faceOf = [](RestToggleWidget& pill) {
    pill.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return pill.face();
  };
  // Both pills are for the normal depth; the second argument is the depth now chosen, so only the
  // first pill is drawn as chosen. With the same label on both, the widths differ by that state
  // alone.
  RestToggleWidget chosen(RestMode::normal, RestMode::normal, {});
  RestToggleWidget other(RestMode::normal, RestMode::deep, {});
  const int wide = faceOf(chosen)->width();
  const int narrow = faceOf(other)->width();
  ASSERT_LT(narrow, wide);
  EXPECT_EQ(chosen.faceColor(), QColor(Qt::white));
  EXPECT_EQ(other.faceColor(), QColor::fromRgba(0xFF303030));

  // The second step begins where the first one ends, so the order of the two matters: the pill
  // grows and whitens, then shrinks and darkens again.
  const struct {
    RestMode selected;
    int from, to;
    QColor fromColor, toColor;
  } steps[] = {{RestMode::normal, narrow, wide, QColor::fromRgba(0xFF303030), Qt::white},
               {RestMode::deep, wide, narrow, Qt::white, QColor::fromRgba(0xFF303030)}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.to);
    other.setSelected(step.selected);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(other.face()->width(), step.from) << "nothing jumps at once";
    EXPECT_EQ(other.faceColor(), step.fromColor);
    // Half of the 300 ms. The width must lie strictly between the two ends and so must the red
    // channel, between 0x30 and 0xFF.
    scheduler.advance(150ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(other.face()->width(), std::min(narrow, wide));
    EXPECT_LT(other.face()->width(), std::max(narrow, wide));
    EXPECT_GT(other.faceColor().red(), 0x30);
    EXPECT_LT(other.faceColor().red(), 0xFF);
    // 150 + 160 = 310 ms in all, just past the end of the animation, so the final size and colour
    // are due exactly.
    scheduler.advance(160ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(other.face()->width(), step.to);
    EXPECT_EQ(other.faceColor(), step.toColor);
  }
}

TEST_F(RestScreenTest, StartsBelowTheThresholdOfAMeasuredMedianOnly) {
  auto* rest = openRest(300);
  EXPECT_EQ(rest->titleText(), "Waiting...");
  EXPECT_EQ(rest->timeText(), "05:00");
  EXPECT_EQ(rest->footer()->primary()->text(), "Back");
  median(1.2);  // equal to the deep threshold
  EXPECT_FALSE(rest->isRestStarted());
  median(0.5, false);  // not measured: the watch is not running
  EXPECT_FALSE(rest->isRestStarted());
  // Time alone does not move the countdown while the screen waits: five seconds later all 300 are
  // left.
  seconds(5);
  EXPECT_EQ(rest->remainingTime(), 300);
  // The start needs a median strictly under the threshold: 1.1 starts the rest where 1.2 did not.
  median(1.1);
  EXPECT_TRUE(rest->isRestStarted());
  EXPECT_EQ(rest->titleText(), "Rest mode");
  EXPECT_EQ(rest->footer()->primary()->text(), "Stop");
  // Equal to the threshold once running: a rested second, and the volume steps down.
  median(1.2);
  seconds(1);
  EXPECT_EQ(rest->restedSeconds(), 1);
  EXPECT_EQ(rest->remainingTime(), 299);
  // Without a measured median no second counts.
  median(0.5, false);
  seconds(1);
  EXPECT_EQ(rest->restedSeconds(), 1);
}

TEST_F(RestScreenTest, SwitchingDepthWhileWaitingTakesEffectAtTheNextState) {
  auto* rest = openRest(300);
  // 1.5 is too high for the depth the screen opens with but low enough for surface. Choosing
  // surface does not look back at the last median; the same value has to arrive again before the
  // rest starts.
  median(1.5);
  EXPECT_FALSE(rest->isRestStarted());
  rest->selectMode(RestMode::surface);
  EXPECT_FALSE(rest->isRestStarted());
  median(1.5);
  EXPECT_TRUE(rest->isRestStarted());
}

TEST_F(RestScreenTest, VolumeGrowsWithTheDepthUnderTheThreshold) {
  // The playlist is marked for rest and set before the screen opens, so that the screen has a rest
  // sound to play; the assertion on restSound() ends the test otherwise.
  playlists->set({[] {
    Playlist p =
        slotsPlaylist(QStringLiteral("old birds"), QStringLiteral("rain"), QStringLiteral("audio/birds_negative.mp3"));
    p.trainingType = QuickTrainingType::rest;
    return p;
  }()});
  auto* rest = openRest(300);
  ASSERT_TRUE(rest->restSound());
  median(0.6);  // deep 1.2, volumeRest 50: target (1.2 - 0.6) / 1.2 x 0.5 = 0.25
  ASSERT_FALSE(players.empty());
  FakeAudioPlayer* player = players.back();
  EXPECT_TRUE(player->looping());
  // The player begins at the set volume, 50 of 100, and then glides: the target of 0.25 is reached
  // over the following seconds, not at once.
  EXPECT_DOUBLE_EQ(player->volume(), 0.5);
  seconds(3);
  EXPECT_NEAR(player->volume(), 0.25, 0.017);
}

TEST_F(RestScreenTest, FullRestGivesOneHundredAndTheLastSecondShowsZero) {
  auto* rest = openRest(300);
  median(0.6);
  seconds(299);
  // 299 of 300 seconds rested is 299 / 300 x 100 = 299 / 3, about 99.67 %.
  EXPECT_NEAR(rest->_calculateProgress(), 299.0 / 3, 1e-9);
  seconds(1);
  EXPECT_EQ(rest->remainingTime(), 0);
  // When no time is left the gauge falls to 0 instead of reaching 100. The full 100 % appears only
  // on the result screen, which comes with the next second.
  EXPECT_EQ(rest->_calculateProgress(), 0);
  EXPECT_EQ(rest->animation()->valueText(), "0");
  seconds(1);
  settle();
  ASSERT_TRUE(result());
  EXPECT_EQ(result()->percent(), 100);
  // The result has taken the place of the rest screen; a second unnamed route would show that it
  // had been put on top.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "-"}));
}

TEST_F(RestScreenTest, StopAfterSixtyRestedSecondsGivesTwenty) {
  auto* rest = openRest(300);
  median(0.6);
  seconds(60);
  // The footer has one handler for both of its labels: after the start it stops the rest and leads
  // to the result, before the start it goes back. Here 60 of 300 seconds is 20 %.
  rest->onFooterPressed();
  seconds(1);
  ASSERT_TRUE(result());
  EXPECT_EQ(result()->percent(), 20);
  // A zero length must give 0 rather than a division by zero.
  EXPECT_EQ(restedPercent(0, 0), 0);  // a rest of no length
}

TEST_F(RestScreenTest, BackBeforeTheStartReturns) {
  auto* rest = openRest(300);
  rest->onFooterPressed();
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen"}));
}

TEST_F(RestScreenTest, ResultBandsAndRepeatReturnToTheOffer) {
  struct Row {
    int percent;
    QRgb color;
    const char* text;
  };
  // The rows stand on both sides of each edge: red up to 33, yellow from 34 to 66, green from 67.
  // Only the opening words of each title are compared.
  for (const Row& r :
       {Row{33, 0xFFFF626A, "If you feel rested"}, Row{34, 0xFFFFECA8, "You've rested well"},
        Row{66, 0xFFFFECA8, "You've rested well"}, Row{67, 0xFFAAFFAB, "You've had an excellent rest"}}) {
    ResultRestScreen screen(r.percent);
    EXPECT_EQ(ResultRestScreen::bandColor(r.percent), QColor::fromRgba(r.color)) << r.percent;
    EXPECT_TRUE(screen.getTitle().startsWith(QString::fromUtf8(r.text))) << r.percent;
  }
  showRestPopUp(Qt::green, &window, QStringLiteral("Fast"), 3, 1, 2, playerFactory());
  settle();
  auto* offer = topContent<RestPopUp>();
  ASSERT_TRUE(offer);
  offer->continueToRest();
  settle();
  auto* rest = topContent<RestScreen>();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->restTime(), 120);
  // The rest has to start first, or the footer press would lead back to the offer and no result
  // would be shown.
  median(0.6);
  rest->onFooterPressed();
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "sheet", "-"}));
  // A marker value: Repeat must leave the fatigue reading as it is, whereas "Ok" begins a new work
  // period.
  device->fatigue = 7;
  result()->onRepeat();
  settle();
  // Repeat removes only the result, so the sheet with the offer is on top again.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "sheet"}));
  EXPECT_EQ(device->fatigue, 7);
}

// "Ok" over the real root view with the fakes of every holder.
TEST(ResultRestScreenOk, StartsANewWorkPeriodAndReturnsToTheMainScreen) {
  ManualScheduler scheduler;
  ScopedLanguage language{QStringLiteral("en")};
  TempDir folder;
  getIt.resetForTesting();
  auto preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder.path() / "p.ini").string()), QSettings::IniFormat);
  registerSignedOutServices(preferences);
  const app::Instant now{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}};
  // The wall clock is held at one moment, so the new start of work can be compared exactly with
  // now.
  app::setWallClock([now] { return now; });
  RealAppWindow app(scheduler);
  auto* root = app.root;
  const auto settle = [&app] { app.settle(); };
  appRouter.startWith(new ResultRestScreen(80));
  settle();
  auto* result = qobject_cast<ResultRestScreen*>(app.top());
  ASSERT_TRUE(result);
  // The holder is read from the screen's own surroundings, and the cast proves that it is the fake
  // whose fields are checked below.
  auto device = std::dynamic_pointer_cast<FakeDeviceScreenBloc>(readProvided<DeviceScreenBloc>(result));
  ASSERT_TRUE(device);
  device->tab = 3;
  // A rest still running for five minutes, which "Ok" has to clear. The tab set above must survive
  // the change of screen.
  device->restUntil = now + 5min;
  result->onOk();
  settle();
  ASSERT_EQ(root->navigator()->stack().routes().size(), 1u);
  EXPECT_EQ(root->navigator()->stack().top()->spec.name, QStringLiteral("MainScreen"));
  EXPECT_EQ(device->acFatigueStart, now);
  EXPECT_FALSE(device->restUntil);
  EXPECT_EQ(device->currentTab(), 3);
  // The library's accumulation starts again with the work period.
  EXPECT_EQ(device->fatigueResets, 1);
  ASSERT_EQ(device->fatigueStates.size(), 1u);
  EXPECT_EQ(device->fatigueStates[0], AcFatigueState::littleTired);
  // The root goes first, while the router and the container it was built on are still set up. The
  // clock and the container are shared by the whole process, so they are reset last for the tests
  // that follow.
  delete root;
  appRouter.setNavigatorKey(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app::setWallClock({});
  getIt.resetForTesting();
}

TEST(RestGauges, ColourMaths) {
  using namespace gradient_slider;
  EXPECT_EQ(colorAtPosition(0.5), QColor::fromRgba(0xFFFFECA8));
  EXPECT_EQ(colorAtPosition(1.0), QColor::fromRgba(0xFFC72323));
  EXPECT_EQ(colorAtPosition(0), QColor::fromRgba(0xFFAAFFAB));
  // Values run from 0 to 2 and a position is the value / 2. A value of 2.7 gives 1.35, past the
  // end, and takes the end colour.
  EXPECT_EQ(colorAtPosition(2.7 / 2), QColor::fromRgba(0xFFC72323));
  EXPECT_EQ(colorCutoff(1.2), QColor::fromRgba(0xFFC72323));
  // A threshold of 1.2 is plain red; higher ones lie nearer to yellow, with 1.5 at 0.7 of the way
  // to red and 1.8 at half.
  EXPECT_EQ(colorCutoff(1.5), lerp(QColor::fromRgba(0xFFFFECA8), QColor::fromRgba(0xFFC72323), 0.7));
  EXPECT_EQ(colorCutoff(1.8), lerp(QColor::fromRgba(0xFFFFECA8), QColor::fromRgba(0xFFC72323), 0.5));
  EXPECT_DOUBLE_EQ(xOf(1.2, 240), 144);  // 60 %
  EXPECT_DOUBLE_EQ(xOf(1.5, 240), 180);  // 75 %
  // The level is measured from the top, so an empty gauge has it at the full height of 165 and a
  // full one at 0.
  EXPECT_DOUBLE_EQ(WavePainter::level(0, 165), 165);
  EXPECT_DOUBLE_EQ(WavePainter::level(100, 165), 0);
  CircleRestAnimationWidget gauge(57.9);
  // The text drops the fraction and does not round: 57.9 shows as 57.
  EXPECT_EQ(gauge.valueText(), "57");
}

TEST(RestGauges, PixelProbes) {
  ManualScheduler scheduler;
  // The bar: the dot of a value above 2 at the right end in red, the deep marker in red.
  QColor thumb;
  GradientSliderWidget bar(
      {.middleStop = 0.1, .value = 2.7, .marker = 1.2, .onThumbColor = [&](const QColor& c) { thumb = c; }});
  QImage image(bar.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  bar.render(&image);
  const QRectF area = bar.area();
  EXPECT_EQ(thumb, QColor::fromRgba(0xFFC72323));
  EXPECT_EQ(image.pixelColor(QPointF(area.right() - 2, area.center().y()).toPoint()), QColor::fromRgba(0xFFC72323));
  // The marker's place is 1.2 / 2 x 240 = 144 from the left of the bar; the probe is taken 4
  // pixels above the track, clear of its own colours.
  EXPECT_EQ(image.pixelColor(QPointF(area.left() + 144, area.top() - 4).toPoint()), QColor::fromRgba(0xFFC72323));
  // With a label but no second label, the second marker is not drawn.
  GradientSliderWidget labelled(
      {.value = 0, .marker = 0.4, .secondMarker = 1.6, .markerLabel = QStringLiteral("Goal")});
  QImage second(labelled.size(), QImage::Format_ARGB32);
  second.fill(Qt::black);
  labelled.render(&second);
  const QRectF a2 = labelled.area();
  // The second marker would stand at 1.6 / 2 x 240 = 192. The pixel there must equal the one at
  // (1, 1), plain background, while the first marker at 0.4 / 2 x 240 = 48 is white.
  EXPECT_EQ(second.pixelColor(QPointF(a2.left() + 192, a2.top() - 5).toPoint()), second.pixelColor(1, 1));
  EXPECT_EQ(second.pixelColor(QPointF(a2.left() + 48, a2.top() - 5).toPoint()), QColor(Qt::white));
  // The gauge: empty at 0 %, wave colour near the bottom at 100 %.
  QImage empty(165, 165, QImage::Format_ARGB32);
  empty.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&empty);
    WavePainter::paint(p, QSizeF(165, 165), 0, 0);
  }
  EXPECT_EQ(empty.pixelColor(82, 120), QColor(Qt::black));
  QImage full(165, 165, QImage::Format_ARGB32);
  full.fill(Qt::transparent);
  {
    QPainter p(&full);
    WavePainter::paint(p, QSizeF(165, 165), 0, 100);
  }
  // The probe is high up in the gauge, at 40 of 165, where only a high level brings the wave. Some
  // blue tells the wave from the black of the empty gauge.
  EXPECT_GT(full.pixelColor(82, 40).blue(), 40);
}

}  // namespace
}  // namespace lumaro::test
