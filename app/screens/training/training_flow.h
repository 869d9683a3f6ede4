#pragma once

// The quick trainings' moves from a run to the next screen: a run opens the screen of its
// kind and the screen of its results through these calls instead of including their
// headers, so the run screens and the results screens do not include each other. Each
// call is a typed appRouter call on the screen's class, defined beside the area's
// registration (training_screens.cpp). UI thread only.

#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"
#include "app/models/playlist/playlist.h"

namespace quick_training_state {
struct LineGraphTrainingCompleted;
}

namespace training_flow {

// Pushes the run of the six-minute training, the meditation, the concentration game or the
// continuous concentration training; the cubit has started the run.
void goToQuickTraining6mExecution(Playlist playlist);
void goToGuidedMeditationExecution(Playlist playlist);
void goToConcentrationGameExecution();
void goToConcentrationExecution();

// Pushes the levels reached in a finished run.
void goToRainbowResults(std::vector<TrainingLevelInfo> levels);
// Makes the results of a training for sleep, with the level reached, the only route.
void startWithTrainingForSleepResults(int achievedLevel);
// Makes the charts of a finished line-graph training the only route.
void startWithLineGraphResults(const quick_training_state::LineGraphTrainingCompleted& completed);
// Pushes the notice that a run was too short for results.
void goToNotEnoughDataResults();

}  // namespace training_flow
