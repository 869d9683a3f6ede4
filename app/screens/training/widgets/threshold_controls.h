#pragma once

// The small controls of the threshold trainings' screen: the mark button, the slider's
// thumb with its lock ring, the value label over the thumb and the tick of the
// recommended threshold. Views of their fields without state of their own; the screen
// owns the timers and passes the elapsed times. UI thread only (the text and count
// functions are pure).

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class BciScaleTap;

// A threshold change waits this long for its confirmation; the slider then stays locked
// for kThresholdLockTime, drawn as a ring of one step per millisecond.
inline constexpr std::chrono::milliseconds kThresholdConfirmTime{3000};
inline constexpr std::chrono::milliseconds kThresholdLockTime{120000};

// The whole seconds left of the confirmation wait, plus 1: 3, 2, 1 (1 once it is over).
int sliderThumbCountdown(std::chrono::milliseconds changeElapsed);
// The ring's closed steps of kThresholdLockTime's milliseconds: the elapsed lock time,
// 0 to 120 000.
int lockRingSteps(std::chrono::milliseconds lockElapsed);
// A threshold to one decimal: "0.8", "2.0".
QString thresholdValueText(double value);

// The mark button: a 320 x 155 black shape whose bottom corners are rounded with radius
// 200, glowing white below (90 % enabled, 50 % not), the text centred (white when
// enabled, white at 50 % when not); it shrinks to 0.97 while pressed and runs its
// action only when enabled. The widget is taller than the shape by the glow's reach.
class ButtonAddChartMark : public QWidget {
  Q_OBJECT

 public:
  ButtonAddChartMark(QString text, std::function<void()> onTap, bool isEnabled, QWidget* parent = nullptr);

  void setText(const QString& text);
  void setEnabledMark(bool isEnabled);
  bool isEnabledMark() const { return isEnabled_; }
  const QString& text() const { return text_; }
  // The glow's opacity: 0.9 enabled, 0.5 not.
  double glowOpacity() const { return isEnabled_ ? 0.9 : 0.5; }
  BciScaleTap* tap() const { return tap_; }

 private:
  class Face;
  void rebind();

  QString text_;
  std::function<void()> onTap_;
  bool isEnabled_;
  Face* face_ = nullptr;
  BciScaleTap* tap_ = nullptr;
};

// The slider's thumb, 32 across with a 2-pixel margin below: unlocked without a pending
// change a white circle with the "available" picture; unlocked with one the seconds of
// sliderThumbCountdown in black; locked the lock picture in a 26-pixel 0xFF191919 circle
// inside a 32-pixel ring (stroke 2) whose elapsed share, from the top counter-clockwise,
// is black and the rest white.
class SliderThumb : public QWidget {
  Q_OBJECT

 public:
  explicit SliderThumb(QWidget* parent = nullptr);

  void setState(std::chrono::milliseconds lockElapsed, std::chrono::milliseconds changeElapsed, bool isUnlocked);
  QSize sizeHint() const override { return {32, 34}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::chrono::milliseconds lockElapsed_{0};
  std::chrono::milliseconds changeElapsed_{0};
  bool isUnlocked_ = true;
};

// The value label over the thumb: a 50 x 22 frosted box (corners 16) with 24 free above
// and 6 below, holding a 40 x 24 box of 0xFF4C4C4C at 80 % with the value to one
// decimal in white.
class SliderThresholdIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit SliderThresholdIndicator(double value = 0, QWidget* parent = nullptr);

  void setValue(double value);
  QString text() const { return thresholdValueText(value_); }
  QSize sizeHint() const override { return {50, 52}; }
  // The dark box that holds the value, in the indicator's coordinates.
  static QRectF valueBox() { return {5, 23, 40, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_;
};

// The tick of the recommended threshold: 24 free above a white bar 2 wide and 16 high,
// centred.
class RecommendedThresholdIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit RecommendedThresholdIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {2, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
