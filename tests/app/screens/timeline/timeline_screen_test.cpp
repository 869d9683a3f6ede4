// The timeline card offscreen: the Gantt chart's widget, the panel's indicator (the minute
// under it, drag limits, one report per scroll), the session text in two languages, the
// session arrows, the grid of an emotions-only minute, and the gallery.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "app/component_library/charts/gantt_chart.h"
#include "app/generated/l10n.h"
#include "app/gui/widget_scope.h"
#include "app/screens/timeline/timeline_panel.h"
#include "app/screens/timeline/timeline_stats_screen.h"
#include "app/screens/timeline/timeline_store_fixture.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/captured_messages.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/gallery.h"
#include "app/support/kit_fixture.h"
#include "app/support/scoped_language.h"

namespace {

using namespace timeline;

// A Tuesday at 15:00. The expected times below count from two days before it, -172800 seconds,
// which is where the chart starts.
const QDateTime kReference(QDate(2026, 3, 10), QTime(15, 0));

// Pins how a pixel becomes a minute. The indicator's position plus the scroll offset, less the 72
// px before the first bar, is divided by 16 px a minute and rounded down, and the result is held
// between two limits.
TEST(TimelineIndicator, TheMinuteUnderTheIndicator) {
  struct Case {
    double position, offset;
    std::int64_t minutesAfterStart;
  };
  // For the centred indicator (171.5 - 72) / 16 = 6.2, so minute 6. Position 0 would give a
  // negative minute and is held at 0. An offset of 1e6 px would be about 62,500 minutes and is
  // held at 5755, a limit that lies beyond the chart's own 3000 minutes.
  const std::vector<Case> cases = {
      {72, 0, 0},       // the first bar position
      {171.5, 0, 6},    // centred on a 390 px screen
      {0, 0, 0},        // left of the first bar
      {72, 16, 1},      // one minute of scrolling
      {72, 1e6, 5755},  // past the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(calculateTimeFromPosition(c.position, c.offset, kReference),
              kReference.addSecs(-172800 + c.minutesAfterStart * 60))
        << c.position << " " << c.offset;
  // The span reaches 48 hours back and 2 hours ahead of the reference, 50 hours in all. The chart
  // test below builds its widget from the same call.
  const auto [start, end] = chartSpan(QDateTime(QDate(2026, 3, 10), QTime(15, 0)));
  EXPECT_EQ(start, QDateTime(QDate(2026, 3, 8), QTime(15, 0)));
  EXPECT_EQ(end, QDateTime(QDate(2026, 3, 10), QTime(17, 0)));
}

// Ties the layout numbers together. Fifty hours in steps of five minutes make 600 intervals of 80
// px, and 80 px more give the width of 48080. One minute is therefore 16 px, the scale on which
// calculateTimeFromPosition relies.
TEST(GanttChartWidgetTest, TheChartLaysOutFiftyHoursAndPaintsOnlyItsSlice) {
  const auto [start, end] = chartSpan(kReference);
  // One minute long and placed at the very start, so its rectangle shows both the first bar
  // position (72) and the width of a minute (16).
  const GanttChartEvent bar{start, start.addSecs(60), 2, gantt::Event{Qt::red}};
  GanttChartLabelGenerator labels{1, [](const QDateTime& at) { return at.toString("HH:mm"); }};
  GanttChart chart(start, end, {bar}, {}, labels, 186);
  EXPECT_EQ(chart.width(), 48080);
  EXPECT_EQ(chart.labels().size(), 600u);
  EXPECT_EQ(chart.labels()[1].text, "15:05");
  EXPECT_EQ(chart.barRect(bar), QRectF(72, 84, 16, 34));
  EXPECT_EQ(chart.labelRect(chart.labels()[0]).left(), 40);
  EXPECT_EQ(chart.painterData().intervalCount, 600);
  // Index -1 gives the region centred on x = 0, half an interval to each side. Its top of 24 and
  // height of 162 add up to the chart's 186.
  EXPECT_EQ(GanttChartEventAlignedLines::calculateRegion(chart.painterData(), {}, -1), QRectF(-40, 24, 80, 162));

  // A slice far from the bar leaves the bar's pixels untouched.
  QImage image(200, 186, QImage::Format_ARGB32);
  image.fill(Qt::black);
  {
    // The inner block ends the painter before the image's pixels are read.
    QPainter painter(&image);
    // Moves chart x = 1000 to the image's left edge, so the 200 px image shows exactly the slice
    // asked for. The bar at 72 to 88 lies outside it.
    painter.translate(-1000, 0);
    chart.paintSlice(painter, QRectF(1000, 0, 200, 186));
  }
  EXPECT_EQ(image.pixelColor(0, 100), QColor(Qt::black));
  QImage first(200, 186, QImage::Format_ARGB32);
  first.fill(Qt::black);
  {
    QPainter painter(&first);
    chart.paintSlice(painter, QRectF(0, 0, 200, 186));
  }
  // The bar covers x from 72 to 88 and y from 84 to 118, so this pixel is inside it. The image
  // started black, so the red can only come from painting.
  EXPECT_GT(first.pixelColor(86, 100).red(), 100);  // the bar's right end, near full colour
}

// Shows the panel alone in a 390 px wide host and collects the times it reports. The positions in
// the tests, 171.5 and 343, depend on that width.
class TimelinePanelTest : public lumaro::test::KitFixture {
 protected:
  void SetUp() override {
    panel = new GanttChartWidget(
        {}, {"Focus", "Calm"}, kReference, [this](const QDateTime& t) { reports.push_back(t); }, &host);
    host.resize(390, 400);
    panel->setGeometry(0, 0, 390, panel->height());
    host.show();
    // Lets the show take effect. The panel sends its first report by then, so each test starts
    // with one entry in reports.
    QCoreApplication::processEvents();
  }
  QWidget host;
  GanttChartWidget* panel = nullptr;
  std::vector<QDateTime> reports;
};

// Covers the first report, the limits 0 and 343, and the silence during a drag. The indicator
// starts midway, 343 / 2 = 171.5.
TEST_F(TimelinePanelTest, TheIndicatorReportsOnceShownAndStopsAtItsEnds) {
  ASSERT_EQ(reports.size(), 1u);
  auto* indicator = panel->indicator();
  EXPECT_DOUBLE_EQ(indicator->maxIndicatorPosition(), 343);
  EXPECT_DOUBLE_EQ(indicator->position(), 171.5);
  EXPECT_EQ(reports[0], kReference.addSecs(-172800 + 6 * 60));

  indicator->dragStart();
  // Both updates overshoot on purpose, so the position must stop at 0 and then at 343.
  indicator->dragUpdate(-1000);
  EXPECT_DOUBLE_EQ(indicator->position(), 0);
  indicator->dragUpdate(5000);
  EXPECT_DOUBLE_EQ(indicator->position(), 343);
  // Scrolling while dragging neither moves the indicator nor reports.
  panel->scrollController()->setValue(400);
  // Gives a delayed scroll report time to arrive. That none does shows the drag holds it back.
  scheduler.advance(std::chrono::milliseconds(500));
  EXPECT_DOUBLE_EQ(indicator->position(), 343);
  EXPECT_EQ(reports.size(), 1u);
  indicator->dragEnd();
  // The report comes with dragEnd itself, with no scheduler time in between. (343 - 72) / 16 =
  // 16.9 gives minute 16; counting the scroll of 400 would give minute 41.
  ASSERT_EQ(reports.size(), 2u);
  // The minute of the last drag update: the scroll during the drag was not looked at.
  EXPECT_EQ(reports[1], calculateTimeFromPosition(343, 0, kReference));
}

TEST_F(TimelinePanelTest, AContinuousScrollReportsOnceAfterItComesToRest) {
  // Drops the report made when the panel was shown, so that only those caused by scrolling count.
  reports.clear();
  for (int offset = 100; offset <= 1000; offset += 100) {
    panel->scrollController()->setValue(offset);
    // Each pause is too short to count as rest, so every new offset puts the report off again.
    scheduler.advance(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_DOUBLE_EQ(panel->indicator()->position(), 171.5);
  scheduler.advance(std::chrono::milliseconds(1000));
  ASSERT_EQ(reports.size(), 1u);
  // The report uses the final offset: (171.5 + 1000 - 72) / 16 = 68.7, so minute 68 of the chart.
  EXPECT_EQ(reports[0], calculateTimeFromPosition(171.5, 1000, kReference));

  // The buttons scroll by one interval, animated.
  panel->scrollByButton(-80);
  // Runs the animation to its end: one interval of 80 px back from 1000 is 920.
  scheduler.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(panel->scrollController()->value(), 920);
}

// Builds the whole card over the fixture's store. A test changes the user, the store or the
// language first and then calls open(), because the screen is given its user id when it is
// constructed.
class TimelineScreenTest : public lumaro::test::TimelineScreenFixture {
 protected:
  void open() {
    auto tracking = std::make_shared<lumaro::test::FakeTrackingSettingsCubit>();
    TrackingSettingsState state;
    state.allPresets = {readyPresets().begin(), readyPresets().begin() + 3};
    tracking->set(state);
    // The cubit is provided on the window before the screen is created as its child. The lambda
    // holds a shared pointer, which keeps the fake alive.
    provide<TrackingSettingsCubit>(&window,
                                   [tracking] { return std::static_pointer_cast<TrackingSettingsCubit>(tracking); });
    window.resize(390, 1400);
    screen = new TimelineStatsScreen(userId, *timelineDependenciesFromContainer(), &window);
    screen->setGeometry(0, 0, 390, 1400);
    window.show();
    // Lets the queued work finish, so tests can read the loaded sessions straight after open().
    lumaro::test::drainEvents();
  }
  QWidget window;
  TimelineStatsScreen* screen = nullptr;
};

TEST_F(TimelineScreenTest, TheSessionTextInEnglishAndSpanish) {
  open();
  ASSERT_FALSE(screen->showsNoData());
  EXPECT_EQ(screen->selectedSession()->externalSessionId, "noon");
  EXPECT_EQ(screen->sessionText(), "Monday, 14:00 ");  // no end time
  screen->selectSession(DateDirection::before);
  EXPECT_EQ(screen->selectedSession()->externalSessionId, "morning");
  // The session starts at 12:15:40, so two minutes later is 12:17:40. The text below shows hours
  // and minutes only.
  EXPECT_EQ(screen->selectedTime(), local(12, 17).addSecs(40));  // its start and two minutes
  EXPECT_EQ(screen->sessionText(), "Monday, 12:15 - 13:02");
  {
    lumaro::test::ScopedLanguage spanish(QStringLiteral("es"));
    // 12:18 is still inside the morning session, so the times stay the same and only the day's
    // name changes.
    screen->setSelectedTime(local(12, 18));
    EXPECT_EQ(screen->sessionText(), "Lunes, 12:15 - 13:02");
  }
  // The panel box on a 390 x 766 design with three presets.
  EXPECT_EQ(screen->panel()->parentWidget()->height(), 188);
}

// The rows of the ready presets are named in the user's language.
TEST_F(TimelineScreenTest, TheReadyPresetsRowsSpeakTheUsersLanguage) {
  // Set before open(), so that the panel is built with Russian already in force.
  lumaro::test::ScopedLanguage russian(QStringLiteral("ru"));
  open();
  ASSERT_NE(screen->panel(), nullptr);
  EXPECT_EQ(screen->panel()->presetNames(),
            QStringList({QString::fromUtf8("Продуктивность"), QString::fromUtf8("Эффективность"),
                         QString::fromUtf8("Обучение")}));
}

// Measures the indent from drawn pixels, since a label's geometry alone does not tell where its
// text begins.
TEST_F(TimelineScreenTest, TheHeadingKeepsItsIndentOnceShown) {
  open();
  QLabel* heading = nullptr;
  for (auto* label : screen->findChildren<QLabel*>())
    if (label->text() == S::current().timeline() && label->isVisible()) heading = label;
  ASSERT_NE(heading, nullptr);
  QImage drawn(heading->size(), QImage::Format_RGB32);
  drawn.fill(Qt::black);
  // DrawChildren without the window background leaves the black fill in place, so bright pixels
  // belong to the text.
  heading->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  int first = drawn.width();
  // Finds the leftmost bright column. Each hit narrows the inner loop for later rows, and with no
  // hit first stays at the image's width, which the assertion below catches.
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < first; ++x)
      if (drawn.pixelColor(x, y).lightness() > 100) first = x;
  ASSERT_LT(first, drawn.width()) << "no text drawn";
  EXPECT_GE(heading->mapTo(screen, QPoint(first, 0)).x(), 28) << "the heading sits on the screen's edge";
}

TEST_F(TimelineScreenTest, WithOneSessionTheArrowsOnlyLog) {
  // Removed before open(), so the screen loads with the morning session alone.
  store.repositories.sessions->deleteSession(store.repositories.sessions->getSessionByUuid("noon")->id);
  open();
  const auto before = screen->selectedSession();
  // Created after open(), so messages logged while opening are not among the two expected.
  lumaro::test::CapturedMessages messages;
  screen->selectSession(DateDirection::before);
  screen->selectSession(DateDirection::after);
  EXPECT_EQ(messages.lines, QStringList({"No more sessions available in the selected direction.",
                                         "No more sessions available in the selected direction."}));
  EXPECT_EQ(screen->selectedSession(), before);
}

TEST_F(TimelineScreenTest, AnEmotionsOnlyMinuteHidesTheScoresAndDisablesTheDownload) {
  open();
  screen->setSelectedTime(local(12, 22));
  lumaro::test::drainEvents();
  ASSERT_NE(screen->grid(), nullptr);
  EXPECT_FALSE(screen->grid()->downloadEnabled());
  QStringList shown;
  // Items without a value are passed over, which leaves the five emotion figures of this minute.
  for (auto* item : screen->grid()->findChildren<StatItem*>())
    if (!item->value().isEmpty()) shown << item->value();
  EXPECT_EQ(shown, QStringList({"38", "22", "14", "29", "6"}));
  // 12:16 has score records, so the download comes back. The grid is asked for again after the
  // change and no earlier pointer is reused.
  screen->setSelectedTime(local(12, 16));
  lumaro::test::drainEvents();
  EXPECT_TRUE(screen->grid()->downloadEnabled());
  EXPECT_EQ(screen->grid()->findChildren<StatItem*>().size(), 12);
}

TEST_F(TimelineScreenTest, AnEmptyWindowShowsTheNoDataCard) {
  // The fixture holds no sessions for this user. With nothing to show no panel is built, and
  // panel() gives null.
  userId = 99;
  open();
  EXPECT_TRUE(screen->showsNoData());
  EXPECT_EQ(screen->panel(), nullptr);
}

// The timeline at the design size without and with data (build/screenshots/home).
TEST_F(TimelineScreenTest, Gallery) {
  lumaro::test::GalleryTheme theme;
  const auto shoot = [&](const QString& name) {
    window.resize(390, 766);
    screen->setGeometry(0, 0, 390, 766);
    lumaro::test::drainEvents();
    return lumaro::test::captureGalleryPage(QStringLiteral("home"), name, window);
  };
  const std::int64_t user = userId;
  userId = 99;
  open();
  shoot("timeline_empty");
  // Takes the empty card off the window before the second one is built with the real user.
  delete screen;
  userId = user;
  // With data the card is taller than the page: the home tab holds it in its scrolling
  // column at its own height, and so does this page, scrolled down to the stats grid.
  auto* scroll = new QScrollArea(&window);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area fits the card to its width but does not squeeze it below its minimum height,
  // so it can grow past 766.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Still below the window, on which open() provided the settings cubit. setWidget then hands the
  // card to the scroll area.
  screen = new TimelineStatsScreen(userId, *timelineDependenciesFromContainer(), scroll->viewport());
  scroll->setWidget(screen);
  scroll->setGeometry(0, 0, 390, 766);
  scroll->show();
  lumaro::test::drainEvents();
  screen->setSelectedTime(local(12, 16));
  lumaro::test::drainEvents();
  EXPECT_GT(screen->height(), 766) << "the card takes its own height";
  // The maximum is known only after the layout has run, hence the drain above. A hidden scroll bar
  // can still be moved from code.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  window.resize(390, 766);
  lumaro::test::drainEvents();
  lumaro::test::captureGalleryPage(QStringLiteral("home"), QStringLiteral("timeline_data"), window);
  // The day's arrows stand where the layout puts them in the picture.
  EXPECT_EQ(lumaro::test::expectDrawnWhereTheyStand(window, "BciArrowButton"), 2);
}

}  // namespace
