/*
 * Turns the emotion samples of a chart window into its next chart point and picks the chart method
 * that draws each window. chartStep changes the row in place and returns what is left to do, so
 * the sample must be in the row's emotions before the call. A value whose focus is filled in
 * counts as used. Points are shared, so statePoint, lastChartPoint and the returned step can refer
 * to one object.
 */
#include "app/bloc/device/chart_windows.h"

#include <limits>

ChartFrameHandler chartHandlerOf(TimeFrame frame) {
  switch (frame) {
    case TimeFrame::m1: return &ChartScreenBloc::oneMinuteHandler;
    case TimeFrame::m5: return &ChartScreenBloc::fiveMinuteHandler;
    case TimeFrame::m15: return &ChartScreenBloc::fifteenMinuteHandler;
    case TimeFrame::m30: return &ChartScreenBloc::thirtyMinuteHandler;
    // Leaves the switch for the return below, which also gives every other path a handler.
    case TimeFrame::m60: break;
  }
  return &ChartScreenBloc::oneHourHandler;
}

void ChartWindows::replaceSeries() {
  for (auto& row : rows_) row.chartSeries = newChartSeries();
}

void ChartWindows::clearStatePoints() {
  for (auto& row : rows_) row.statePoint = nullptr;
}

void ChartWindows::clearEmotions() {
  for (auto& row : rows_) row.emotions.clear();
}

std::map<QString, double> emotionAverages(const std::vector<EmotionsData>& list) {
  double focus = 0, calmness = 0, tension = 0, anger = 0, selfControl = 0;
  for (const auto& e : list) {
    focus += e.focus;
    calmness += e.calmness;
    tension += e.tension;
    anger += e.anger;
    selfControl += e.selfControl;
  }
  // Dividing by not-a-number makes all five means not-a-number; samples 0.2 and 0.6 give n = 2 and
  // a mean of 0.4.
  const double n = list.empty() ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(list.size());
  return {{QStringLiteral("focus"), focus / n},
          {QStringLiteral("calmness"), calmness / n},
          {QStringLiteral("tension"), tension / n},
          {QStringLiteral("anger"), anger / n},
          {QStringLiteral("selfControl"), selfControl / n}};
}

ChartStep chartStep(ChartWindow& window, TimeFrame frame) {
  const ChartPoint point = window.statePoint;
  const ChartPoint last = window.lastChartPoint;
  if (!point || point->focus) {
    if (frame != TimeFrame::m1 || !last) return {};
    // A copy, because the step still hands out the old point with its old time.
    auto copy = std::make_shared<TimeSeriesValues>(*last);
    copy->time = last->time.addMSecs(kChartPointStepMs);
    window.lastChartPoint = copy;
    return {ChartStep::Kind::interpolate, last, copy};
  }
  const auto averages = emotionAverages(window.emotions);
  point->focus = averages.at(QStringLiteral("focus"));
  point->calmness = averages.at(QStringLiteral("calmness"));
  point->tension = averages.at(QStringLiteral("tension"));
  point->anger = averages.at(QStringLiteral("anger"));
  point->selfControl = averages.at(QStringLiteral("selfControl"));
  window.lastChartPoint = point;
  // The first value only marks where the window's chart starts; its samples stay for the
  // next point.
  if (!last) return {};
  // With the last point at 10000 ms and this one at 11000 ms the gap is 1000, below 1300, so this
  // one moves to 11400. An earlier time gives a negative gap and moves too.
  if (last->time.msecsTo(point->time) < kMinChartPointSpacingMs) point->time = last->time.addMSecs(kChartPointStepMs);
  window.emotions.clear();
  if (frame == TimeFrame::m1) return {ChartStep::Kind::interpolate, last, point};
  auto& series = *window.chartSeries;
  // A series of 50 loses its oldest point first, so it stays at 50 after the append.
  if (series.size() > kWindowSeriesPoints - 1) series.erase(series.begin());
  series.push_back(*point);
  return {ChartStep::Kind::draw, last, point};
}
