#pragma once

// The ways into the tracking's own screens for the pop-ups and buttons that lead to them,
// so that these need not include the screens' headers (which include them back). Each
// call is a typed appRouter call on the screen's class, defined beside the area's
// registration (tracking_screens.cpp). UI thread only.

#include <QtGlobal>

namespace tracking_flow {

// Pushes the tracking's settings.
void goToTrackingSettings();
// Pushes the guided rest of `restTime` seconds.
void goToRest(qint64 restTime);

}  // namespace tracking_flow
