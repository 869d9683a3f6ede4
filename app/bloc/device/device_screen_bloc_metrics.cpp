// Live metrics: productivity samples, windowed values, emotions, chart series and the
// tracking values.

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/bloc/device/productivity_cycle.h"
#include "app/utils/scheduler.h"

namespace {

using namespace std::chrono_literals;

// Length the interpolation steps hold a series to: the push that makes 90 points removes the
// oldest and leaves 89.
constexpr std::size_t kOneMinutePoints = 89;
// One move is cut into 15 steps 93 ms apart, so the last step runs 15 * 93 = 1395 ms after the
// move was scheduled.
constexpr int kInterpolationSteps = 15;
constexpr auto kInterpolationStep = 93ms;

QDateTime wallNow() { return app::toLocalDateTime(app::wallClockNow()); }

// Linear blend of two optional values: 2 and 4 at c = 0.5 give 3. If either end is missing the
// result is missing too, so a gap is not drawn as a zero.
std::optional<double> between(const std::optional<double>& a, const std::optional<double>& b, double c) {
  if (!a || !b) return std::nullopt;
  return *a + (*b - *a) * c;
}

}  // namespace

// Spreads one sample over its users: the uploads take the accumulated fatigue and the
// concentration, live_ takes the four scores, and a running productivity cycle judges the sample
// as well. The notification comes last, so that a listener reading the values finds the new sample
// in place. All the scores are doubles, so a swapped argument would still compile.
void KestrelDeviceScreenBloc::onGetProductivityValues(KestrelHandle, double fatigueScore, double gravityScore,
                                                      double concentrationScore, double relaxationScore,
                                                      double accumulatedFatigue, int) {
  uploads_.addProductivity(accumulatedFatigue, concentrationScore);
  live_.addProductivity({fatigueScore, gravityScore, concentrationScore, relaxationScore}, isCollectingFatigueBefore,
                        isCollectingFatigueAfter);
  if (isProductivityCycleActive) onSecondProductivityCycle(fatigueScore, gravityScore, concentrationScore);
  readings_.gravityScore = gravityScore;
  readings_.concentrationScore = concentrationScore;
  notifyReadings({Reading::productivity});
}

// Judges one sample against the baselines held by calibration_ and adds a fixed weight to
// fatigueAccumulation when it counts. The baselines are read anew for each sample, so a new
// calibration applies from the next sample on. The traced total already includes the current
// sample.
void KestrelDeviceScreenBloc::onSecondProductivityCycle(double f, double g, double c) {
  const double fatigue = calibration_.fatigueBaseline();
  const double gravity = calibration_.gravityBaseline();
  const double concentration = calibration_.concentrationBaseline();
  const double iapf = calibration_.iapf();
  const bool counts = productivity_cycle::counts(f, g, c, {fatigue, gravity, concentration}, iapf);
  if (counts) fatigueAccumulation += productivity_cycle::kSampleWeight;
  qDebug().noquote() << QStringLiteral("productivity cycle: %1 (f %2 g %3 c %4; baselines %5 %6 %7; iapf %8) -> %9")
                            .arg(counts ? QStringLiteral("counts") : QStringLiteral("inside"))
                            .arg(f)
                            .arg(g)
                            .arg(c)
                            .arg(fatigue)
                            .arg(gravity)
                            .arg(concentration)
                            .arg(iapf)
                            .arg(fatigueAccumulation);
}

namespace {

DeviceScreenBloc::ChartPoint windowPoint(double value, bool eegLow) {
  auto point = std::make_shared<TimeSeriesValues>();
  point->time = wallNow();
  point->value = value * 100;
  point->color = QColor::fromRgba(eegLow ? 0xFFE5C622u : 0xFF9DC4FFu);
  point->eegLow = eegLow;
  return point;
}

}  // namespace

// Common end of the five handlers below. The value replaces the frame's state point and nothing is
// drawn yet: drawing is left to _updateMonitoringData, which the emotion samples trigger. Only the
// one-minute value goes to the uploads, and it goes there unscaled, unlike the chart point.
void KestrelDeviceScreenBloc::onNfbMetricsChanged(TimeFrame frame, double value) {
  if (frame == TimeFrame::m1) uploads_.addProductivityState(value);
  chartWindows_[frame].statePoint = windowPoint(value, calibration_.eegLow());
}
void KestrelDeviceScreenBloc::onNfbMetricsChanged1m(KestrelHandle, double value) {
  onNfbMetricsChanged(TimeFrame::m1, value);
}
void KestrelDeviceScreenBloc::onNfbMetricsChanged5m(KestrelHandle, double value) {
  onNfbMetricsChanged(TimeFrame::m5, value);
}
void KestrelDeviceScreenBloc::onNfbMetricsChanged15m(KestrelHandle, double value) {
  onNfbMetricsChanged(TimeFrame::m15, value);
}
void KestrelDeviceScreenBloc::onNfbMetricsChanged30m(KestrelHandle, double value) {
  onNfbMetricsChanged(TimeFrame::m30, value);
}
void KestrelDeviceScreenBloc::onNfbMetricsChanged60m(KestrelHandle, double value) {
  onNfbMetricsChanged(TimeFrame::m60, value);
}

// Stores the sample for live values, uploads and every chart window, then lets each window try to
// advance its chart. The sample has to be in the windows before _updateMonitoringData runs,
// because the step is worked out from the window's contents.
void KestrelDeviceScreenBloc::onNfbEmotions(KestrelHandle, double focus, double calmness, double tension, double anger,
                                            double selfControl) {
  const EmotionsData sample = live_.addEmotions(focus, calmness, tension, anger, selfControl);
  // The first sample starts the minute upload; while that timer is active the call does nothing.
  _setDBTimer();
  uploads_.addEmotions(sample);
  for (TimeFrame frame : kTimeFrames) chartWindows_[frame].emotions.push_back(sample);
  bool drawn = false;
  // The call stands to the left of ||, so each frame is updated even after an earlier one has
  // drawn. The other way round, the first drawn frame would keep the rest from being updated.
  for (TimeFrame frame : kTimeFrames) drawn = _updateMonitoringData(frame) || drawn;
  notifyReadings(drawn ? ReadingSet{Reading::emotions, Reading::chart} : ReadingSet{Reading::emotions});
}

void KestrelDeviceScreenBloc::updateLastData(TimeFrame frame, const ChartPoint& point) {
  chartWindows_[frame].lastChartPoint = point;
}

// Advances one frame's chart and returns true only when a point was drawn at once, which tells
// onNfbEmotions to announce the chart.
bool KestrelDeviceScreenBloc::_updateMonitoringData(TimeFrame frame) {
  // Only the one-minute chart is throttled. The time is stored before the step is worked out, so
  // an attempt that yields nothing still uses up the spacing.
  if (frame == TimeFrame::m1) {
    const auto now = app::wallClockNow();
    if (now - lastMinutePointTime < std::chrono::milliseconds(kMinChartPointSpacingMs)) return false;
    lastMinutePointTime = now;
  }
  ChartWindow& window = chartWindows_[frame];
  const ChartStep step = chartStep(window, frame);
  switch (step.kind) {
    case ChartStep::Kind::none: return false;
    case ChartStep::Kind::interpolate:
      // Returns false although points will appear: each interpolation step announces the chart
      // itself when it runs.
      _interpolateAndDisplayPoints(frame, step.from, step.to, window.chartSeries, chartHandlerOf(frame));
      return false;
    case ChartStep::Kind::draw:
      if (chartScreenBloc) ((*chartScreenBloc).*chartHandlerOf(frame))(*window.chartSeries);
      return true;
  }
  return false;
}

// Schedules the steps from one point to the next and returns at once. The callbacks hold their own
// copy of the series handle, so they can still append after the window was given another series.
void KestrelDeviceScreenBloc::_interpolateAndDisplayPoints(TimeFrame frame, const ChartPoint& last,
                                                           const ChartPoint& next, const ChartSeries& series,
                                                           ChartFrameHandler handler) {
  // Copies of both ends: the steps run later, when the fields may hold other points.
  const TimeSeriesValues from = *last;
  const TimeSeriesValues to = *next;
  // Once for every step: a local time read as a count asks the time zone each time.
  const qint64 start = from.time.toMSecsSinceEpoch();
  // Milliseconds between the two ends, negative if the target point is the earlier one.
  const qint64 span = from.time.msecsTo(to.time);
  for (int k = 1; k <= kInterpolationSteps; ++k) {
    keepTimer(
        appScheduler().callAfter(kInterpolationStep * k, [this, frame, from, to, start, span, series, handler, k] {
          // Fraction of the way covered: step 3 gives 3 / 15 = 0.2, and step 15 gives 1, which
          // lands on the target's value.
          const double c = static_cast<double>(k) / kInterpolationSteps;
          TimeSeriesValues step;
          // As from.time.addMSecs would give it, without reading from.time as a count again.
          const qint64 offset = static_cast<qint64>(static_cast<double>(span) * c);
          step.time = from.time;
          // The offset is cut to whole milliseconds: a span of 1000 at the first step gives 66.67,
          // so 66 is added. An invalid start time is passed on unchanged instead of being turned
          // into a date.
          if (step.time.isValid()) step.time.setMSecsSinceEpoch(start + offset);
          step.value = from.value + (to.value - from.value) * c;
          // The colour is not blended; every step wears the target's colour from the start. The
          // eegLow flag, in contrast, is read when the step runs.
          step.color = to.color;
          step.eegLow = calibration_.eegLow();
          step.focus = between(from.focus, to.focus, c);
          step.selfControl = between(from.selfControl, to.selfControl, c);
          step.calmness = between(from.calmness, to.calmness, c);
          step.anger = between(from.anger, to.anger, c);
          step.tension = between(from.tension, to.tension, c);
          // A series replaced in the meantime still takes the step: it is the list given.
          series->push_back(std::move(step));
          if (series->size() >= kOneMinutePoints + 1) series->erase(series->begin());
          if (chartScreenBloc) ((*chartScreenBloc).*handler)(*series);
          // A series replaced in the meantime is shown by nobody.
          if (series == chartWindows_[frame].chartSeries) notifyReadings({Reading::chart});
        }));
  }
}

std::map<QString, double> KestrelDeviceScreenBloc::_calculateAverages(const std::vector<EmotionsData>& list) {
  return emotionAverages(list);
}

// The newest point of the one-minute series is handed in as the chart value, or 0 while that
// series is empty.
double KestrelDeviceScreenBloc::getTypeTrackingValue(TypeTracking type) const {
  const ChartSeries& series = chartWindows_[TimeFrame::m1].chartSeries;
  return live_.trackingValue(type, series->empty() ? 0 : series->back().value);
}

void KestrelDeviceScreenBloc::setTrackingSettings(TrackingsBufferCapacity capacity, double comparatorY) {
  // No reading is told: a productivity reading means a new sample to those that feed on
  // them, and the screens that show the buffers follow the settings themselves.
  live_.setTrackingSettings(capacity, comparatorY);
}

// As with the settings, no reading is told: the states that follow a clearing (a stopped
// monitoring, a sign-out) rebuild what shows the buffers.
void KestrelDeviceScreenBloc::clearTrackingsBuffers() { live_.clearTrackings(); }

// Samples lie both in live_ and in each chart window, so both are cleared before listeners are
// told.
void KestrelDeviceScreenBloc::clearEmotions() {
  live_.clearEmotions();
  chartWindows_.clearEmotions();
  notifyReadings({Reading::emotions});
}
