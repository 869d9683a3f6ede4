#pragma once

// The device session's chart windows of 1, 5, 15, 30 and 60 minutes as one table: each
// row holds the window's newest windowed value, the emotion samples since its last
// point, its drawn series and its last point. UI thread only.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "app/bloc/charts/chart_screen_bloc.h"
#include "app/bloc/device/emotions_cardio.h"

// The chart windows of 1, 5, 15, 30 and 60 minutes.
enum class TimeFrame { m1, m5, m15, m30, m60 };

// Every window, shortest first: the order in which samples reach them.
inline constexpr std::array<TimeFrame, 5> kTimeFrames{TimeFrame::m1, TimeFrame::m5, TimeFrame::m15, TimeFrame::m30,
                                                      TimeFrame::m60};

// A chart series: shared, so that work under way on a replaced series still appends to
// the list it was given.
using ChartSeries = std::shared_ptr<std::vector<TimeSeriesValues>>;
using ChartPoint = std::shared_ptr<TimeSeriesValues>;

inline ChartSeries newChartSeries() { return std::make_shared<std::vector<TimeSeriesValues>>(); }

// The chart holder's handler that draws a window's series.
using ChartFrameHandler = void (ChartScreenBloc::*)(const std::vector<TimeSeriesValues>&);
ChartFrameHandler chartHandlerOf(TimeFrame frame);

struct ChartWindow {
  // The last windowed value the metrics delivered; it carries emotion averages once it
  // has been drawn. None before the first value and after a measure stops.
  ChartPoint statePoint;
  // The points drawn (at most 89 in the 1-minute window, 50 in the others).
  ChartSeries chartSeries = newChartSeries();
  // The emotion samples since the window's last drawn point.
  std::vector<EmotionsData> emotions;
  // The window's last point; never reset.
  ChartPoint lastChartPoint;
};

class ChartWindows {
 public:
  ChartWindow& operator[](TimeFrame frame) { return rows_[static_cast<std::size_t>(frame)]; }
  const ChartWindow& operator[](TimeFrame frame) const { return rows_[static_cast<std::size_t>(frame)]; }

  // Gives every window a new empty series; work under way keeps the old ones.
  void replaceSeries();
  // Drops every window's undrawn windowed value.
  void clearStatePoints();
  // Empties every window's emotion list.
  void clearEmotions();

 private:
  std::array<ChartWindow, kTimeFrames.size()> rows_;
};
