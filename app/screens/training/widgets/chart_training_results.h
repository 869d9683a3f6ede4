#pragma once

// The results chart of the line-graph trainings: the threshold values as a filled area
// with the recommended threshold dashed across it, the feedback values as a line over
// it with a dot on every marked point, a vertical line and a value bubble at the
// selected marked point, the time axis under the charts and, while a point is selected,
// the row that steps between the marked points. Both series move over 150 ms, linearly,
// when the data change. UI thread only; the scale and stepping functions are pure.

#include <QColor>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"
#include "app/bloc/quick_training/quick_training_state.h"
#include "app/component_library/charts/chart_transition.h"

class QVBoxLayout;
namespace charts {
class ChartOverlayLayer;
}

struct ChartTrainingResultsData {
  std::vector<ChartData> feedback{};
  std::vector<ChartData> threshold{};  // as many as feedback; index i is one moment of both
  double recommendedThreshold = 0;
  double maxFeedback = 0;
  app::Duration executionTime{0};
  bool operator==(const ChartTrainingResultsData&) const = default;
};

// The chart's data of a finished line-graph run.
ChartTrainingResultsData resultsChartData(const quick_training_state::LineGraphTrainingCompleted& completed);

// The top of both charts' shared scale: the nearest whole number to
// max(maximum feedback + 1, recommended threshold + 1), at least 1.
double resultsChartTop(double maxFeedback, double recommendedThreshold);
// The first marked point; none when no point is marked.
std::optional<std::size_t> firstMarkedIndex(const std::vector<ChartData>& points);
// The nearest marked point below / above `index`; none when there is none.
std::optional<std::size_t> previousMarkedIndex(const std::vector<ChartData>& points, std::size_t index);
std::optional<std::size_t> nextMarkedIndex(const std::vector<ChartData>& points, std::size_t index);
// The bubble's colour: green 0xFF8BFF89 when the feedback is above the threshold, else
// red 0xFFFF626A (equal values are red).
QColor resultsBubbleColor(double feedback, double threshold);
// The bubble's left edge in a chart `width` wide with n points: (width − 32)/(n − 1)·k,
// which centres its 32-wide box over point k; 0 for a single point.
double resultsBubbleLeft(double width, std::size_t n, std::size_t k);

class ChartTrainingResults : public QWidget {
  Q_OBJECT

 public:
  // `onSelected` gets the threshold point of each newly selected index.
  ChartTrainingResults(ChartTrainingResultsData data, std::function<void(const ChartData&)> onSelected,
                       QWidget* parent = nullptr);

  // New data: the series move to them; the selection stays when it is still a marked
  // point, else starts again at the first marked point.
  void setData(ChartTrainingResultsData data);
  const ChartTrainingResultsData& data() const { return data_; }
  std::optional<std::size_t> selectedIndex() const { return selected_; }
  // Steps to the previous / next marked point; nothing when there is none.
  void selectPrevious();
  void selectNext();

  // The overlays shown now (vertical line, and with a selection the bubble).
  const charts::ChartOverlayLayer* overlayLayer() const { return overlays_; }
  // The rectangle of the charts inside the canvas, and the canvas itself.
  QRectF chartArea() const;
  QWidget* canvas() const;
  // The navigation row while a point is selected, else none.
  QWidget* navigationRow() const { return navigation_; }
  QWidget* timeAxis() const { return axis_; }

  // Paints both charts (without overlays) at the points of the transition shown now.
  void paintCharts(QPainter& painter) const;

 private:
  class Canvas;
  void select(std::size_t index);
  // Repaints the overlays and the charts for the current selection.
  void refresh();
  // refresh() and the navigation row of the selection.
  void showSelection();
  void rebuildAxis();
  void rebuildNavigation();
  charts::PointSet targetPoints() const;

  ChartTrainingResultsData data_;
  std::function<void(const ChartData&)> onSelected_;
  std::optional<std::size_t> selected_;
  charts::ChartTransition transition_;
  QVBoxLayout* column_ = nullptr;
  QVBoxLayout* axisSlot_ = nullptr;
  QVBoxLayout* navigationSlot_ = nullptr;
  Canvas* canvas_ = nullptr;
  charts::ChartOverlayLayer* overlays_ = nullptr;
  QWidget* axis_ = nullptr;
  QWidget* navigation_ = nullptr;
};
