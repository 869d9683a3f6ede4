#pragma once

// The device session's chart windows of 1, 5, 15, 30 and 60 minutes as one table: each
// row holds the window's newest windowed value, the emotion samples since its last
// point, its drawn series and its last point. The rule that an emotions sample applies
// to a row is pure (values in, a step out); the holder runs the step's interpolation
// and draws (device_screen_bloc_metrics.cpp). UI thread only.

#include <QDateTime>
#include <QString>

#include <array>
#include <cstddef>
#include <map>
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

// The mean of each emotion over the list under "focus", "calmness", "tension", "anger"
// and "selfControl"; every mean of an empty list is not a number.
std::map<QString, double> emotionAverages(const std::vector<EmotionsData>& list);

// What the holder does after chartStep.
struct ChartStep {
  enum class Kind {
    // Nothing to draw.
    none,
    // Interpolate from `from` to `to` into the window's series (1-minute window only).
    interpolate,
    // A point was appended to the window's series: hand the series to the chart.
    draw,
  };
  Kind kind = Kind::none;
  ChartPoint from;
  ChartPoint to;
};

// The points of a 5- to 60-minute series; the oldest leaves first.
inline constexpr std::size_t kWindowSeriesPoints = 50;
// A point closer than this to the last one moves to kChartPointStepMs after it.
inline constexpr qint64 kMinChartPointSpacingMs = 1300;
inline constexpr qint64 kChartPointStepMs = 1400;

// Applies one emotions sample (already appended to the row's emotions) to the window's
// row. A fresh windowed value takes the mean emotions of the row in place; the first one
// only becomes the last point. A 1-minute window without a fresh value moves on with a
// copy of its last point 1400 ms later; other windows then do nothing. The 1-minute
// spacing against the clock is the caller's.
ChartStep chartStep(ChartWindow& window, TimeFrame frame);
