#pragma once

// The ways into the tracking's own screens for the pop-ups and buttons that lead to them,
// so that these need not include the screens' headers (which include them back). Each
// call is a typed appRouter call on the screen's class, defined beside the area's
// registration (tracking_screens.cpp). UI thread only.

#include <QtGlobal>

#include <functional>
#include <memory>

#include "app/utils/audio_player.h"

// Makes the players of the screens opened below; the tracking screen hands on its own.
using TrackingPlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

namespace tracking_flow {

// Pushes the tracking's settings.
void goToTrackingSettings(TrackingPlayerMaker makePlayer = makeAudioPlayer);
// Pushes the guided rest of `restTime` seconds.
void goToRest(qint64 restTime, TrackingPlayerMaker makePlayer = makeAudioPlayer);

}  // namespace tracking_flow
