#include "app/screens/training/course/course_screens.h"

#include "app/screens/training/course/course_onboarding_screen.h"
#include "app/utils/screen_factory.h"

void registerCourseScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("CourseOnboardingScreen"), [](const QVariant& course) {
    return new CourseOnboardingScreen(course.value<BciCourse>());
  });
}
