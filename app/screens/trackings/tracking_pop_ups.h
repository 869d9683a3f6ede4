#pragma once

// The two sheets of the tracking screen, both dismissible bottom sheets over a black 80 %
// backdrop with a blurred, rounded panel:
// - the threshold pop-up: a metric's value (written once at opening; its colour follows
//   the live value at every new device-session state), title and description, a range
//   slider over the tracking's thresholds, "Save" (stores the thresholds) and "Pin"
//   (makes the metric the pinned one, with the thresholds as moved); both close the sheet
//   at once and the holder saves on its own. Dismissing it saves nothing.
// - the rest offer: the recommended rest with a slider from `minimum` to `maximum`
//   minutes; "Continue" pushes the rest screen over the sheet with the chosen minutes
//   in whole seconds.
// The holders (DeviceScreenBloc, TrackingSettingsCubit, AuthCubit) come from the scopes
// above `context`. UI thread only.

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

#include "app/models/tracking/tracking_models.h"
#include "app/screens/trackings/tracking_flow.h"

class DeviceScreenBloc;
class TrackingLiveValues;
class QLabel;
class SettingsSlider;

// The pop-up's live value of a metric: the cognitive score's last value; the emotions in
// percent; the concentration median; the accumulated fatigue and its inverse; the
// alpha-gravity mean (not limited); the pulse. A relaxation tracking takes the value the
// tracking screen shows (`live`, 0 without it).
double trackingPopUpValue(TypeTracking type, const DeviceScreenBloc& device, const TrackingLiveValues* live);

// The value text written once at opening: rounded for a tracking that ends at 100,
// otherwise as the displays write it.
QString trackingPopUpValueText(const TrackingModel& tracking, double value);

// The threshold pop-up's content.
class TrackingPopUp : public QWidget {
  Q_OBJECT

 public:
  TrackingPopUp(const QString& description, const TrackingModel& tracking, double value,
                std::shared_ptr<TrackingLiveValues> live, QWidget* parent = nullptr);

  const TrackingModel& tracking() const { return tracking_; }
  QString valueText() const { return valueText_; }
  QString unit() const { return unit_; }
  QColor valueColor() const { return valueColor_; }
  // What moving the two thumbs to (lower, upper) does.
  void moveThresholds(double lower, double upper);
  void save();
  void pin();
  // Colours the value by the live value again.
  void refresh() { render(); }

 private:
  class ValueRow;
  void render();

  TrackingModel tracking_;
  QString valueText_;
  QString unit_;
  QColor valueColor_;
  std::shared_ptr<DeviceScreenBloc> device_;
  std::shared_ptr<TrackingLiveValues> live_;
  std::shared_ptr<std::array<double, 2>> thresholds_;
  ValueRow* valueRow_ = nullptr;
};

// The rest offer's content.
class RestPopUp : public QWidget {
  Q_OBJECT

 public:
  // The rest screen that "Continue" opens plays on `makePlayer`'s players.
  RestPopUp(const QColor& color, const QString& speed, double maximum, double minimum, double value,
            TrackingPlayerMaker makePlayer, QWidget* parent = nullptr);

  double chosenMinutes() const { return chosen_; }
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  // The accumulation line and the chosen minutes' line (in white).
  QString accumulationText() const;
  QString restTimeText() const;
  // What moving the slider to `minutes` does.
  void choose(double minutes);
  // "Continue": the rest screen with the chosen minutes x 60, truncated to whole seconds.
  void continueToRest();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();

  QColor color_;
  QString speed_;
  double maximum_;
  double minimum_;
  double chosen_;
  TrackingPlayerMaker makePlayer_;
  QLabel* accumulation_ = nullptr;
  QLabel* minutes_ = nullptr;
  SettingsSlider* slider_ = nullptr;
};

void showTrackingPopUp(const QWidget* context, const QString& description, const TrackingModel& tracking, double value,
                       std::shared_ptr<TrackingLiveValues> live = nullptr);
void showRestPopUp(const QColor& color, const QWidget* context, const QString& speed, double maximum, double minimum,
                   double value, TrackingPlayerMaker makePlayer = makeAudioPlayer);
