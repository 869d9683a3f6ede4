#pragma once

// The timeline card's chart panel: the Gantt chart of the last two days in a horizontal
// scroll view, the preset names along its left edge, two scroll buttons and a draggable
// indicator whose position picks a minute. The panel reports the minute under the
// indicator when the indicator is released, when a scroll has come to rest (checked every
// 100 ms on appScheduler()) and once after it first shows. UI thread only.

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/component_library/charts/gantt_chart.h"
#include "app/core/subscription.h"

class KitAnimation;
class QScrollArea;
class QScrollBar;

namespace timeline {

// Length of the timeline window in minutes.
inline constexpr int _kTotalDurationMin = 2880;

// The minute under an indicator whose left edge stands `position` px right of the
// visible chart's left edge, the chart being scrolled by `scrollOffset`: from
// referenceTime - 48 h, clamped to that start and 5755 minutes after it.
QDateTime calculateTimeFromPosition(double position, double scrollOffset, const QDateTime& referenceTime);

// The chart's span for a reference hour: two days before it to two hours after it.
std::pair<QDateTime, QDateTime> chartSpan(const QDateTime& referenceTime);

// Scrolls `bar` by `distance` px (clamped to its range) over 300 ms, easing in and out,
// on appScheduler(). The animation belongs to `owner`; a new one replaces the last.
void _animateScroll(QScrollBar* bar, double distance);

class ScrollableTimelineIndicator : public QWidget {
  Q_OBJECT

 public:
  // Stands over the panel `parent` (as high as it, 15 px wide) and follows `scroll`.
  ScrollableTimelineIndicator(QScrollBar* scroll, QDateTime referenceTime,
                              std::function<void(const QDateTime&)> onTimePositionChanged, QWidget* parent);
  ~ScrollableTimelineIndicator() override;

  static constexpr double sidePadding = 40;
  static constexpr double intervalExtent = 80;
  static constexpr int indicatorWidth = 15;

  // The panel's width less its two 16 px margins and the indicator's width.
  double maxIndicatorPosition() const;
  double position() const { return position_; }
  std::optional<QDateTime> selectedTime() const { return selectedTime_; }
  bool isDragging() const { return isDragging_; }

  // The gestures on the indicator's knob (pixels along x).
  void dragStart();
  void dragUpdate(double dx);
  void dragEnd();
  // Puts the indicator in the middle, computes the minute under it and reports it.
  void centerAndReport();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setPosition(double position);
  void updateSelectedTime();
  void handleScroll();
  void detectScrollEnd();
  void report();

  QScrollBar* scroll_;
  QDateTime referenceTime_;
  std::function<void(const QDateTime&)> onTimePositionChanged_;
  double position_ = 0;
  bool isDragging_ = false;
  std::optional<QDateTime> selectedTime_;
  Subscription scrollEndTimer_;
  double lastScrollOffset_ = 0;
  double dragFromX_ = 0;
  bool shown_ = false;
};

// The panel (`events` in lanes of the presets' order). Its height is 42 h per preset plus
// 60 h; `onTimeSelected` gets every report of the indicator.
class GanttChartWidget : public QWidget {
  Q_OBJECT

 public:
  GanttChartWidget(std::vector<GanttChartEvent> events, QStringList presetNames, QDateTime referenceTime,
                   std::function<void(const QDateTime&)> onTimeSelected, QWidget* parent = nullptr);

  QScrollBar* scrollController() const;
  GanttChart* chart() const { return chart_; }
  ScrollableTimelineIndicator* indicator() const { return indicator_; }
  // The rows' names, top to bottom.
  const QStringList& presetNames() const { return presetNames_; }
  // Scrolls by one interval back or forth, as the buttons do.
  void scrollByButton(double distance);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Decor;
  QStringList presetNames_;
  QScrollArea* scrollArea_ = nullptr;
  GanttChart* chart_ = nullptr;
  QWidget* decor_ = nullptr;
  ScrollableTimelineIndicator* indicator_ = nullptr;
  QWidget* leftButton_ = nullptr;
  QWidget* rightButton_ = nullptr;
};

}  // namespace timeline
