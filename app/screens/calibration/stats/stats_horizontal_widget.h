#pragma once

// One session's deviation column: a pill in the colour of the IAPF's deviation from the
// average, a marker, the deviation in per cent and the session's date.

#include <QWidget>

class StatsHorizontalWidget : public QWidget {
  Q_OBJECT

 public:
  StatsHorizontalWidget(double value, double percent, double average, QString dateLabel, QWidget* parent = nullptr);

  std::pair<QColor, QColor> _getGradient() const;
  QString valueText() const;
  // The percentage truncated towards zero ("N/A" when it is not finite).
  QString percentText() const;
  QSize sizeHint() const override;
  // As tall as the pill, marker, percentage and date it draws.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_;
  double percent_;
  double average_;
  QString dateLabel_;
};
