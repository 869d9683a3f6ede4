#pragma once

// The calibration ring: 85 steps over the full circle, clockwise from 12 o'clock, with a
// gap of π/80 rad between steps and a stroke 20 units wide; filled steps are white (red
// while the calibration has failed), empty ones dark grey. Geometry and colours are pure
// functions; the widget only paints them.

#include <QColor>
#include <QWidget>

#include <vector>

namespace calibration_ring {

inline constexpr int kSteps = 85;
inline constexpr double kStrokeWidth = 20;

struct Segment {
  // Radians, clockwise from 12 o'clock.
  double start = 0;
  double sweep = 0;
  bool filled = false;
};

// The 85 segments with the first `filled` of them (clamped to 0..85) filled.
std::vector<Segment> segments(int filled);
QColor segmentColor(bool filled, bool failed);

}  // namespace calibration_ring

class CalibrationRing : public QWidget {
  Q_OBJECT

 public:
  explicit CalibrationRing(QWidget* parent = nullptr);
  void setProgress(int step, bool failed);
  int step() const { return step_; }
  bool failed() const { return failed_; }
  // Paints the ring into the square `box` (the widget and the benchmark use it).
  static void paintRing(QPainter& painter, const QRectF& box, int step, bool failed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int step_ = 0;
  bool failed_ = false;
};
