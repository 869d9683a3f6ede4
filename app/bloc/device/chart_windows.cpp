#include "app/bloc/device/chart_windows.h"

ChartFrameHandler chartHandlerOf(TimeFrame frame) {
  switch (frame) {
    case TimeFrame::m1:
      return &ChartScreenBloc::oneMinuteHandler;
    case TimeFrame::m5:
      return &ChartScreenBloc::fiveMinuteHandler;
    case TimeFrame::m15:
      return &ChartScreenBloc::fifteenMinuteHandler;
    case TimeFrame::m30:
      return &ChartScreenBloc::thirtyMinuteHandler;
    case TimeFrame::m60:
      break;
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
