#pragma once

// The course screens' moves between one another, and the player maker they hand on. A
// course screen opens its siblings through these calls instead of including their
// headers, so the course screens do not include each other. Each call is a typed
// appRouter call on the screen's class, defined beside the area's registration
// (course_screens.cpp). UI thread only.

#include <functional>
#include <memory>

#include "app/models/playlist/playlist.h"
#include "app/models/training/course.h"
#include "app/utils/audio_player.h"

// Makes the player a course screen plays its sounds on (the app's player when empty).
using CoursePlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

namespace course_flow {

// Pushes the course's introduction, where a step is chosen and started.
void goToOnboarding(BciCourse course);
// Pushes the run of the course's next step with the chosen playlist.
void goToExecution(BciCourse course, Playlist playlist, CoursePlayerMaker makePlayer);
// Pushes the course's settings.
void goToSettings(BciCourse course, CoursePlayerMaker makePlayer);
// Pushes the results of the step just run.
void goToResults(BciCourse course, CoursePlayerMaker makePlayer);

}  // namespace course_flow
