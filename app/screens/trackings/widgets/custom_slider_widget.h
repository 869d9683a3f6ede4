#pragma once

// One tracked metric on the tracking screen: the live value in large digits coloured by
// where it lies against the user's thresholds, a status word (big) or the metric's title
// (small), and the track with the threshold band and a thumb at the value. Without live
// values it shows "-" in grey and no track. The whole display shrinks to 0.97 while
// pressed; a tap runs `onTap`. The screen hands it new fields at every rebuild; the
// display repaints only when what it shows changes.

#include <QColor>
#include <QString>

#include <functional>

#include "app/component_library/bci_scale_tap.h"
#include "app/models/tracking/tracking_models.h"

struct CustomSliderFields {
  double lowerValue = 0;
  double upperValue = 0;
  bool isSmall = false;
  double value = 0;
  // The device session delivers the value as an integer (written without decimals).
  bool isInteger = false;
  QString title = {};
  bool isPercent = false;
  bool isActive = false;
  TrackingModel model = {};
  std::function<void()> onTap = {};
};

class CustomSliderWidget : public PressableShell {
  Q_OBJECT

 public:
  explicit CustomSliderWidget(CustomSliderFields fields, QWidget* parent = nullptr);

  // Takes new fields and recomputes colour and status.
  void setFields(CustomSliderFields fields);
  const CustomSliderFields& fields() const { return fields_; }

  QColor currentColor() const { return _currentColor; }
  // The status word of the big variant; empty while inactive.
  QString statusText() const { return _statusText; }
  // "-" while inactive, else the value as written.
  QString valueText() const;
  // The caption under the value: status (big) or title / preparing text (small).
  QString captionText() const;
  // The caption as drawn on the display's width: whole, or cut where even the smallest
  // size does not fit.
  QString shownCaption() const;
  // The big variant's title line.
  QString titleLine() const;
  // How many times the face has painted its picture (for tests): once per change of what
  // it shows.
  int facePictures() const;

 private:
  class Face;
  void _getColor();

  CustomSliderFields fields_;
  QColor _currentColor;
  QString _statusText;
  Face* face_ = nullptr;
  bool lookSet_ = false;
};
