#pragma once

// The deviation graph of the last sessions' IAPF values: a smoothed line from the average
// through each value back to the average, with a fading area, dots on the values, a grid
// at every other unit, and seven columns of which those within 0.5 Hz of the average
// glow green. Width to height 4.5 : 1. New values move the line to them over 150 ms,
// linearly, on appScheduler().

#include <QWidget>

#include <vector>

#include "app/component_library/charts/chart_transition.h"

class StatsGraphWidget : public QWidget {
  Q_OBJECT

 public:
  StatsGraphWidget(std::vector<double> values, double average, QWidget* parent = nullptr);

  // New values and average: the line moves to them; the columns change at once.
  void setValues(std::vector<double> values, double average);
  const std::vector<double>& values() const { return values_; }
  // The line's points (plane units) shown now.
  std::vector<QPointF> shownPoints() const;
  double average() const { return average_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return qRound(width / 4.5); }
  QSize sizeHint() const override { return {315, 70}; }
  void paintGraph(QPainter& painter, const QRectF& area) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> values_;
  double average_;
  charts::ChartTransition transition_;
};
