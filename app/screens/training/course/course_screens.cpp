/*
 * Connects the course screens to navigation in two ways: the factory builds the onboarding screen
 * by name, and the course_flow functions build a screen directly and pass it to appRouter.goTo.
 * The course, playlist and player maker are taken by value and moved into the new screen.
 */
#include "app/screens/training/course/course_screens.h"

#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/screens/training/course/course_execution_screen.h"
#include "app/screens/training/course/course_flow.h"
#include "app/screens/training/course/course_onboarding_screen.h"
#include "app/screens/training/course/course_results_screen.h"
#include "app/screens/training/course/course_settings_screen.h"

void registerCourseScreens(ScreenFactory& factory) {
  // The argument must hold a BciCourse; for another type that cannot be converted, QVariant::value
  // yields a default-constructed course.
  factory.registerScreen(QStringLiteral("CourseOnboardingScreen"),
                         [](const QVariant& course) { return new CourseOnboardingScreen(course.value<BciCourse>()); });
}

namespace course_flow {

void goToOnboarding(BciCourse course) { appRouter.goTo(new CourseOnboardingScreen(std::move(course))); }

void goToExecution(BciCourse course, Playlist playlist, CoursePlayerMaker makePlayer) {
  appRouter.goTo(new CourseExecutionScreen(std::move(course), std::move(playlist), std::move(makePlayer)));
}

void goToSettings(BciCourse course, CoursePlayerMaker makePlayer) {
  appRouter.goTo(new CourseSettingsScreen(std::move(course), std::move(makePlayer)));
}

void goToResults(BciCourse course, CoursePlayerMaker makePlayer) {
  appRouter.goTo(new CourseResultsScreen(std::move(course), std::move(makePlayer)));
}

}  // namespace course_flow
