#pragma once

// Tells the monitoring charts when to redraw. It keeps no chart data: the device
// session holds the point series and calls a frame handler whenever a frame has new
// points, `eegLowHandler` when the EEG quality flag changes and `clearCharts` when the
// charts are to be emptied. States have no value equality: every emitted state reaches
// the listeners. UI thread only.

#include <QColor>
#include <QDateTime>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/state_holder.h"

// One chart point.
struct TimeSeriesValues {
  QDateTime time;
  // The score in percent.
  double value = 0;
  QColor color;
  // Whether the EEG signal was low when the point was taken.
  bool eegLow = false;
  // Emotion averages in percent; absent when not measured.
  std::optional<double> focus;
  std::optional<double> calmness;
  std::optional<double> tension;
  std::optional<double> anger;
  std::optional<double> selfControl;
};

class ChartState {
 public:
  explicit ChartState(bool eegLow = false) : eegLow(eegLow) {}
  virtual ~ChartState() = default;
  const bool eegLow;
};
using ChartStatePtr = std::shared_ptr<const ChartState>;

class OneMinuteAvailableState : public ChartState {};
class FiveMinuteAvailableState : public ChartState {};
class FifteenMinuteAvailableState : public ChartState {};
class ThirtyMinuteAvailableState : public ChartState {};
class OneHourAvailableState : public ChartState {};
class EegLowState : public ChartState {
 public:
  using ChartState::ChartState;
};
class ClearChartState : public ChartState {};

class ChartScreenBloc : public StateHolder<ChartStatePtr> {
 public:
  ChartScreenBloc();

  // The last EEG quality flag; false at start and after clearCharts.
  bool eegLow() const { return eegLow_; }

  // Each names the frame whose series has new points; the points are not read.
  void oneMinuteHandler(const std::vector<TimeSeriesValues>& points);
  void fiveMinuteHandler(const std::vector<TimeSeriesValues>& points);
  void fifteenMinuteHandler(const std::vector<TimeSeriesValues>& points);
  void thirtyMinuteHandler(const std::vector<TimeSeriesValues>& points);
  void oneHourHandler(const std::vector<TimeSeriesValues>& points);
  void eegLowHandler(bool flag);
  void clearCharts();

 private:
  bool eegLow_ = false;
};
