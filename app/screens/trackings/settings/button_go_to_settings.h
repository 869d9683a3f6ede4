#pragma once

// The entry of the tracking settings on the tracking screen: a pill 40 high with the
// selected preset's name in white and, 8 to its right, the settings icon (16 x 16,
// white). A tap (shrinking to 0.97 while pressed) opens TrackingSettingsScreen.

#include <QString>

#include "app/component_library/bci_scale_tap.h"
#include "app/screens/trackings/tracking_flow.h"

class QLabel;

class ButtonGoToSettings : public PressableShell {
  Q_OBJECT

 public:
  // A press opens the tracking's settings, whose sounds play on `makePlayer`'s players.
  ButtonGoToSettings(const QString& text, TrackingPlayerMaker makePlayer, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;

 private:
  QLabel* label_ = nullptr;
};
