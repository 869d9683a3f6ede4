// The results screens fed by the real quick-training holder on the manual scheduler: a
// completed training for sleep fills the sleep results, a six-minute run's level list
// the rainbow; "Ok" on the real application leaves the main screen on its trainings tab
// as the only route (the line-graph results' "Ok" also empties the holder's charts).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "app/api/service/api_module.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/bloc/trainings/quick_training_run_fixture.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/di/get_it.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/training/bci_line_graph_screens.h"
#include "app/screens/training/results/training_results_screens.h"
#include "app/screens/training/widgets/compared_column_chart.h"
#include "app/screens/training/widgets/result_achieves.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/real_app_window.h"
#include "app/utils/date_time_formats.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using quick_training_state::LineGraphTrainingCompleted;
using quick_training_state::QuickTraining6mCompleted;
using quick_training_state::TrainingCompleted;
using FeedTime = Scheduler::Duration;

// Drives a quick training by hand-advanced time, takes the completed state out of the holder and
// compares it with what the results screens show. The fixture lends its holder to a page, and
// screens built under that page read the state from there. The last test needs no training: it
// registers fake services, opens each results screen above a main screen and a training route,
// clicks the footer button and looks at the routes left. That test replaces process-wide
// registrations, so its set-up and tear-down order matters.
double secondsOf(FeedTime t) { return std::chrono::duration<double>(t).count(); }

class TrainingResultsRoad : public QuickTrainingRunTest {
 protected:
  TrainingResultsRoad() {
    registerTrainingResultsScreens(screenFactory());
    // The holder is an inherited fixture member, so the shared pointer gets a deleter that does
    // nothing; a normal one would delete a member. The page belongs to the derived class and is
    // therefore destroyed before the holder its screens use.
    provide<QuickTrainingCubit>(&page, [this] { return std::shared_ptr<QuickTrainingCubit>(&cubit, [](auto*) {}); });
    page.resize(390, 766);
  }
  // Each sleep level is won: alpha first, then a rising theta share.
  std::array<double, 3> winningBands() const {
    // Read anew on each feeder call, so the shares follow the level as it rises. Each row adds up
    // to 1: the first share falls from 0.8 to 0.4 while the last rises from 0.1 to 0.5.
    switch (cubit.currentLevel) {
      case 0: return {0.8, 0.1, 0.1};
      case 1: return {0.6, 0.1, 0.3};
      case 2: return {0.5, 0.1, 0.4};
      default: return {0.4, 0.1, 0.5};
    }
  }

  QWidget page;
};

TEST_F(TrainingResultsRoad, ACompletedTrainingForSleepFillsTheSleepResults) {
  feeder.bands([this](FeedTime) { return winningBands(); });
  const QuickTraining sleep = training(QuickTrainingType::trainingForSleep, 25);
  prepare(sleep, playlistOf({assetTrack("bg0", TrackType::background), assetTrack("pos0", TrackType::positive)}));
  cubit.startTrainingForSleep(TrainingDifficulty::easy, sleep);
  // Time moves only through this call, so 330 s of training run without waiting.
  scheduler.advance(330s);
  const auto* completed = cubit.state().as<TrainingCompleted>();
  ASSERT_TRUE(completed) << cubit.state().toString().toStdString();
  // Below level 2 the sleep results show the not-enough-data text instead of charts, which would
  // make the checks below meaningless.
  ASSERT_GE(completed->achievedLevel, 2);
  ASSERT_EQ(completed->columnChartPreviousAfter.size(), 3u);

  // Created after the training has finished, so the screen has to pick up the state already held
  // rather than wait for the next one. The page owns it.
  auto* screen = new TrainingForSleepResultsScreen(static_cast<int>(completed->achievedLevel), {}, &page);
  const QStringList texts = screen->shownTexts();
  ASSERT_GE(texts.size(), 3);
  EXPECT_EQ(texts.mid(0, 3),
            (QStringList{"Result", app::DurationExtensions::toMMSS(completed->executionTime), "Training time"}));
  const auto charts = screen->findChildren<ComparedColumnChart*>();
  ASSERT_EQ(charts.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(charts[i]->data(), completed->columnChartPreviousAfter[i]);
  // The expected texts come from the same records through sleepBandChangeText, so this checks that
  // the right band reaches the right place in the sentence, not the arithmetic.
  const auto& records = completed->columnChartPreviousAfter;
  const QString description = texts.last();
  EXPECT_TRUE(description.contains("Alpha rhythm: " + sleepBandChangeText(records, FeedbackDataType::alpha) + "%"))
      << description.toStdString();
  EXPECT_TRUE(description.contains("Theta rhythm: " + sleepBandChangeText(records, FeedbackDataType::theta) + "%"));
}

TEST_F(TrainingResultsRoad, ASixMinuteLevelListFillsTheRainbow) {
  cubit.onBaselinesReceived(0, 0, 0, 0, 0, 0.5);
  // Climbs by 0.002 a second from 0.5, reaching 0.7 at 100 s and nearly 0.8 before 150 s, then
  // drops to zero for the rest of the run.
  feeder.relax([](FeedTime t) { return t < 150s ? 0.5 + 0.002 * secondsOf(t) : 0.0; });
  const QuickTraining run = training(QuickTrainingType::universal6mTraining);
  prepare(run);
  cubit.startUniversal6mTraining(run);
  // One second more than six minutes, so that the end of the run is certainly passed.
  scheduler.advance(361s);
  const auto* completed = cubit.state().as<QuickTraining6mCompleted>();
  ASSERT_TRUE(completed) << cubit.state().toString().toStdString();
  // A copy, so the list no longer depends on the holder's state. Its size is asserted because the
  // loop below indexes three entries.
  const auto levels = completed->listTrainingLevelInfo;
  ASSERT_EQ(levels.size(), 3u);

  // The list travels inside a QVariant, as it does on a real route. The widget has no parent, so
  // the unique_ptr owns it.
  std::unique_ptr<QWidget> built(
      screenFactory().create({QStringLiteral("BciRainbowResultsScreen"), QVariant::fromValue(levels)}));
  auto* screen = dynamic_cast<BciRainbowResultsScreen*>(built.get());
  ASSERT_TRUE(screen);
  const ReachedLevel reached = reachedLevel(levels);
  EXPECT_EQ(screen->result()->headline(), QString::number(reached.percent) + "%");
  EXPECT_EQ(screen->result()->levelLine(), "Training level " + QString::number(reached.level));
  for (int i = 0; i < 3; ++i) {
    const QStringList column = screen->result()->columnTexts(i);
    ASSERT_FALSE(column.isEmpty());
    // A played level has its percentage second and its time last; a level with zero duration ends
    // in a dash pair instead.
    if (levels[i].duration > app::Duration{0}) {
      EXPECT_EQ(column.at(1), QString::number(levels[i].percent) + "%") << i;
      EXPECT_EQ(column.last(), app::DurationExtensions::toMMSS(levels[i].duration)) << i;
    } else {
      EXPECT_EQ(column.last(), "--") << i;
    }
  }
}

// "Ok" on the application's own navigator, over the finished training's screens.
TEST(TrainingResultsOkRoad, OkLeavesTheMainScreenOnTheTrainingsTabAsTheOnlyRoute) {
  ScopedLanguage english(QStringLiteral("en"));
  ManualScheduler scheduler;
  TempDir folder;
  // Starts from an empty container, so registrations left by an earlier test can't mix with the
  // ones made below.
  getIt.resetForTesting();
  auto preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder / "p.ini").string()), QSettings::IniFormat);
  registerSignedOutServices(preferences);
  registerTrainingResultsScreens(screenFactory());
  // The line-graph results as the trainings area registers them (its tab page stays the
  // main screen's placeholder).
  screenFactory().registerScreen(QStringLiteral("BciLineGraphResultsScreen"), [](const QVariant& argument) {
    return new BciLineGraphResultsScreen(argument.value<LineGraphTrainingCompleted>());
  });
  // The maker is static and shared by all frames in the process, so the previous one is kept and
  // put back at the end.
  const TrainingResultsFrame::PlayerMaker productPlayers = TrainingResultsFrame::defaultPlayerMaker();
  // Used just for counting: ownership goes to whoever called the maker, so these pointers may
  // outlive their players and must not be followed after the loop.
  std::vector<FakeAudioPlayer*> players;
  TrainingResultsFrame::defaultPlayerMaker() = [&players] {
    auto player = std::make_unique<FakeAudioPlayer>();
    players.push_back(player.get());
    return player;
  };
  RealAppWindow app(scheduler, 766);
  auto* root = app.root;
  const auto settle = [&app] { app.settle(); };
  const auto routes = [&app] { return app.routes(); };
  const auto top = [&app] { return app.top(); };
  // The line-graph results leave the holder's charts empty.
  LineGraphTrainingCompleted lineGraph;
  lineGraph.executionTime = 6min;
  lineGraph.chartDataFeedback = {{.value = 1.5}, {.value = 0.5}};
  lineGraph.chartDataThreshold = {{.value = 1.0}, {.value = 1.0}};
  for (const char* name : {"BciRainbowResultsScreen", "TrainingForSleepResultsScreen", "NotEnoughDataResultsScreen",
                           "BciLineGraphResultsScreen"}) {
    // Each round begins with a fresh stack. With the empty widget standing in as the training
    // route and the results on top, three routes are expected before the click.
    appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), 0, false));
    settle();
    appRouter.goToNamed(QStringLiteral("TrainingScreen"), new QWidget);
    QVariant argument;
    if (QString(name) == "BciRainbowResultsScreen")
      argument = QVariant::fromValue(std::vector<TrainingLevelInfo>{{.level = 1, .duration = 40s, .percent = 50}});
    else if (QString(name) == "TrainingForSleepResultsScreen")
      argument = QVariant(1);
    else if (QString(name) == "BciLineGraphResultsScreen")
      argument = QVariant::fromValue(lineGraph);
    ASSERT_FALSE(app.holders.quickTrainings.empty());
    auto& quickTraining = *app.holders.quickTrainings.back();
    // Both charts are filled for all four screens, so the check after the click can tell a screen
    // that empties them from one that leaves them alone.
    quickTraining.feedbackChart = lineGraph.chartDataFeedback;
    quickTraining.thresholdChart = lineGraph.chartDataThreshold;
    openScreen({QString::fromLatin1(name), argument});
    settle();
    ASSERT_EQ(routes().size(), 3u) << name;
    // The top widget may be the frame itself or a wrapper with the frame somewhere inside, so both
    // are tried.
    auto* frame = dynamic_cast<TrainingResultsFrame*>(top());
    if (!frame) frame = top()->findChild<TrainingResultsFrame*>();
    ASSERT_TRUE(frame) << name;
    BciButton* ok = frame->footer()->primary();
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    settle();
    EXPECT_EQ(routes(), std::vector<std::string>{"MainScreen"}) << name;
    auto* main = qobject_cast<MainScreen*>(top());
    ASSERT_NE(main, nullptr) << name;
    EXPECT_EQ(main->selectedTab(), 2) << name;
    const bool emptied = QString(name) == "BciLineGraphResultsScreen";
    EXPECT_EQ(quickTraining.feedbackChart.empty(), emptied) << name;
    EXPECT_EQ(quickTraining.thresholdChart.empty(), emptied) << name;
  }
  // Four screens were opened, one of them without a player, which leaves three.
  EXPECT_EQ(players.size(), 3u) << "the not-enough-data notice plays nothing";
  TrainingResultsFrame::defaultPlayerMaker() = productPlayers;
  delete root;
  appRouter.setNavigatorKey(nullptr);
  // Objects handed to deleteLater are not destroyed by ordinary event processing outside an event
  // loop, so they are flushed here, while the services are still registered; the container is
  // emptied afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  getIt.resetForTesting();
}

}  // namespace
}  // namespace lumaro::test
