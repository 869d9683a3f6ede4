/*
 * Turns each call from the device session into a newly made state whose class tells listeners what
 * to redraw, while the quality flag is also kept in a member.
 */
#include "app/bloc/charts/chart_screen_bloc.h"

#include <QDebug>

ChartScreenBloc::ChartScreenBloc() : StateHolder(std::make_shared<OneMinuteAvailableState>()) {}

void ChartScreenBloc::oneMinuteHandler(const std::vector<TimeSeriesValues>&) {
  // Frame states are made with eegLow false whatever the current flag is; the lasting value is the
  // one eegLow() returns.
  emitState(std::make_shared<OneMinuteAvailableState>());
}

void ChartScreenBloc::fiveMinuteHandler(const std::vector<TimeSeriesValues>&) {
  emitState(std::make_shared<FiveMinuteAvailableState>());
}

void ChartScreenBloc::fifteenMinuteHandler(const std::vector<TimeSeriesValues>&) {
  emitState(std::make_shared<FifteenMinuteAvailableState>());
}

void ChartScreenBloc::thirtyMinuteHandler(const std::vector<TimeSeriesValues>&) {
  emitState(std::make_shared<ThirtyMinuteAvailableState>());
}

void ChartScreenBloc::oneHourHandler(const std::vector<TimeSeriesValues>&) {
  emitState(std::make_shared<OneHourAvailableState>());
}

void ChartScreenBloc::eegLowHandler(bool flag) {
  // Set before the state is emitted, so a listener that calls eegLow() already gets the new flag.
  eegLow_ = flag;
  qInfo().noquote() << QStringLiteral("eegLowHandler %1").arg(flag ? QStringLiteral("true") : QStringLiteral("false"));
  emitState(std::make_shared<EegLowState>(flag));
}

void ChartScreenBloc::clearCharts() {
  eegLow_ = false;
  emitState(std::make_shared<ClearChartState>());
}
