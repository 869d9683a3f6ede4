#pragma once

// The horizontal IAF scale from 7 to 13 Hz: a faint line with the progress drawn over it
// in white, a thumb at the position, and 13 tick marks below (the one whose interval
// holds the position lit) with the labels 7, 10 and 13 in place of ticks 0, 6 and 12.
// Its height is the strip with 10 units above and below it and 24 pixels more.

#include <QWidget>

class LinearIafIndicator : public QWidget {
  Q_OBJECT

 public:
  // `width` of the scale in pixels; `position` 0 at 7 Hz to 1 at 13 Hz.
  LinearIafIndicator(double width, double position, QWidget* parent = nullptr);
  double position() const { return position_; }
  // Paints the strip with its top-left corner at the painter's origin.
  static void paintScale(QPainter& painter, double width, double position);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double width_;
  double position_;
};

// The comparison bar of the IAF welcome: a faint line over the whole width and the
// progress in white, stroke 5 with round caps, from the painter's origin.
struct Indicator {
  double strokeWidth = 5;
  double progress = 0;
  double width = 0;
  double height = 0;
  void paint(QPainter& painter) const;
  void drawBackground(QPainter& painter) const;
  void drawProgress(QPainter& painter) const;
};

class IndicatorBar : public QWidget {
  Q_OBJECT

 public:
  IndicatorBar(double progress, double width, double height, QWidget* parent = nullptr);
  double progress() const { return indicator_.progress; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Indicator indicator_;
};
