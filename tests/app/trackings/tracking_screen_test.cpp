// The Tracking tab and its two sheets: colours, activity, the rest offer, the slot rows,
// the threshold pop-up's value, colours, Save, Pin and dismissal, the rest offer's range
// and its hand-over to the rest screen, visibility, and what a live state repaints.

#include <gtest/gtest.h>

#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/screens/trackings/settings/button_go_to_settings.h"
#include "app/screens/trackings/tracking_pop_ups.h"
#include "app/screens/trackings/widgets/custom_slider_widget.h"
#include "app/screens/trackings/widgets/rest_card_widget.h"
#include "app/support/paint_recorder.h"
#include "app/trackings/tracking_screen_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Cases drive the screen by changing the fixture's fakes first and telling the session afterwards,
// because the screen takes in a change with a reading or a state. The helpers here hold the two
// pieces of setup that recur.
class TrackingScreenTest : public TrackingScreenFixture {
 protected:
  // Puts the value both in the live values and at the end of the m1 series, then tells every
  // reading and settles, so the screen is current on return. Points pile up over repeated calls;
  // nothing here clears the series.
  void setCognitive(double value) {
    live->values[TypeTracking::cognitive] = value;
    TimeSeriesValues point;
    point.value = value;
    device->chartSeries(TimeFrame::m1)->push_back(point);
    update();
  }
  // Times are ISO text as the backend type holds them. A null fatigue stays null in the slot,
  // which is how the slot rows are tested without a measurement.
  static api::AcFatigueSlotData slot(const char* start, const char* end, std::optional<double> fatigue) {
    return {.startTime = QString::fromLatin1(start), .endTime = QString::fromLatin1(end), .fatigue = fatigue};
  }
};

TEST_F(TrackingScreenTest, PinnedColourFollowsTheValueAgainstTheThresholds) {
  auto* screen = openTrackingScreen();
  goLive();
  struct Row {
    int preset;  // 0: Productivity 40..100, 1: Effectivity 40..80
    double value;
    QRgb color;
  };
  const Row rows[] = {{0, 100, kTrackingGreen}, {0, 120, kTrackingGreen},   {0, 99.5, kTrackingYellow},
                      {0, 60, kTrackingGreen},  {0, 40.5, kTrackingYellow}, {0, 39, kTrackingRed},
                      {1, 85, kTrackingRed},    {1, 79.5, kTrackingYellow}, {1, 60, kTrackingGreen}};
  for (const auto& r : rows) {
    // The preset goes first, so the rebuild that setCognitive causes already judges the value by
    // this row's thresholds.
    settings->changePresetSettings(r.preset);
    setCognitive(r.value);
    EXPECT_EQ(screen->pinnedColor(), QColor::fromRgba(r.color)) << r.preset << " " << r.value;
    EXPECT_EQ(screen->pinnedSlider()->currentColor(), QColor::fromRgba(r.color));
  }
  // The last row left preset 1 selected, and the button and the third small display must have
  // followed it.
  EXPECT_EQ(screen->settingsButton()->text(), "Effectivity");
  EXPECT_EQ(screen->smallSlider(2)->fields().title, "Calmness");
}

TEST_F(TrackingScreenTest, TurnsLiveAtTheBaselinesAndInactiveWhenTheDeviceGoes) {
  // A value is present before the baselines, so the "-" below proves that inactivity hides it, not
  // that there is nothing to show.
  live->values[TypeTracking::cognitive] = 70;
  auto* screen = openTrackingScreen();
  EXPECT_FALSE(screen->isTrackingActive());
  EXPECT_EQ(screen->pinnedSlider()->valueText(), "-");
  EXPECT_EQ(screen->restCard()->badgeText(), "");
  // A tap does nothing while inactive.
  screen->onSliderTap(-1);
  // Settling lets a sheet that was pushed by mistake reach the stack before the route names are
  // read.
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "TrackingScreen"}));

  goLive();
  EXPECT_TRUE(screen->isTrackingActive());
  EXPECT_EQ(screen->pinnedSlider()->valueText(), "70");
  EXPECT_EQ(screen->pinnedSlider()->statusText(), "Excellent!");

  // The flag drops before the state goes out, so the screen already finds the device gone when the
  // state reaches it.
  device->device = false;
  device->emitForTest(makeDeviceState<DeviceNotConnectedState>());
  settle();
  EXPECT_FALSE(screen->isTrackingActive());
  EXPECT_EQ(screen->pinnedSlider()->valueText(), "-");
}

// Neighbouring rows sit on either side of a limit: at 14 minutes of work a fatigue of 2.0 is
// refused and 3.0 opens; at a fatigue of 5.0, 4 min 59 s is refused and 5 min opens. At 20 minutes
// the offer opens even with no fatigue.
TEST_F(TrackingScreenTest, RestOfferOpensOnlyWhenRestIsAllowed) {
  auto* screen = openTrackingScreen();
  goLive();
  struct Row {
    std::chrono::seconds work;
    double f;
    bool opens;
    double minimum, maximum, value;
  };
  const Row rows[] = {{14min, 2.0, false, 0, 0, 0}, {14min, 3.0, true, 1, 3, 2}, {4min + 59s, 5.0, false, 0, 0, 0},
                      {5min, 5.0, true, 1, 1, 1},   {20min, 0.0, true, 2, 6, 4}, {35min, 0.0, true, 4, 10, 7}};
  for (const auto& r : rows) {
    // The work start is set before the fatigue because setFatigue tells the readings, and the
    // screen then works out the offer from both.
    device->workStart = now - r.work;
    setFatigue(r.f);
    settle();
    EXPECT_EQ(screen->restCard()->fields().isRestAvailable, r.opens) << r.work.count();
    // The offer is requested in the refused rows too, so the refusal is checked in the handler and
    // not just in the card's flag.
    screen->onRestOffer();
    settle();
    auto* offer = topContent<RestPopUp>();
    ASSERT_EQ(offer != nullptr, r.opens) << r.work.count();
    if (!offer) continue;
    EXPECT_EQ(offer->minimum(), r.minimum);
    EXPECT_EQ(offer->maximum(), r.maximum);
    // The first choice is the middle of the range: 1 to 3 gives 2, 2 to 6 gives 4, and 4 to 10
    // gives 7.
    EXPECT_EQ(offer->chosenMinutes(), r.value);
    // Closes the sheet so that the next row starts on the tracking screen; otherwise topContent
    // would find this offer again and a refused row would fail.
    appRouter.goBack();
    settle();
  }
  // Without a work start nothing is offered.
  device->workStart.reset();
  // High fatigue alone must not open the offer when there is no work time to measure.
  setFatigue(9);
  settle();
  screen->onRestOffer();
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "TrackingScreen"}));
}

// With 35 minutes of work the sheet opens, words the slow growth of fatigue, and passes control to
// the rest screen.
TEST_F(TrackingScreenTest, RestOfferRangeTextAndHandOverToTheRestScreen) {
  auto* screen = openTrackingScreen();
  goLive();
  device->workStart = now - 35min;
  setFatigue(1);
  settle();
  screen->onRestOffer();
  settle();
  auto* offer = topContent<RestPopUp>();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->accumulationText(), "Fatigue accumulates slowly, take a break ");
  offer->choose(5);
  // The leading space and the fixed decimal are part of the text: a choice of 5 reads " 5.0 min.".
  EXPECT_EQ(offer->restTimeText(), " 5.0 min.");
  offer->choose(9);
  offer->continueToRest();
  settle();
  // The rest screen is pushed over the sheet, which stays in the stack beneath it.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "TrackingScreen", "sheet", "RestScreen"}));
}

// The screen never goes live here, so the rows and the heading are shown to depend on the slots
// alone and not on an active device.
TEST_F(TrackingScreenTest, SlotRowsAndTheirTotal) {
  // The third slot ends before it starts, and the fourth has no fatigue.
  device->setFatigueSlots({slot("2025-03-14T10:00:00.000", "2025-03-14T10:40:00.000", 4.0),
                           slot("2025-03-14T10:00:00.000", "2025-03-14T10:20:00.000", 4.0),
                           slot("2025-03-14T11:20:00.000", "2025-03-14T10:00:00.000", 4.0),
                           slot("2025-03-14T12:00:00.000", "2025-03-14T12:30:00.000", std::nullopt)});
  auto* screen = openTrackingScreen();
  // A reversed slot counts by its absolute length: 40 + 20 + 80 + 30 = 170 minutes, which is 2h
  // 50m.
  EXPECT_EQ(screen->slotsHeading(), "Today: 4 slots | 2h 50m ");
  const auto rows = screen->slotRows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (QStringList{"Slot 01", "10:00 - 10:40", "40 min", "Normal", "40%"}));
  // The word rates fatigue against time: 4.0 over 40 minutes is "Normal", and the same 4.0 over 20
  // minutes is "Fast".
  EXPECT_EQ(rows[1][3], "Fast");
  // A missing fatigue reads as zero, hence "Slowly" and 0%.
  EXPECT_EQ(rows[3], (QStringList{"Slot 04", "12:00 - 12:30", "30 min", "Slowly", "0%"}));

  // As the session does when today's slots arrive.
  device->setFatigueSlots({});
  // Replacing the slots tells the screen nothing by itself; this state makes it read them again.
  device->emitForTest(makeDeviceState<DataNfbState>());
  settle();
  EXPECT_EQ(screen->slotsHeading(), "Today: 0 slots | 0h 0m ");
  EXPECT_TRUE(screen->slotRows().empty());
}

// The pop-up takes its number once, at opening, while its colour keeps following the live value.
TEST_F(TrackingScreenTest, ThresholdPopUpWritesTheValueOnceAndColoursItLive) {
  auto* screen = openTrackingScreen();
  settings->changePresetSettings(1);  // Effectivity: cognitive 40..80 pinned
  goLive();
  setCognitive(55.6);
  // Index -1 stands for the pinned display; 0 and up are positions in the preset's list of
  // trackings.
  screen->onSliderTap(-1);
  settle();
  auto* popUp = topContent<TrackingPopUp>();
  ASSERT_TRUE(popUp);
  // 55.6 is rounded to a whole number on a percent scale.
  EXPECT_EQ(popUp->valueText(), "56");
  EXPECT_EQ(popUp->unit(), "%");
  struct Row {
    double live;
    QRgb color;
  };
  for (const Row& r :
       {Row{60, 0xFF8BFF89}, Row{41, 0xFFFFE27B}, Row{79, 0xFFFFE27B}, Row{39, 0xFFFF626A}, Row{81, 0xFFFF626A}}) {
    // Against 40..80, 60 is inside, 41 and 79 are close to a threshold, and 39 and 81 are outside.
    // The text must still read 56 throughout.
    setCognitive(r.live);
    EXPECT_EQ(popUp->valueColor(), QColor::fromRgba(r.color)) << r.live;
    EXPECT_EQ(popUp->valueText(), "56");
  }
  // A scale that ends below 100 has no unit and keeps a real's decimal.
  EXPECT_EQ(trackingPopUpValueText({.endValue = 10, .typeTracking = TypeTracking::concentration}, 3.0), "3.0");
  // A relaxation tracking is coloured by the value the screen shows.
  live->values[TypeTracking::relaxation] = 7;
  EXPECT_EQ(trackingPopUpValue(TypeTracking::relaxation, *device, live.get()), 7);
}

TEST_F(TrackingScreenTest, PinKeepsTheMovedThresholdsSaveStoresThemAndDismissingStoresNothing) {
  auto* screen = openTrackingScreen();
  settings->changePresetSettings(1);  // Effectivity: cognitive pinned, focus 50..80
  goLive();
  // Reads the holder's state anew on each call and returns a copy, so a check after a save or a
  // pin sees the current thresholds.
  const auto selected = [this] { return settings->state().selectedPresetModel; };

  screen->onSliderTap(1);  // focus
  settle();
  auto* popUp = topContent<TrackingPopUp>();
  ASSERT_TRUE(popUp);
  // Moving the thumbs changes the sheet's own copy; the stored start must still be 50 after the
  // dismissal.
  popUp->moveThresholds(55, 65);
  appRouter.goBack();  // dismissed
  settle();
  EXPECT_EQ(selected().trackings[1].selectedStartValue, 50);

  screen->onSliderTap(1);
  settle();
  // The earlier sheet was dismissed, so its pointer must not be used again; the new sheet is
  // looked up afresh.
  popUp = topContent<TrackingPopUp>();
  popUp->moveThresholds(50, 70);
  // One call does three things: stores the moved thresholds, takes the pin from the tracking that
  // had it, and closes the sheet.
  popUp->pin();
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "TrackingScreen"}));
  EXPECT_TRUE(selected().trackings[1].isPinned);
  EXPECT_FALSE(selected().trackings[0].isPinned);
  EXPECT_EQ(selected().trackings[1].selectedStartValue, 50);
  EXPECT_EQ(selected().trackings[1].selectedEndValue, 70);
  EXPECT_EQ(screen->pinnedModel().typeTracking, TypeTracking::focus);

  // Pinning focus did not reorder the list, so index 2 still means calmness.
  screen->onSliderTap(2);  // calmness 60..100
  settle();
  popUp = topContent<TrackingPopUp>();
  ASSERT_EQ(popUp->tracking().typeTracking, TypeTracking::calmness);
  popUp->moveThresholds(30, 90);
  popUp->save();
  settle();
  EXPECT_EQ(selected().trackings[2].selectedStartValue, 30);
  EXPECT_EQ(selected().trackings[2].selectedEndValue, 90);
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "TrackingScreen"}));
}

// A visible fraction of 0 makes the upper and lower threshold sounds give up their players at
// once, without settling. The rest sound keeps its player, so it can still be heard from a hidden
// screen.
TEST_F(TrackingScreenTest, HiddenScreenReleasesTheThresholdPlayers) {
  auto* screen = openTrackingScreen();
  ASSERT_TRUE(visibility.watches("Tracking-screen"));
  ASSERT_TRUE(screen->sounds()->upper()->audioPlayer());
  visibility.report("Tracking-screen", 0);
  EXPECT_FALSE(screen->sounds()->upper()->audioPlayer());
  EXPECT_FALSE(screen->sounds()->lower()->audioPlayer());
  EXPECT_TRUE(screen->sounds()->rest()->audioPlayer());
}

// The device session puts out many states a second while live; one that changes nothing
// on the screen paints nothing, and a new value repaints its display alone, laid out once.
TEST_F(TrackingScreenTest, LiveStatesRepaintOnlyTheDisplayWhoseValueChanged) {
  device->setFatigueSlots({slot("2025-03-14T09:00:00.000", "2025-03-14T09:40:00.000", 4.0)});
  auto* screen = openTrackingScreen();
  goLive();
  device->workStart = now - 35min;
  setCognitive(70);
  // A metric that only the middle small display shows.
  const TypeTracking metric = screen->smallSlider(1)->fields().model.typeTracking;
  ASSERT_NE(metric, screen->pinnedSlider()->fields().model.typeTracking);
  ASSERT_NE(metric, screen->smallSlider(0)->fields().model.typeTracking);
  ASSERT_NE(metric, screen->smallSlider(2)->fields().model.typeTracking);
  // This value is delivered before recording starts, so its own repaint is not counted.
  live->values[metric] = 50;
  update();

  PaintRecorder paints(&window);
  paints.reset();
  for (int i = 0; i < 5; ++i) {
    update();
    // Painting after every update keeps Qt from merging several pending repaints into one event.
    paints.paintNow();
  }
  EXPECT_TRUE(paints.paints.empty()) << paints.paints.size() << " paint events for states that change nothing";

  CustomSliderWidget* changed = screen->smallSlider(1);
  const int pictures = changed->facePictures();
  live->values[metric] = 62;
  update();
  paints.paintNow();
  EXPECT_FALSE(paints.paints.empty());
  // The message below takes the front of a list that is empty on success; gtest evaluates a
  // streamed message just when the check fails.
  EXPECT_TRUE(paints.paintedBesides(changed).empty())
      << paints.paintedBesides(changed).front()->metaObject()->className();
  // The recorder's area is in window coordinates, so the display's rectangle is mapped there
  // before the comparison.
  const QRect display(changed->mapTo(&window, QPoint(0, 0)), changed->size());
  EXPECT_TRUE(display.contains(paints.paintedArea().boundingRect())) << "only the display's own area";
  EXPECT_EQ(changed->facePictures(), pictures + 1) << "laid out and painted once for the change";

  // The same value again, and a move of its thumb too small to see, change nothing.
  paints.reset();
  live->values[metric] = 62.001;
  update();
  paints.paintNow();
  EXPECT_TRUE(paints.paints.empty());

  // A value that reads the same but moves the thumb repaints the track alone; the texts
  // are not laid out again.
  ASSERT_TRUE(changed->fields().isPercent);
  // 62.4 still rounds to the 62 on display, so the face picture is reused while the thumb moves.
  live->values[metric] = 62.4;
  update();
  paints.paintNow();
  EXPECT_FALSE(paints.paints.empty());
  EXPECT_TRUE(paints.paintedBesides(changed).empty());
  EXPECT_LT(paints.paintedArea().boundingRect().height(), 30) << "the track's strip, not the display";
  EXPECT_EQ(changed->facePictures(), pictures + 1);
}

// Repainting a display must stop at its card; if the repaint reached a common ancestor of the card
// and the rest card, the whole backdrop would be drawn for one number.
TEST_F(TrackingScreenTest, ADisplaysRepaintLeavesTheScreenBehindTheTopCardAlone) {
  auto* screen = openTrackingScreen();
  goLive();
  setCognitive(70);
  CustomSliderWidget* changed = screen->smallSlider(1);
  PaintRecorder paints(&window);
  paints.reset();
  live->values[changed->fields().model.typeTracking] = 41;
  update();
  paints.paintNow();
  // Without a recorded paint the loop below would pass having checked nothing.
  ASSERT_FALSE(paints.paints.empty());
  for (const auto& paint : paints.paints) {
    ASSERT_TRUE(paint.widget);
    // What holds both the card and the rest card under it lies behind the card.
    EXPECT_FALSE(paint.widget->isAncestorOf(screen->restCard()))
        << "painted behind the card: " << paint.widget->metaObject()->className();
  }
}

// The local counter runs beside the screen's own build count and is raised where a rebuild is due,
// so both a missing and an extra rebuild fail the test.
TEST_F(TrackingScreenTest, OnlyTheReadingsItShowsAndTheStatesItFollowsRebuildIt) {
  device->setFatigueSlots({slot("2025-03-14T09:00:00.000", "2025-03-14T09:40:00.000", 4.0)});
  auto* screen = openTrackingScreen();
  goLive();
  device->workStart = now - 35min;
  setCognitive(70);
  const ReadingSet shown = screen->shownReadings();
  int builds = screen->builds();
  // A reading rebuilds the screen once when it shows it, and not at all otherwise.
  for (std::size_t k = 0; k < kReadingCount; ++k) {
    // The cast relies on the readings being numbered from 0 to kReadingCount - 1 without gaps.
    const Reading reading = static_cast<Reading>(k);
    device->notifyReadingsForTest({reading});
    settle();
    if (shown.has(reading)) ++builds;
    EXPECT_EQ(screen->builds(), builds) << "reading " << k;
  }
  EXPECT_FALSE(shown.has(Reading::feedback));
  EXPECT_FALSE(shown.has(Reading::training));
  // The device's reports move nothing the screen shows.
  for (auto state : {makeDeviceState<DeviceBatteryUpdatedState>(), makeDeviceState<DataResistanceScreenState>()})
    device->emitForTest(state);
  settle();
  EXPECT_EQ(screen->builds(), builds) << "a device report rebuilt the screen";

  // Each change reaches the screen with the reading or the state that moves it, and
  // only the display that shows it is set again.
  const TypeTracking small = screen->smallSlider(1)->fields().model.typeTracking;
  live->values[small] = 33;
  device->notifyReadingsForTest({trackingReading(small)});
  // No settling comes before this check or the ones after it: a reading or a state must rebuild
  // the screen within the call that tells it.
  EXPECT_EQ(screen->smallSlider(1)->fields().value, 33);
  device->fatigue = 2.5;
  device->notifyReadingsForTest({Reading::productivity});
  // Fatigue is held on a scale of ten and shown in percent, so 2.5 becomes 25. It travels with the
  // productivity reading.
  EXPECT_EQ(screen->restCard()->fields().fatiguePercent, 25);
  // The work start stays where it was, 35 minutes before the old time, so one more minute makes
  // 36.
  now += 1min;
  device->notifyReadingsForTest({Reading::fatigueWatch});
  EXPECT_EQ(screen->restCard()->fields().workMinutes, 36);
  device->setFatigueSlots({slot("2025-03-14T09:00:00.000", "2025-03-14T09:40:00.000", 4.0),
                           slot("2025-03-14T10:00:00.000", "2025-03-14T10:20:00.000", 2.0)});
  device->emitForTest(makeDeviceState<DataNfbState>());
  EXPECT_EQ(screen->slotRows().size(), 2u);
  // Four rebuilds are due: the small display's reading, the fatigue, the work time and the new
  // slots.
  builds += 4;
  EXPECT_EQ(screen->builds(), builds);
  settings->changePresetSettings(1);
  settle();
  EXPECT_EQ(screen->builds(), ++builds) << "another preset";
}

// What the screen shows, one line per part.
QStringList shownBy(const TrackingScreen& screen) {
  // The text covers values and flags as well as what is drawn, so a stale field shows up even when
  // two displays would look alike. A new visible part of the screen has to be added here, or the
  // comparison below will not cover it.
  QStringList out{screen.settingsButton()->text(), screen.pinnedColor().name(QColor::HexArgb),
                  QString::number(screen.isTrackingActive()), screen.slotsHeading()};
  const auto slider = [&](const CustomSliderWidget& widget) {
    const CustomSliderFields& f = widget.fields();
    // Visibility is taken relative to the screen, so the result does not depend on whether the
    // screen itself is shown at that moment.
    out << QStringList{QString::number(widget.isVisibleTo(&screen)),
                       f.title,
                       QString::number(f.value),
                       QString::number(f.lowerValue),
                       QString::number(f.upperValue),
                       QString::number(f.isActive),
                       QString::number(f.isInteger),
                       widget.valueText(),
                       widget.statusText(),
                       widget.currentColor().name(QColor::HexArgb)}
               .join(QLatin1Char(' '));
  };
  slider(*screen.pinnedSlider());
  for (int i = 0; i < 3; ++i) slider(*screen.smallSlider(i));
  const RestCardFields& rest = screen.restCard()->fields();
  out << QStringList{QString::number(rest.restMinutes),
                     QString::number(rest.workMinutes),
                     QString::number(rest.fatiguePercent),
                     rest.growthWord,
                     QString::number(static_cast<int>(rest.fatigueType)),
                     QString::number(rest.isRestAvailable),
                     QString::number(rest.isTrackingActive),
                     screen.restCard()->badgeText()}
             .join(QLatin1Char(' '));
  for (const QStringList& row : screen.slotRows()) out << row.join(QLatin1Char('|'));
  return out;
}

// After any run of the session's states, readings and the world's changes, the screen
// shows what a screen opened afresh on the same world shows once the last state reaches it.
TEST_F(TrackingScreenTest, AfterAnyRunOfStatesTheScreenEqualsOneBuiltAfresh) {
  using Step = std::function<void()>;
  // Changes the world silently; the screen learns of it in a later step. Keeping the two apart
  // lets a row choose when the news arrives.
  const Step value = [this] {
    live->values[TypeTracking::cognitive] = 81;
    live->values[TypeTracking::focus] = 12.5;
    live->values[TypeTracking::calmness] = 47;
  };
  const Step fatigue = [this] { device->fatigue = 6.5; };
  const Step moreFatigue = [this] { device->fatigue = 6.9; };  // in the same band
  // Moves the clock by seven minutes, despite the name.
  const Step minute = [this] { now += 7min; };
  // The start is worked out from the clock when the step runs, so a later clock step lengthens the
  // work: 52 + 7 = 59 minutes.
  const Step working = [this] { device->workStart = now - 52min; };
  const Step newSlots = [this] {
    device->setFatigueSlots({slot("2025-03-14T09:00:00.000", "2025-03-14T09:40:00.000", 4.0),
                             slot("2025-03-14T10:00:00.000", "2025-03-14T10:20:00.000", 2.0)});
  };
  // The flag and the series change before the state goes out, so the screen reads a world that is
  // already without a device.
  const Step lost = [this] {
    device->device = false;
    device->chartSeries(TimeFrame::m1)->clear();
    device->emitForTest(makeDeviceState<DeviceNotConnectedState>());
  };
  // The series gets a point again before the baselines arrive, as at the start of each row.
  const Step back = [this] {
    device->chartSeries(TimeFrame::m1)->push_back(TimeSeriesValues{});
    goLive();
  };
  // Each reading the session tells while live, one after another, and the device's reports.
  const Step states = [this] {
    // Readings go out one at a time, so a part of the screen tied to the wrong reading stays stale
    // and differs from the fresh screen.
    for (std::size_t k = 0; k < kReadingCount; ++k) device->notifyReadingsForTest({static_cast<Reading>(k)});
    for (auto state : {makeDeviceState<DeviceBatteryUpdatedState>(), makeDeviceState<DataResistanceScreenState>()})
      device->emitForTest(state);
  };
  // Today's slots arrive: the session says so with a state.
  const Step slotsCame = [this] { device->emitForTest(makeDeviceState<DataNfbState>()); };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // "lost" ends without the readings, so the state alone must clear the screen. "lost and back"
  // changes values while there is no device, and they must appear after the return.
  const Row rows[] = {
      {"values", {value, states}},
      {"fatigue and time", {fatigue, states, minute, states}},
      {"fatigue within its band", {fatigue, states, moreFatigue, states}},
      {"work", {working, minute, states}},
      {"slots", {newSlots, slotsCame, states}},
      {"lost", {value, states, lost}},
      {"lost and back", {lost, value, fatigue, back, states}},
      {"everything", {value, fatigue, working, newSlots, slotsCame, states, minute, states, lost, back}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* screen = openTrackingScreen();
    device->chartSeries(TimeFrame::m1)->push_back(TimeSeriesValues{});
    goLive();
    for (const Step& step : row.steps) {
      step();
      settle();
    }
    // Captured as text before the second screen opens, because the state and readings sent for
    // that screen could also refresh this one and hide a stale part.
    const QString lived = shownBy(*screen).join(QLatin1Char('\n'));
    auto* fresh = openTrackingScreen();
    // Sends a copy of the current state as a new object, so the fresh screen receives the last
    // state without the world being changed.
    device->emitForTest(std::make_shared<DeviceScreenState>(*device->state()));
    device->notifyReadingsForTest(ReadingSet::all());
    settle();
    const QString afresh = shownBy(*fresh).join(QLatin1Char('\n'));
    EXPECT_EQ(lived.toStdString(), afresh.toStdString());
    // The next row starts from a fresh world on a fresh route.
    appRouter.goBack(2);
    settle();
    // Resets what the steps change, apart from the clock, which keeps its added minutes; both
    // screens of a row read the same clock. The device flag needs no reset, since goLive raises it
    // at the start of the next row.
    live->values.clear();
    device->fatigue = 0;
    device->workStart.reset();
    device->setFatigueSlots({});
    device->chartSeries(TimeFrame::m1)->clear();
  }
}

}  // namespace
}  // namespace lumaro::test
