#pragma once

// The live chart of the Monitoring tab: the chosen metrics of MonitoringGraphicCubit as
// splines over the device session's chart points of the time scale (0 the one-minute
// list, otherwise the fifteen-minute list), with the legend of the newest values.
//
// The points are the session's own list, held by shared ownership; the session holder is
// read from the scope above at each build, so a list replaced on clear or a holder
// replaced at log-out leaves nothing dangling. Rebuilt on every state of the device
// session, of ChartScreenBloc (after ClearChartState it shows an empty list until the next
// announcement) and of MonitoringGraphicCubit. Fewer than two points show "No data".
//
// "1m": gradient lines 6 wide, circle markers and the pulsing newest point (its phase is
// read at paint time from a 1 s period on appScheduler()'s clock; only a new point
// repaints it). "15m": plain lines 4 wide, points taken with EEG low in their own colour,
// time labels, and a tap that tracks the nearest point: a value bubble, or the EEG-low
// warning (kept 3 s) for a point taken with EEG low. UI thread only.

#include <QDateTime>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/charts/chart_screen_bloc.h"
#include "app/bloc/monitoring/monitoring_cubits.h"
#include "app/core/subscription.h"

class BciValueSliderIndicator;
class QLabel;
class QHBoxLayout;
class MonitoringChartCanvas;

class MonitoringChartWidget : public QWidget {
  Q_OBJECT

 public:
  explicit MonitoringChartWidget(int timeScaleIndex, QWidget* parent = nullptr);
  ~MonitoringChartWidget() override;

  // A new time scale from the screen: the tooltip and trackball follow it.
  void setTimeScaleIndex(int index);
  int timeScaleIndex() const { return timeScaleIndex_; }

  // What the chart shows now (for tests and the gallery).
  bool showsEmptyState() const;
  const std::vector<TimeSeriesValues>& currentValues() const { return *_currentValues; }
  // The metrics drawn as lines, in list order.
  std::vector<MonitoringGraphicAttributes> shownSeries() const;
  std::vector<BciValueSliderIndicator*> legendEntries() const;
  bool trackballEnabled() const { return timeScaleIndex_ != 0; }
  bool tooltipEnabled() const { return timeScaleIndex_ != 0; }
  bool markersShown() const { return timeScaleIndex_ == 0; }
  bool zeroLineShown() const { return timeScaleIndex_ == 0; }
  bool timeLabelsShown() const { return timeScaleIndex_ != 0; }
  double lineWidth() const { return timeScaleIndex_ == 0 ? 6 : 4; }
  // The point under the trackball, its series' stored word, and whether the bubble or the
  // EEG-low warning shows.
  struct Tracked {
    std::size_t index;
    QString seriesName;
    QPointF pixel;
  };
  const std::optional<Tracked>& tracked() const { return tracked_; }
  bool showsValueBubble() const { return tracked_ && !_trackedPointEegLow; }
  bool showsEegLowWarning() const { return warningShown_; }
  // The chart stack (blurred picture, grid and data layers), in this widget's coordinates.
  QRect chartRect() const;
  // The pixel of a point of a shown series on the chart stack.
  std::optional<QPointF> pixelOf(std::size_t index, const MonitoringGraphicAttributes& metric) const;
  // How many pulse-ring pictures the chart has drawn and end labels it has laid out so far
  // (both are kept and drawn again from what is kept).
  struct KeptWork {
    int rings = 0;
    int labels = 0;
  };
  KeptWork keptWork() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class MonitoringChartCanvas;

  void setUp();
  void onChartState(const ChartStatePtr& state);
  void onDeviceState();
  void build();
  void rebuildLegend();
  void tap(QPointF at);
  double pulsePhase() const;
  // The points' times as chart numbers, worked out once per change of the list.
  const std::vector<double>& xs() const;

  int timeScaleIndex_;
  bool setUp_ = false;
  // After ClearChartState until the next announcement the chart shows an empty list.
  bool cleared_ = false;
  std::shared_ptr<std::vector<TimeSeriesValues>> _currentValues;
  MonitoringGraphicState graphics_;
  std::optional<Tracked> tracked_;
  bool _trackedPointEegLow = false;
  bool warningShown_ = false;
  QPointF warningAt_;
  Subscription warningTimer_;
  std::chrono::milliseconds pulseStart_{0};
  // What the chart stack drew last: the list (the session's own, which grows in place),
  // its length and ends, the time scale, the metrics drawn and the overlays.
  struct Drawn {
    const void* list = nullptr;
    std::size_t size = 0;
    QDateTime first, last;
    int timeScale = -1;
    std::vector<TypeGraphic> shown;
    bool tracked = false, warning = false;
    bool operator==(const Drawn&) const = default;
  };
  Drawn drawn_;
  struct XsKey {
    const void* list = nullptr;
    std::size_t size = 0;
    QDateTime first, last;
    bool operator==(const XsKey&) const = default;
  };
  mutable XsKey xsKey_;
  mutable std::vector<double> xs_;
  // The time of each point of xs_: a list a new point changed takes the x of the points
  // it kept from here.
  mutable std::vector<QDateTime> xsTimes_;

  QWidget* empty_ = nullptr;
  MonitoringChartCanvas* canvas_ = nullptr;
  QWidget* legendRow_ = nullptr;
  QHBoxLayout* legendLayout_ = nullptr;
  std::vector<BciValueSliderIndicator*> legend_;
};
