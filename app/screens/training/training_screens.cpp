/*
 * Makes the quick-training screens in two ways: by name through the screen factory, and through
 * typed calls that hand a new screen to appRouter. The factory's lambdas unpack a single QVariant,
 * while the typed calls take their data as ordinary parameters. The rainbow, sleep and
 * not-enough-data results have no name registered here and are opened by their typed calls.
 */
#include "app/screens/training/training_screens.h"

#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/screens/training/bci_line_graph_screens.h"
#include "app/screens/training/concentration_execution_screen.h"
#include "app/screens/training/concentration_game_execution_screen.h"
#include "app/screens/training/quick_training_execution_screens.h"
#include "app/screens/training/results/training_results_screens.h"
#include "app/screens/training/training_flow.h"
#include "app/screens/training/trainings_screen.h"

// QVariant::value() gives a default-constructed object when the argument is empty or holds a type
// that cannot be converted. A name opened without its argument therefore still makes a screen,
// from a default Playlist or a default set of results.
void registerTrainingScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("TrainingsScreen"), [](const QVariant&) { return new TrainingsScreen(); });
  factory.registerScreen(QStringLiteral("BciLineGraphResultsScreen"), [](const QVariant& argument) {
    return new BciLineGraphResultsScreen(argument.value<LineGraphTrainingCompleted>());
  });
  factory.registerScreen(QStringLiteral("QuickTraining6mExecutionScreen"), [](const QVariant& argument) {
    return new QuickTraining6mExecutionScreen(argument.value<Playlist>());
  });
  factory.registerScreen(QStringLiteral("GuidedMeditationExecutionScreen"), [](const QVariant& argument) {
    return new GuidedMeditationExecutionScreen(argument.value<Playlist>());
  });
  factory.registerScreen(QStringLiteral("ConcentrationExecutionScreen"),
                         [](const QVariant&) { return new ConcentrationExecutionScreen(); });
  factory.registerScreen(QStringLiteral("ConcentrationGameExecutionScreen"),
                         [](const QVariant&) { return new ConcentrationGameExecutionScreen(); });
}

namespace training_flow {

void goToQuickTraining6mExecution(Playlist playlist) {
  appRouter.goTo(new QuickTraining6mExecutionScreen(std::move(playlist)));
}
void goToGuidedMeditationExecution(Playlist playlist) {
  appRouter.goTo(new GuidedMeditationExecutionScreen(std::move(playlist)));
}
void goToConcentrationGameExecution() { appRouter.goTo(new ConcentrationGameExecutionScreen()); }
void goToConcentrationExecution() { appRouter.goTo(new ConcentrationExecutionScreen()); }

void goToRainbowResults(std::vector<TrainingLevelInfo> levels) {
  appRouter.goTo(new BciRainbowResultsScreen(std::move(levels)));
}
// With startWith no finished run stays beneath the results, so going back cannot land on it; the
// goTo calls leave the earlier route in place.
void startWithTrainingForSleepResults(int achievedLevel) {
  appRouter.startWith(new TrainingForSleepResultsScreen(achievedLevel));
}
void startWithLineGraphResults(const quick_training_state::LineGraphTrainingCompleted& completed) {
  appRouter.startWith(new BciLineGraphResultsScreen(completed));
}
void goToNotEnoughDataResults() { appRouter.goTo(new NotEnoughDataResultsScreen()); }

}  // namespace training_flow
