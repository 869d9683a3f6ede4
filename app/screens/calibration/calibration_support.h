#pragma once

// What the calibration screens share: the device session they drive, the players they
// make for themselves, and the navigation that abandons or ends a calibration.
// UI thread only.

#include <QWidget>

#include <functional>
#include <memory>

class AudioPlayer;
class KestrelDeviceScreenBloc;

namespace calibration {

// The device session provided above `context` when it is the library's; none otherwise
// (the screens then do nothing that needs it).
std::shared_ptr<KestrelDeviceScreenBloc> deviceBloc(const QWidget* context);

// Makes the screens' own players (the preview and the completion sound). The product's
// plays through Qt Multimedia; tests put a fake in its place.
using PlayerMaker = std::function<std::shared_ptr<AudioPlayer>()>;
PlayerMaker& playerMaker();
std::shared_ptr<AudioPlayer> makePlayer();

// Abandons the calibration: stops the measure, clears the monitoring flags, removes the
// device and restarts the navigation with the main screen on its first tab.
void abandonCalibration(const QWidget* context);
// Restarts the navigation with the main screen on its first tab, without the device
// onboarding.
void restartWithMainScreen();

// Runs `step`, logging what it throws under `method`; returns whether it ran through.
bool guarded(const QString& method, const std::function<void()>& step);

}  // namespace calibration
