#pragma once

// The easing curves of the UI kit, as pure functions of the time fraction t in 0..1.

namespace curves {

// The tap wrapper's spring: x(t) + t * (1 - x(1)), where x(s) is the position after s
// seconds of a damped spring (mass 1, stiffness 70, damping 11.713) that starts at rest
// at 0 and is pulled towards 1. Ends at exactly 1; overshoots 1 on the way.
double spring(double t);
// Decelerates: 1 - (1 - t)^2.
double decelerate(double t);
// Quadratic ease-in: t^2.
double easeIn(double t);
// A symmetric ease: smooth start and end.
double ease(double t);
double linear(double t);

}  // namespace curves
