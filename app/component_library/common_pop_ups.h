#pragma once

// The pop-ups that several screens open for the same situation, each filling the pop-up
// frame with fixed texts and actions, and the explanation sheet of a tracked metric.
// None waits for its pop-up to close and none reports a failure. Screens that do not
// exist yet open through the screen factory's placeholder pages. UI thread only.

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/api/service/base_api_service.h"
#include "app/models/tracking/type_tracking.h"

// No network: opened on the application navigator with the current language's texts.
void showWifiErrorPopUp();
// "Error 500" with one "Ok".
void showServerErrorPopUp(const QWidget* context);
// An authentication failure: `responseStatus` is the status code of the error's
// response, none for a missing error or an error without a response. 409 shows
// "Already used email" (kind error) on the application navigator; anything else is a
// server error.
void showAuthExceptionsPopUps(const QWidget* context, std::optional<int> responseStatus);
// "Learn more" opens the troubleshooting screen above the pop-up; "Skip" closes it.
// Nothing is opened while a pop-up about the device's connection is open already: the
// screens that listen to the device raise it for one event at once.
void showDeviceConnectionErrorPopUp(const QWidget* context);
// Whether a pop-up about the device's connection ("Device connection error", "Device
// disconnected") stands on the application navigator.
bool isDevicePopUpOpen(const QWidget* context);
// "Instructions" closes the pop-up, then opens the general settings; "Skip" closes it.
void showInstructionsPopUp(const QWidget* context);
// "Restart" leaves only the start screen; "Cancel" closes. The documents stand at the foot.
void showRestartAppWithTermsOfUsePopUp(const QWidget* context, const std::vector<DocumentData>& policies);
// "Restart" (accent blue, the only button) leaves only the start screen.
void showRestartAppPopUp(const QWidget* context);
// "Pair" selects main-screen tab 1 and opens the device connection screen above the
// pop-up; "Cancel" closes it.
void showDeviceNeedsToBeSetUpPopUp(const QWidget* context);

// The explanation sheet of a tracked metric: the value with its unit, the title, the
// description and "Close". It closes on a tap outside, a downward drag and "Close".
void showTrackingInfoBottomSheet(const QWidget* context, TypeTracking type, const QString& value);

// The content of the metric explanation sheet.
class TrackingInfoSheet : public QWidget {
  Q_OBJECT

 public:
  TrackingInfoSheet(TypeTracking type, const QString& value, QWidget* parent = nullptr);

  QString shownValue() const;
  QString shownUnit() const;
  QWidget* closeButton() const { return close_; }

 private:
  QWidget* value_ = nullptr;
  QWidget* unit_ = nullptr;
  QWidget* close_ = nullptr;
};
