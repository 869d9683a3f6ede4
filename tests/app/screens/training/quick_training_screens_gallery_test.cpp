// Renders the quick-training screens in their main states as users see them into
// screenshots/trainings/ in the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include "app/screens/training/bci_line_graph_screens.h"
#include "app/screens/training/concentration_execution_screen.h"
#include "app/screens/training/concentration_game_execution_screen.h"
#include "app/screens/training/guided_meditation_settings_screen.h"
#include "app/screens/training/quick_training_execution_screens.h"
#include "app/screens/training/quick_training_onboarding_screen.h"
#include "app/screens/training/quick_trainings_execution_screen.h"
#include "app/screens/training/trainings_screen.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/support/gallery.h"
#include "tests/app/screens/training/quick_training_screens_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using namespace quick_training_state;
using Type = QuickTrainingType;

// Each test puts real screens on the fixture's offscreen window, brings them into a chosen state
// and saves the window as a picture. A state is reached in one of two ways: by moving the manual
// clock so that the screen gets there itself, or by emitting it straight from the shared cubit
// after the screen is pushed. push() and save() both settle first, so that pending work is done
// before a test looks at the result. The pictures are mainly for people to view; the assertions
// check routes, differences between pictures and the drawing of single widgets.
class QuickTrainingGallery : public QuickTrainingScreensTest {
 protected:
  GalleryTheme theme;
  // The level, score and time column shares one grid cell with the figure: the score is
  // shown inside the figure by design.
  const LayoutCheckOptOut scoreInsideFigure{
      QStringLiteral("ConcentrationExecutionScreen[0]/QWidget#body/QWidget[0]/QWidget[0]"),
      QStringLiteral("the score column is drawn inside the concentration figure on purpose")};

  // The navigator is sized on its own as well as the window, so that both match the picture. The
  // window fills itself with the palette's black, which shows wherever a screen leaves its
  // background unpainted.
  QuickTrainingGallery() {
    window.resize(kGallerySize);
    navigator->resize(kGallerySize);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
  }
  // Captures the whole window rather than the top screen, so a pop-up appears together with the
  // tab under it. The image is returned for tests that compare two states.
  QImage save(const QString& name) {
    settle();
    return captureGalleryPage(QStringLiteral("trainings"), name, window);
  }
  template <typename Screen>
  Screen* push(Screen* screen) {
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // Points stand 250 ms apart on a sine of height 0.6 around `base`. With n = 1480 the last one is
  // at 1479 * 250 ms = 369.75 s. Point 400, at 100 s, is the marked one; a series of 400 points or
  // fewer has no mark.
  static std::vector<ChartData> series(int n, double base) {
    std::vector<ChartData> points;
    for (int i = 0; i < n; ++i)
      points.push_back({.value = base + 0.6 * std::sin(i / 9.0),
                        .time = app::Instant(std::chrono::milliseconds(250 * i)),
                        .isMarked = i == 400 ? std::optional<bool>(true) : std::nullopt});
    return points;
  }
};

// The trainings tab with its cards, without a device (with and after its pop-up) and with
// a device ready, and the onboarding a card opens.
TEST_F(QuickTrainingGallery, TrainingsTabAndOnboarding) {
  // The fixture starts with a device present, so it is taken away before the tab is built.
  device->device = false;
  auto* tab = push(new TrainingsScreen);
  ASSERT_EQ(routeNames().back(), "popUp") << "without a device the set-up pop-up opens";
  const QImage popUp = save(QStringLiteral("tab_no_device_pop_up"));
  appRouter.goBack();
  settle();
  const QImage unavailable = save(QStringLiteral("tab_unavailable"));
  EXPECT_GT(differingPixels(popUp, unavailable), 10000) << "the pop-up has gone";
  EXPECT_EQ(tab->header()->title(), "Trainings are not available");
  // The ready state gets a newly built tab, with the device and the baseline already in place when
  // it is pushed.
  appRouter.goToRoot();
  settle();

  device->device = true;
  courseScreen->setTrainingRelaxBaseline(0.7);
  tab = push(new TrainingsScreen);
  ASSERT_EQ(routeNames().back(), "TrainingsScreen") << "no pop-up over the ready tab";
  const QImage available = save(QStringLiteral("tab_available"));
  // One differing pixel is enough here, since both pictures show the same tab; the pop-up and the
  // onboarding change large areas, hence their limit of 10000.
  EXPECT_GT(differingPixels(unavailable, available), 0) << "the header follows the device";

  // The card is taken by its position in the shown list. The picture's name expects the
  // concentration game there, so keep the two in step when the order of the cards changes.
  tab->openQuickTraining(tab->shownQuickTrainings()[3]);
  settle();
  ASSERT_EQ(routeNames().back(), "QuickTrainingOnboardingScreen");
  const QImage onboarding = save(QStringLiteral("onboarding_concentration_game"));
  EXPECT_GT(differingPixels(available, onboarding), 10000) << "the onboarding, not the tab under it";
}

TEST_F(QuickTrainingGallery, ExecutionScreen) {
  push(new QuickTrainingsExecutionScreen(training(Type::trainingForSleep), standardPlaylist(), settings->state()));
  save(QStringLiteral("execution_countdown"));
  // The steps of 100 ms let timers fire in turn, as in a real run: 50 steps here and 20 more below
  // before the second picture.
  advance(5s, 100ms);
  advance(2s, 100ms);
  save(QStringLiteral("execution_full_reboot"));
  // Both screens of this test share the fixture's one cubit, so the first training is ended before
  // the second screen starts another.
  cubit->trainingCancel();
  appRouter.goToRoot();
  settle();
  push(new QuickTrainingsExecutionScreen(training(Type::skillTraining), standardPlaylist(), settings->state()));
  advance(5s, 100ms);
  // Emitting the state spares feeding 95 s of readings. The feedback of 1.4 lies between the
  // threshold, 1.2, and the recommended one, 1.5.
  cubit->emitForTest(LineGraphTrainingInExecution{.elapsedTime = 95s,
                                                  .feedback = 1.4,
                                                  .threshold = 1.2,
                                                  .recommendedThreshold = 1.5,
                                                  .avgThreshold = 1.25,
                                                  .avrRelaxValue = 1.1,
                                                  .maxRelaxValue = 2.7});
  save(QStringLiteral("execution_line_graph"));
}

// The score gauge's glow (a blur of sigma 9) fades out inside the gauge's own box, and no
// box around the gauge cuts it: no straight edges at its top, sides or bottom.
TEST_F(QuickTrainingGallery, TheScoreGaugesGlowIsDrawnWhole) {
  // A failed ASSERT_ returns from this lambda only, so the test still goes on to the next screen.
  const auto expectWhole = [](QWidget* screen) {
    auto* gauge = screen->findChild<FastTrainingSemicircularIndicator*>();
    ASSERT_NE(gauge, nullptr);
    ASSERT_TRUE(gauge->isVisible());
    EXPECT_LE(edgeAlpha(*gauge), 3) << "the glow reaches the gauge's box";
    EXPECT_TRUE(wholeInItsParents(*gauge)) << "a box around the gauge cuts it";
  };
  auto* sixMinutes = push(new QuickTraining6mExecutionScreen(standardPlaylist()));
  // A score of 100, unlike the 64 in RunScreens, checks the gauge when it is full.
  cubit->emitForTest(QuickTraining6mInExecution{.elapsedTime = 125s, .feedbackScore = 100, .level = 1});
  save(QStringLiteral("six_minutes_full"));
  expectWhole(sixMinutes);
  appRouter.goToRoot();
  settle();
  auto* sleep =
      push(new QuickTrainingsExecutionScreen(training(Type::trainingForSleep), standardPlaylist(), settings->state()));
  advance(5s, 100ms);
  advance(2s, 100ms);
  settle();
  expectWhole(sleep);
}

// The screens pile up on the stack without a return to the root. Each is pushed before its own
// state is emitted, and each picture shows the topmost one.
TEST_F(QuickTrainingGallery, RunScreens) {
  push(new QuickTraining6mExecutionScreen(standardPlaylist()));
  cubit->emitForTest(QuickTraining6mInExecution{.elapsedTime = 125s, .feedbackScore = 64, .level = 1});
  save(QStringLiteral("six_minutes"));
  push(new GuidedMeditationExecutionScreen(standardPlaylist()));
  cubit->emitForTest(GuidedMeditationInExecution{.timeLeft = 312s});
  save(QStringLiteral("guided_meditation"));
  push(new ConcentrationExecutionScreen);
  cubit->emitForTest(ConcentrationTrainingInExecution{
      .elapsedTime = 80s, .feedback = 0.6, .thresholdConcentration = 1, .score = 37, .levelIndex = 1});
  save(QStringLiteral("concentration"));
  push(new ConcentrationGameExecutionScreen);
  cubit->emitForTest(ConcentrationTrainingGameCalibrating{.feedback = 0.5, .elapsedTime = 2s});
  save(QStringLiteral("game_calibration"));
  // The same game screen goes from calibration to the run. Its feedback of 1.2 is above both
  // thresholds, 0.9 and 0.5.
  cubit->emitForTest(ConcentrationTrainingGameInExecution{
      .elapsedTime = 40s, .feedback = 1.2, .thresholdConcentration = 0.9, .thresholdRelaxation = 0.5});
  save(QStringLiteral("game_running"));
}

TEST_F(QuickTrainingGallery, LineGraphResults) {
  // The figures agree with the series: 1480 points * 250 ms make the 370 s of 6 min 10 s, and 1.3
  // - 0.6 and 1.3 + 0.6 give the minimum of 0.7 and the maximum of 1.9. Change them together.
  LineGraphTrainingCompleted completed{.executionTime = 6min + 10s,
                                       .chartDataFeedback = series(1480, 1.3),
                                       .chartDataThreshold = series(1480, 1.2),
                                       .recommendedThreshold = 1.5,
                                       .avgThreshold = 1.25,
                                       .avgFeedback = 1.3,
                                       .minFeedback = 0.7,
                                       .maxFeedback = 1.9};
  push(new BciLineGraphResultsScreen(completed, [] { return std::make_unique<FakeAudioPlayer>(); }));
  save(QStringLiteral("line_graph_results"));
  // The chart's arrows stand where its layout puts them, none over "Ok".
  EXPECT_EQ(expectDrawnWhereTheyStand(window, "BciArrowButton"), 2);
}

TEST_F(QuickTrainingGallery, Settings) {
  Playlist calm = playlistOf(QStringLiteral("Calm"), {assetTrack("a", TrackType::background)}, Type::guidedMeditation);
  // The playlist is set before either screen is built. It is of the guided meditation type, so the
  // sleep settings below are pictured with no playlist of their own type in the list.
  playlists->set({calm});
  push(new GuidedMeditationSettingsScreen(training(Type::guidedMeditation),
                                          [] { return std::make_unique<FakeAudioPlayer>(); }));
  save(QStringLiteral("settings_meditation"));
  push(new GuidedMeditationSettingsScreen(training(Type::trainingForSleep),
                                          [] { return std::make_unique<FakeAudioPlayer>(); }));
  save(QStringLiteral("settings_sleep"));
}

}  // namespace
}  // namespace lumaro::test
