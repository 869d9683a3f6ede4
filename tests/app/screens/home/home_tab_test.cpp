// The home tab: the individual-alpha card's join of backend and live values, its
// recommendation, the update check's versions and the top bar.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>

#include "app/bloc/auth/auth_cubit.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/stats/stats_graph_widget.h"
#include "app/screens/calibration/stats/stats_horizontal_widget.h"
#include "app/screens/calibration/stats/stats_logic.h"
#include "app/screens/calibration/stats/stats_multi_graph_widget.h"
#include "app/screens/calibration/stats/stats_widget.h"
#include "app/screens/home/iaf_card_model.h"
#include "app/screens/home/iaf_statistics_card.h"
#include "app/screens/home/stats_screen.h"
#include "app/screens/timeline/timeline_stats_screen.h"
#include "app/screens/timeline/timeline_store_fixture.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/captured_messages.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/gallery.h"
#include "app/support/kit_fixture.h"
#include "app/support/scoped_language.h"

namespace {

using home::IafCardInput;

// Builds one backend record from its three parts; an empty optional stands for a value the backend
// did not give, which later tests rely on.
api::AvgiAPFiAFByPeriodData entry(const QString& start, std::optional<double> iaf, std::optional<double> iapf) {
  api::AvgiAPFiAFByPeriodData data;
  data.startTime = start;
  data.iaf = iaf;
  data.iapf = iapf;
  return data;
}

// Newest first, as the backend lists them.
std::vector<api::AvgiAPFiAFByPeriodData> backendEntries(int count) {
  std::vector<api::AvgiAPFiAFByPeriodData> list;
  // Counting down puts the highest day first, and the number is padded to two digits to keep the
  // date in ISO form. A count of 3 gives 3, 2 and 1 March with iaf 9.3, 9.2 and 9.1, while iapf is
  // 10 throughout. A count above 31 would produce invalid dates.
  for (int i = count; i >= 1; --i)
    list.push_back(entry(QStringLiteral("2026-03-%1T10:00:00").arg(i, 2, 10, QLatin1Char('0')), 9 + i * 0.1, 10));
  return list;
}

// A fixed clock is passed in as now, so the expected headers do not depend on when the tests run.
const QDateTime kHomeNow(QDate(2026, 3, 20), QTime(12, 30));
// A token whose payload is {"id":7}.
const QString kTokenOfUser7 = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJpZCI6N30.signature");

TEST(IafCardModel, JoinsTheBackendEntriesWithTheLiveCalibration) {
  // Nothing at all: the empty card.
  EXPECT_TRUE(home::buildIafCard({.now = kHomeNow}).entries.empty());

  // Only a calibration: one entry from the live values, stamped with the session.
  auto only = home::buildIafCard({.liveIaf = 9.8,
                                  .liveIapf = 10.1,
                                  .sessionStart = "2026-03-20T10:15:00.000",
                                  .sessionOffset = "+02:00",
                                  .now = kHomeNow});
  // An assertion that stops the test is needed here, because the next lines index the first entry.
  ASSERT_EQ(only.entries.size(), 1u);
  EXPECT_EQ(only.entries[0].startTime, "2026-03-20T10:15:00.000");
  EXPECT_DOUBLE_EQ(only.average, 10.1);  // no backend average: the current IAPF
  // The header is the session's start moved by its offset, 10:15 plus 2 hours, and not the 12:30
  // passed as now.
  EXPECT_EQ(only.header.time(), QTime(12, 15));

  // Seven backend entries and a calibration: the oldest of the reversed list goes, the live entry comes last.
  auto seven = home::buildIafCard(
      {.recent = backendEntries(7), .iAPFAvg = 9.5, .liveIaf = 9.8, .liveIapf = 10.1, .now = kHomeNow});
  // Reversed, the backend entries run from 1 to 7 March. Dropping 1 March leaves six, and the live
  // entry brings the count back to seven, so the first one shown is 2 March.
  ASSERT_EQ(seven.entries.size(), 7u);
  EXPECT_EQ(seven.entries.front().startTime, "2026-03-02T10:00:00");
  // Each backend entry has an iapf of 10, so 10.1 at the end can only be the live value.
  EXPECT_DOUBLE_EQ(*seven.entries.back().iapf, 10.1);
  EXPECT_FALSE(seven.entries.back().startTime.contains('T'));  // no session: the plain time
  EXPECT_EQ(seven.header, kHomeNow);

  // Without live values: the last backend entry gives the values and the header.
  auto backend = home::buildIafCard({.recent = backendEntries(3), .iAPFAvg = 0, .now = kHomeNow});
  // The first backend item is the newest, 3 March with iaf 9.3, and it ends up last once the list
  // is reversed. Its own time is used as it stands, since no offset is given.
  EXPECT_EQ(backend.header, QDateTime(QDate(2026, 3, 3), QTime(10, 0)));
  EXPECT_DOUBLE_EQ(backend.iaf, 9.3);
  // An average of 0 counts as no average, so the 10 expected here is the entry's own iapf.
  EXPECT_DOUBLE_EQ(backend.average, 10);
}

TEST(IafCardModel, DivisionsByZeroGiveNoValueOrNoDeviation) {
  EXPECT_FALSE(home::iapfDeviationPercent(10, 0).has_value());
  // The deviation is relative to the second argument: (11 - 10) / 10 is 10 percent. The tolerance
  // allows for rounding in the floating-point division.
  EXPECT_NEAR(*home::iapfDeviationPercent(11, 10), 10, 1e-9);
  // The two functions treat a zero average differently: the first returns an empty optional, while
  // a bar needs a number to draw and gets 0.
  EXPECT_EQ(home::barDeviationPercent(10, 0), 0);
  EXPECT_EQ(home::barDeviationPercent(0, 10), -100);  // a bar without iapf
}

class HomeTabTest : public lumaro::test::KitFixture {};

// A holder whose states the test sets.
class Loaded final : public StatisticsCubit {
 public:
  // Passes the state straight to the listeners, so a test can play any sequence of loads without a
  // backend answer.
  void set(StatisticsState next) { emitState(std::move(next)); }
};

// The home tab's screen on a window of the design size, over a statistics holder whose
// states the test sets and a signed-in user of the given first name.
struct HomeOnWindow {
  explicit HomeOnWindow(const QString& firstName = {}) {
    // The container is cleared first, so that registrations left by an earlier test cannot mix
    // with the service registered next.
    getIt.resetForTesting();
    getIt.registerLazySingleton<BaseApiService>([] { return std::make_shared<lumaro::test::FailingApiService>(); });
    auth->profile.firstName = firstName;
    // Both holders are attached to the window before the screen is built beneath it, so the screen
    // can find them. The capture copies the shared pointer instead of using this, so the lambda
    // does not depend on the struct.
    provide<StatisticsCubit>(&window, [statistics = statistics] { return statistics; });
    // The test keeps the fake's own type to be able to set the profile, while the widgets look the
    // holder up by its base type, hence the cast.
    provide<AuthCubit>(&window, [auth = auth] { return std::static_pointer_cast<AuthCubit>(auth); });
    window.resize(390, 766);
    screen = new StatsScreen(statsScreenDependenciesFromContainer(), &window);
    screen->resize(390, 766);
    window.show();
  }
  // Members are destroyed in reverse order, so the window and the widgets in it go before this
  // struct lets go of its two holders. Keep the holders declared above the window.
  std::shared_ptr<Loaded> statistics = std::make_shared<Loaded>();
  std::shared_ptr<lumaro::test::FakeAuthCubit> auth = std::make_shared<lumaro::test::FakeAuthCubit>();
  QWidget window;
  // The window owns the screen as its Qt parent. A test may delete it earlier, since a deleted
  // child leaves its parent's list, but this pointer must not be used afterwards.
  StatsScreen* screen = nullptr;
};

// The backend's statistics of a user with six sessions.
StatisticsState sixSessions() {
  // The entries run from 6 March (iaf 9.6) down to 1 March (iaf 9.1). The average of 10 equals
  // each iapf, so none of the sessions deviates from it.
  StatisticsState state;
  state.kind = StatisticsState::Kind::successNfb;
  state.iAPF = backendEntries(6);
  state.iAPFAvg = 10;
  state.iAFAvg = 9.6;
  return state;
}

TEST_F(HomeTabTest, TheRecommendationFollowsTheDistanceFromTheAverage) {
  const S& texts = S::current();
  struct Case {
    double x, average;
    QString expected;
  };
  // A distance of 1.5 either way changes the text, and the number is given without its sign. A
  // distance of exactly 1 still counts as normal in both directions; these values are exact in
  // binary, so rounding does not disturb that boundary. A value that is not a number must also
  // give the normal text.
  const std::vector<Case> cases = {
      {10.0, 8.5, texts.stats_rec_better(QStringLiteral("1.5"))},
      {8.0, 9.5, texts.stats_rec_worse(QStringLiteral("1.5"))},
      {10.5, 9.5, texts.stats_rec_normal()},
      {8.5, 9.5, texts.stats_rec_normal()},
      {std::nan(""), 9.5, texts.stats_rec_normal()},
  };
  for (const auto& c : cases) EXPECT_EQ(home::recommendationText(texts, c.x, c.average), c.expected) << c.x;
  // The cases above compare the function with the same text source, so the wording itself is
  // checked once here.
  EXPECT_TRUE(texts.stats_rec_better("1.5").contains("higher than usual by 1.5"));
}

TEST_F(HomeTabTest, TheUpdateOfferNamesOnlyNewerVersionsComparedByTheirNumbers) {
  api::VersionsModel software;
  api::ApplicationModel app;
  app.latest = "1.3.0";
  software.application = std::vector<api::ApplicationModel>{app};
  api::ApplicationVersionResponse firmware;
  api::ApplicationVersion android, windows;
  android.os = "android";
  // This version is far above the windows one on purpose: if the entry of another system were
  // picked, 9.9.9 would show up in the offer.
  android.latest = "9.9.9";
  windows.os = "windows";
  windows.latest = "4.2.0";
  firmware.data.versions["firmware"] = {android, windows};
  // Both parts are behind here: 1.2.0 against 1.3.0 and 4.1.2 against 4.2.0.
  auto offered = home::offeredVersions("1.2.0", "4.1.2", software, firmware);
  ASSERT_TRUE(offered.has_value());
  EXPECT_EQ(offered->latestApp, "1.3.0");
  EXPECT_EQ(offered->latestFirmware, "4.2.0");
  // Equal versions give no offer, and neither do two missing answers on the next line.
  EXPECT_FALSE(home::offeredVersions("1.3.0", "4.2.0", software, firmware).has_value());
  EXPECT_FALSE(home::offeredVersions("1.2.0", "4.1.2", std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(home::offeredVersions("1.3.0", "4.1.2", software, firmware)->currentFirmware, "4.1.2");
  // Older available versions are no update: "2.0.0 → 1.3.0" is never offered.
  EXPECT_FALSE(home::offeredVersions("2.0.0", "4.2.0", software, firmware).has_value());
  // When only the firmware is behind, the app's latest version repeats the installed 2.0.0 and not
  // the lower 1.3.0 from the backend, so the offer shows no step back.
  auto firmwareOnly = home::offeredVersions("2.0.0", "4.1.2", software, firmware);
  ASSERT_TRUE(firmwareOnly.has_value());
  EXPECT_EQ(firmwareOnly->latestApp, "2.0.0");
  EXPECT_EQ(firmwareOnly->latestFirmware, "4.2.0");
  // By numbers, not as text: 4.10.0 is newer than 4.2.0.
  EXPECT_FALSE(home::offeredVersions("1.3.0", "4.10.0", software, firmware).has_value());
}

TEST_F(HomeTabTest, TheTopBarShowsNaWithoutIafAndWholeHours) {
  // The cast cuts 12.9 to 12 before the bar sees it, so hours are rounded down and not to the
  // nearest. The 0 is the missing IAF, which leaves the badge without a tap action; 9.8 below
  // gives it one.
  StatsTopBar none(3, static_cast<std::int64_t>(12.9), 0, QStringLiteral("ana"));
  EXPECT_EQ(none.findChild<QLabel*>("timeOnDevice")->text(), "Time on device 12 h.");
  EXPECT_EQ(none.findChild<QLabel*>("totalSessions")->text(), "Total sessions 3");
  EXPECT_FALSE(none.findChild<BciScaleTap*>("iafBadgeTap")->hasAction());
  StatsTopBar some(3, 12, 9.8, QString());
  EXPECT_TRUE(some.findChild<BciScaleTap*>("iafBadgeTap")->hasAction());
}

// Answers GET /sessions/statistics with the totals it holds.
class TotalsApi final : public lumaro::test::FailingApiService {
 public:
  // The callback runs before this method returns, so a caller has the totals at once and the test
  // needs no event loop to wait for them. The fields are read on each call, so changing them
  // changes the next answer.
  void getSessionStatistics(api::ApiCallback<api::StateStatisticsResponse> done) override {
    api::StateStatisticsResponse answer;
    answer.success = true;
    answer.data.totalCount = sessions;
    answer.data.totalHours = hours;
    answer.data.rankPercentile = 50;
    done(answer);
  }
  std::int64_t sessions = 0;
  double hours = 0;
};

TEST_F(HomeTabTest, TheTotalsAreAskedForAgainWhenASessionsRecordIsClosed) {
  // The container's service always fails, whereas the auth holder below gets the totals service
  // directly, so the numbers shown can only come from that one.
  getIt.registerLazySingleton<BaseApiService>([] { return std::make_shared<lumaro::test::FailingApiService>(); });
  auto api = std::make_shared<TotalsApi>();
  auto auth = std::make_shared<AuthCubit>(AuthCubit::Dependencies{.api = api, .isConnected = [] { return true; }});
  auto device = std::make_shared<lumaro::test::FakeDeviceScreenBloc>();
  auto statistics = std::make_shared<StatisticsCubit>();
  QWidget window;
  provide<StatisticsCubit>(&window, [statistics] { return statistics; });
  provide<AuthCubit>(&window, [auth] { return auth; });
  provide<DeviceScreenBloc>(&window, [device] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
  auto* screen = new StatsScreen(StatsScreenDependencies{}, &window);
  window.resize(390, 766);
  screen->resize(390, 766);
  window.show();
  const auto line = [screen](const char* name) {
    // Widgets given up with deleteLater stay in the tree until this event is delivered, so without
    // it a replaced label could still be found. The last match is read, and an empty string is
    // returned when there is none, because back() needs a non-empty list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto labels = screen->findChildren<QLabel*>(QString::fromLatin1(name));
    return labels.isEmpty() ? QString() : labels.back()->text();
  };
  EXPECT_EQ(line("totalSessions"), "Total sessions 0");
  // A 30-minute session ends: the backend now counts it.
  api->sessions = 1;
  // The label must show whole hours, so 1.2 becomes 1 h.
  api->hours = 1.2;
  // Closing the record is the only thing that happens between the two readings, so it must be what
  // triggers the new request.
  device->closeSessionRecord();
  EXPECT_EQ(line("totalSessions"), "Total sessions 1");
  EXPECT_EQ(line("timeOnDevice"), "Time on device 1 h.");
  // The screen is removed while the container is still filled, so that nothing of it outlives the
  // registrations.
  delete screen;
  getIt.resetForTesting();
}

TEST_F(HomeTabTest, TheCardIsEmptyWithoutDataAndFullWithBackendSessions) {
  // A holder that has never loaded stands for the case without data.
  auto statistics = std::make_shared<StatisticsCubit>();
  QWidget host;
  provide<StatisticsCubit>(&host, [statistics] { return statistics; });
  auto* card = new IAFStatisticsCard(&host);
  host.resize(390, 1200);
  host.show();
  EXPECT_TRUE(card->card().entries.empty());
  EXPECT_NE(card->findChild<QLabel*>("noData"), nullptr);

  auto loaded = std::make_shared<Loaded>();
  QWidget full;
  provide<StatisticsCubit>(&full, [loaded] { return loaded; });
  auto* fullCard = new IAFStatisticsCard(&full);
  StatisticsState state;
  state.kind = StatisticsState::Kind::successNfb;
  state.iAPF = backendEntries(4);
  // The newest session loses its iapf but must still take a column: a missing value does not drop
  // the entry.
  state.iAPF[0].iapf.reset();
  state.iAPFAvg = 10;
  // The state arrives after the card was built, so this goes through the card's update and not its
  // construction.
  loaded->set(state);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(fullCard->card().entries.size(), 4u);
  EXPECT_EQ(fullCard->findChildren<StatsHorizontalWidget*>().size(), 4);
  // The row has seven places, so four sessions leave three empty slots.
  EXPECT_EQ(fullCard->findChildren<QWidget*>("emptySlot").size(), 3);
  EXPECT_EQ(fullCard->findChild<QWidget*>("recommendation"), nullptr);  // no live IAF
  EXPECT_EQ(fullCard->findChild<QLabel*>("headerDate")->text(), "04.03.2026");
}

TEST_F(HomeTabTest, TheDeviationGraphMovesToTheCardsNewValues) {
  auto loaded = std::make_shared<Loaded>();
  QWidget host;
  provide<StatisticsCubit>(&host, [loaded] { return loaded; });
  auto* card = new IAFStatisticsCard(&host);
  StatisticsState state;
  state.kind = StatisticsState::Kind::successNfb;
  state.iAPF = backendEntries(4);
  state.iAPFAvg = 10;
  loaded->set(state);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* graph = card->findChild<StatsGraphWidget*>();
  ASSERT_NE(graph, nullptr);
  // Kept to prove later that the points really moved; with each iapf equal to the average, the
  // graph starts without any deviation.
  const std::vector<QPointF> before = graph->shownPoints();

  // A new load: waiting, then the new values.
  StatisticsState waiting = state;
  // The waiting state still carries the old entries. It is sent because a card that rebuilt itself
  // while loading would lose the graph and with it the movement.
  waiting.kind = StatisticsState::Kind::waitingNfb;
  loaded->set(waiting);
  state.iAPF = backendEntries(6);
  // One value of 12 against the average of 10 makes the new target differ from the flat line shown
  // before.
  state.iAPF[0].iapf = 12;
  loaded->set(state);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(card->findChild<StatsGraphWidget*>(), graph);  // the same graph, not a new one
  // Directly after the change the graph must not yet be at its target, otherwise it would have
  // jumped instead of moved.
  EXPECT_NE(graph->shownPoints(), stats::deviationGraphPoints(graph->values(), card->card().average));
  // The test clock is moved by hand, so the movement ends without real waiting.
  scheduler.advance(std::chrono::milliseconds(150));
  EXPECT_NE(graph->shownPoints(), before);
  EXPECT_EQ(graph->shownPoints(), stats::deviationGraphPoints(graph->values(), card->card().average));
}

// The card on the home tab at the design size: each part keeps its own row (the combined
// graph's legend, detail lines and arrows stay above the deviation columns) and the hints
// keep their indent.
TEST_F(HomeTabTest, TheCardsPartsDoNotOverlapOnTheScreen) {
  HomeOnWindow home;
  auto* screen = home.screen;
  home.statistics->set(sixSessions());
  // Replaced widgets are removed first, and then the pending layout events run; geometry read
  // before that could be out of date.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();

  auto* card = screen->findChild<IAFStatisticsCard*>();
  ASSERT_NE(card, nullptr);
  auto* multi = card->findChild<StatsMultiGraphWidget*>();
  auto* bars = card->findChild<QWidget*>("bars");
  ASSERT_TRUE(multi && bars);
  // Brings nested widgets into the card's coordinates, since positions relative to different
  // parents cannot be compared.
  const auto inCard = [card](QWidget* w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };
  const QRect barRow = inCard(bars);
  EXPECT_GE(barRow.top(), inCard(multi).bottom()) << "the combined graph runs into the bar row";
  // The search goes through all levels, so a deeply nested label or arrow that leaves the graph's
  // own rectangle is caught too. Hidden parts are skipped because their geometry has no effect on
  // the screen.
  for (auto* part : multi->findChildren<QWidget*>()) {
    if (!part->isVisible()) continue;
    EXPECT_FALSE(inCard(part).intersects(barRow))
        << part->metaObject()->className() << " lies over the bar row: " << inCard(part).top() << ".."
        << inCard(part).bottom() << " against " << barRow.top() << ".." << barRow.bottom();
  }
  // Overlap could also be avoided by squeezing the columns, so their height is checked as well.
  for (auto* column : card->findChildren<StatsHorizontalWidget*>())
    EXPECT_GE(column->height(), column->minimumSizeHint().height()) << "a deviation column is cut";
  const QStringList hints = {S::current().stats_hint_abs_vals(), S::current().stats_hint_dynamics(),
                             S::current().stats_hint_diff()};
  // Counting the matches keeps the loop from passing without having checked anything, for instance
  // when a hint's text is not found.
  int indented = 0;
  for (auto* label : card->findChildren<QLabel*>()) {
    if (!hints.contains(label->text())) continue;
    ++indented;
    // Position and inner margin are added up, so a label at 0 with a margin of 16 passes just as
    // one placed at 16 without a margin.
    EXPECT_GE(inCard(label).left() + label->contentsRect().left(), 16) << label->text().toStdString();
  }
  EXPECT_EQ(indented, 3);
  delete screen;
  getIt.resetForTesting();
}

// The statistics card stands on a rounded dark-grey panel under the app's theme (style
// sheet included), and the labels of its three gauges are pills without an outline.
TEST_F(HomeTabTest, TheCardStandsOnARoundedPanelAndItsGaugePillsHaveNoOutline) {
  lumaro::test::GalleryTheme theme;
  HomeOnWindow home(QStringLiteral("ana"));
  home.statistics->set(sixSessions());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  // The image has two pixels for each logical unit, so widget coordinates are doubled below before
  // they are used in it. The fixed format makes the pixel values comparable.
  const QImage page = lumaro::test::renderAtPixelRatio2(&home.window).convertToFormat(QImage::Format_ARGB32);
  auto* card = home.screen->findChild<IAFStatisticsCard*>();
  ASSERT_NE(card, nullptr);
  const QRect box(card->mapTo(&home.window, QPoint(0, 0)) * 2, card->size() * 2);
  // Six image pixels in, at half height, lies within the panel and away from its corners. The next
  // check looks one pixel inside the corner, where the rounding must let the black page show
  // through.
  EXPECT_EQ(QColor(page.pixel(box.left() + 6, box.center().y())), QColor(0xFF1E1F21)) << "the panel's fill";
  EXPECT_EQ(QColor(page.pixel(box.left() + 1, box.top() + 1)), QColor(Qt::black)) << "the panel's rounded corner";

  const auto gauges = card->findChildren<StatsWidget*>();
  ASSERT_EQ(gauges.size(), 3);
  for (StatsWidget* gauge : gauges) {
    // The pill: the rows of the gauge's middle column from its bottom up to the panel's
    // background. Along the pill's middle row from the left, the first pixels drawn are the
    // pill's rounded end, in the pill's gradient, not the white of an outline.
    const QPoint at = gauge->mapTo(&home.window, QPoint(gauge->width() / 2, 0)) * 2;
    // The middle column minus the width is the left edge in image pixels, because half the width
    // doubled is the width. A gauge at 20 with width 100 has its middle at 140, and 140 - 100 + 2
    // gives 42, just inside the edge at 40.
    const QRgb panel = page.pixel(at.x() - gauge->width() + 2, at.y() + gauge->height() * 2 - 2);  // bottom left
    // Climbs from the gauge's lowest row past the background to the pill's last row; the bound
    // keeps the search inside the gauge.
    int bottom = at.y() + gauge->height() * 2 - 1;
    while (bottom > at.y() && page.pixel(at.x(), bottom) == panel) --bottom;
    // Goes on upwards until the background appears again, which gives the pill's first row.
    int top = bottom;
    while (top > at.y() && page.pixel(at.x(), top - 1) != panel) --top;
    const int middle = (top + bottom) / 2;
    int x = gauge->mapTo(&home.window, QPoint(0, 0)).x() * 2;
    while (x < at.x() && page.pixel(x, middle) == panel) ++x;
    // The smallest of the three channels measures how white a pixel is: pure white gives 255,
    // while a strong colour such as (250, 120, 40) gives only 40. The highest of three pixels is
    // kept, so a thin outline shows even if the first pixel is blended with the background.
    int whitest = 0;
    for (int k = 0; k < 3; ++k) {
      const QColor edge(page.pixel(x + k, middle));
      whitest = std::max(whitest, std::min({edge.red(), edge.green(), edge.blue()}));
    }
    EXPECT_LT(whitest, 160) << "an outline around the pill of " << gauge->_getText().toStdString();
  }
}

// The top bar's totals stand on one line each in every language ("Tiempo con el
// dispositivo 0 h." keeps its "h.").
TEST_F(HomeTabTest, TheTotalsKeepToOneLineInEveryLanguage) {
  lumaro::test::GalleryTheme theme;
  for (const char* language : {"en", "es", "ru"}) {
    // The language is switched before the screen is built, so the labels are created with its
    // texts. It is declared first and therefore restored only after the window is gone.
    const lumaro::test::ScopedLanguage scoped(QString::fromLatin1(language));
    HomeOnWindow home(QStringLiteral("ana"));
    QCoreApplication::processEvents();
    for (const char* name : {"totalSessions", "timeOnDevice"}) {
      auto* line = home.screen->findChild<QLabel*>(QString::fromLatin1(name));
      ASSERT_NE(line, nullptr);
      // The text's full width must fit in the label, so nothing is cut off at the end.
      EXPECT_GE(line->contentsRect().width(), line->fontMetrics().horizontalAdvance(line->text()))
          << language << ": " << line->text().toStdString();
      // A label of two lines is at least two line spacings high, so staying below that rules out a
      // wrapped text.
      EXPECT_LT(line->height(), 2 * line->fontMetrics().lineSpacing())
          << language << ": " << line->text().toStdString();
    }
    if (QString::fromLatin1(language) == QLatin1String("es"))
      lumaro::test::captureGalleryPage(QStringLiteral("home"), QStringLiteral("home_es"), home.window);
  }
}

// The home tab at the design size, without and with backend statistics, for a person to
// look at (build/screenshots/home).
TEST_F(HomeTabTest, Gallery) {
  lumaro::test::GalleryTheme theme;
  HomeOnWindow home(QStringLiteral("ana"));
  QWidget& window = home.window;
  auto* screen = home.screen;
  // The pending events run first because they may schedule deletions, which are then carried out
  // so that no replaced widget appears in the picture.
  const auto shoot = [&](const QString& name) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return lumaro::test::captureGalleryPage(QStringLiteral("home"), name, window);
  };
  // Taken before any statistics are set, so it shows the empty card.
  shoot("home_empty");
  home.statistics->set(sixSessions());
  shoot("home_full");
  // The second screen takes this one's place on the same window. From here on only the local
  // pointer is valid, once it is reassigned; the struct's own still refers to the deleted screen.
  delete screen;

  // With a finished calibration (live values) and the timeline of a user with two sessions.
  lumaro::test::ScopedTimeZone zone{"<+03>-3"};
  lumaro::test::TimelineStore store;
  store.load("two_sessions.json");
  getIt.registerLazySingleton<BaseApiService>([] { return std::make_shared<lumaro::test::FailingApiService>(); });
  auto device = std::make_shared<lumaro::test::FakeDeviceScreenBloc>();
  device->setIndexes(9.8, 10.4);
  device->accessToken = kTokenOfUser7;
  // The device holder is added only now, before the new screen is built, so the two earlier
  // pictures were made without live values.
  provide<DeviceScreenBloc>(&window, [device] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
  screen = new StatsScreen(statsScreenDependenciesFromContainer(), &window);
  screen->resize(390, 766);
  // A child added to a window that is already visible stays hidden until it is shown itself.
  screen->show();
  home.statistics->set(sixSessions());
  shoot("home_live");
  EXPECT_NE(screen->timelineCard(), nullptr);
  delete screen;
  getIt.resetForTesting();
}

TEST_F(HomeTabTest, TheTimelineCardNeedsAUserIdInTheToken) {
  lumaro::test::TimelineStore store;
  getIt.registerLazySingleton<BaseApiService>([] { return std::make_shared<lumaro::test::FailingApiService>(); });
  struct Case {
    QString token;
    bool card;
    int logLines;
  };
  // An empty token is an ordinary signed-out state and stays silent, whereas one that cannot be
  // read is logged once. Neither gives a card.
  const std::vector<Case> cases = {
      {kTokenOfUser7, true, 0}, {QString(), false, 0}, {QStringLiteral("not-a-token"), false, 1}};
  for (const auto& c : cases) {
    // Each case gets its own holders and window, so no card or message carries over from the one
    // before.
    auto device = std::make_shared<lumaro::test::FakeDeviceScreenBloc>();
    device->accessToken = c.token;
    QWidget window;
    auto statistics = std::make_shared<StatisticsCubit>();
    provide<StatisticsCubit>(&window, [statistics] { return statistics; });
    provide<DeviceScreenBloc>(&window, [device] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
    auto* screen = new StatsScreen(statsScreenDependenciesFromContainer(), &window);
    // Capturing starts after the screen is built and before the window is shown, so the one
    // expected message must come after construction.
    lumaro::test::CapturedMessages messages;
    window.show();
    EXPECT_EQ(screen->timelineCard() != nullptr, c.card) << c.token.toStdString();
    // Only lines that mention the user id are counted, so unrelated messages do not disturb the
    // result.
    EXPECT_EQ(messages.lines.filter("user id").size(), c.logLines) << c.token.toStdString();
  }
}

}  // namespace
