#pragma once

// The combined IAPF and IAF graph of the last sessions: IAF bars, the IAPF line with its
// dots and axis labels, and a marker row; below them the legend and a detail row with
// the selected session's values against the averages and arrows to move the selection.
// The selection starts at the most recent entry; tapping a bar selects its entry. When
// new lists arrive the selection is kept, clamped to the last entry.

#include <QWidget>

#include <vector>

class BciArrowButton;
class QLabel;

class StatsMultiGraphWidget : public QWidget {
  Q_OBJECT

 public:
  StatsMultiGraphWidget(std::vector<double> iapfValues, double iapfAverage, std::vector<double> iafValues,
                        double iafAverage, QWidget* parent = nullptr);

  // New lists for the same element (the card passes them when it is rebuilt).
  void setData(std::vector<double> iapfValues, double iapfAverage, std::vector<double> iafValues, double iafAverage);

  int selectedIndex() const { return selectedIndex_; }
  void select(int index);
  void onPrevious();
  void onNext();
  // The bar of entry `index` in the plot's coordinates.
  QRectF barRect(int index) const;
  // In the plot's coordinates: the marker row, and the box the axis label of `y` is drawn in.
  QRectF markerRow() const;
  QRectF axisLabelRect(int y) const;
  // The detail row's two lines: "iAPF 10.5 ↑ 4% AVG 10.1" parts, for readers.
  QStringList detailLines() const;
  QWidget* plot() const { return plot_; }
  BciArrowButton* previousButton() const { return previous_; }
  BciArrowButton* nextButton() const { return next_; }

 private:
  void rebuild();
  friend class MultiGraphPlot;

  std::vector<double> iapfValues_;
  double iapfAverage_;
  std::vector<double> iafValues_;
  double iafAverage_;
  int selectedIndex_ = 0;

  QWidget* plot_ = nullptr;
  QWidget* details_ = nullptr;
  BciArrowButton* previous_ = nullptr;
  BciArrowButton* next_ = nullptr;
};
