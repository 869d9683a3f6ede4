#pragma once

// The value gauge of the IAF statistics card: a 19-step ring open at the bottom with the
// value in its centre and a label pill below. W wide, W × 98 / 85 tall.

#include <QWidget>

#include <optional>

#include "app/screens/calibration/stats/stats_logic.h"

class StatsWidget : public QWidget {
  Q_OBJECT

 public:
  StatsWidget(stats::StatsWidgetType type, std::optional<double> value, double deviation = 0,
              QWidget* parent = nullptr);

  QString _getValStr() const { return stats::gaugeValueText(type_, value_); }
  QString _getText() const;
  QColor _getColor() const { return stats::gaugeRingColor(type_, value_, deviation_); }
  std::pair<QColor, QColor> _getGradient() const { return stats::gaugeLabelGradient(type_, value_, deviation_); }
  int _getCurrentStep() const { return stats::gaugeFilledSteps(type_, value_); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 98 / 85; }
  QSize sizeHint() const override { return {100, heightForWidth(100)}; }
  // Paints the gauge into a box of width `width` at the painter's origin.
  void paintGauge(QPainter& painter, double width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  stats::StatsWidgetType type_;
  std::optional<double> value_;
  double deviation_;
};
