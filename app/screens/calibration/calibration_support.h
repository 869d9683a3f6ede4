#pragma once

// What the calibration screens share: the device session they drive, the players they
// make for themselves, and the navigation that abandons or ends a calibration.
// UI thread only.

#include <QWidget>

#include <functional>
#include <memory>

class AudioPlayer;
class DeviceScreenBloc;
class QVBoxLayout;

namespace calibration {

// The device session provided above `context`; none when no scope provides one (the
// screens then do nothing that needs it).
std::shared_ptr<DeviceScreenBloc> deviceBloc(const QWidget* context);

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

// A transparent vertical scroll area without bars (the wheel and drags scroll) added to
// `column` of `screen` with all the stretch; returns the layout of its content, whose
// widget is the layout's parent.
QVBoxLayout* scrollingColumn(QWidget* screen, QVBoxLayout* column, int left, int top, int right, int bottom);

// Runs `step`, logging what it throws under `method`; returns whether it ran through.
bool guarded(const QString& method, const std::function<void()>& step);

}  // namespace calibration
