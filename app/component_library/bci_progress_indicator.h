#pragma once

// The application's busy indicator: a ring that grows over 1 s along an ease-in curve to
// 97 % of a circle, then spins one turn a second, on the app's scheduler. Its phase is
// the time since it was made; its frames run only while it is shown, so a hidden ring
// (another tab's, a page's waiting view) costs nothing.

#include <QWidget>

#include <chrono>

#include "app/core/subscription.h"

class BciProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit BciProgressIndicator(double radius = 12, double strokeWidth = 4, QWidget* parent = nullptr);

  // The ring's share as drawn (the growth through the ease-in curve), 0 to 1.
  double progress() const;
  // The spin in turns, 0 to 1; 0 while growing.
  double rotation() const;
  // Whether its frames run: only while shown.
  bool isTicking() const { return frames_.active(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::chrono::milliseconds elapsed() const;

  double radius_;
  double strokeWidth_;
  std::chrono::milliseconds started_;
  Subscription frames_;
};
