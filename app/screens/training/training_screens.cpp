#include "app/screens/training/training_screens.h"

#include "app/screens/training/bci_line_graph_screens.h"
#include "app/screens/training/concentration_execution_screen.h"
#include "app/screens/training/concentration_game_execution_screen.h"
#include "app/screens/training/quick_training_execution_screens.h"
#include "app/screens/training/trainings_screen.h"
#include "app/utils/screen_factory.h"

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
