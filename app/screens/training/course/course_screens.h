#pragma once

// The course screens opened by route name: "CourseOnboardingScreen" with
// QVariant::fromValue(BciCourse).

class ScreenFactory;

void registerCourseScreens(ScreenFactory& factory);
