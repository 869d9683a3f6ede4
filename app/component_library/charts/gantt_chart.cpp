/*
 * Lays out and paints a timeline of event bars over repeated interval lines and a row of time
 * labels. The constructor computes labels and bar rectangles once and fixes the widget's size.
 * Each paint event passes its dirty rectangle to paintSlice, which works out from x which
 * intervals and labels it meets and tests the bars one by one. Lines go down first, then labels,
 * then bars on top.
 */
#include "app/component_library/charts/gantt_chart.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/theme/app_typography.h"

namespace gantt {

void Event::paint(QPainter& painter, const QRectF& box) const {
  // Skips bars without extent, such as an event that ends when it starts.
  if (box.width() <= 0) return;
  QLinearGradient gradient(box.topLeft(), box.topRight());
  QColor faint = color;
  // The bar fades in from a fifth of full opacity at its left edge to the event's own colour at
  // its right.
  faint.setAlphaF(0.2f);
  gradient.setColorAt(0, faint);
  gradient.setColorAt(1, color);
  QPainterPath path;
  path.addRoundedRect(box, 6, 6);
  painter.fillPath(path, gradient);
}

}  // namespace gantt

std::vector<GanttChartLabelEvent> GanttChartLabelGenerator::generate(const QDateTime& start,
                                                                     const QDateTime& end) const {
  const std::int64_t intervals = (start.secsTo(end) / 60) / 5;
  // A step below 1 counts as 1, which also keeps the division below from dividing by zero.
  const int stepCount = std::max(step, 1);
  // Rounds up so that a partial last step still gets a label: 90 minutes are 18 intervals, and a
  // step of 4 gives (18 + 3) / 4 = 5 labels, the last with only two intervals left to cover.
  const std::int64_t count = (intervals + stepCount - 1) / stepCount;
  std::vector<GanttChartLabelEvent> labels;
  // An end before the start can make count negative; cast to size_t unclamped, it would ask for an
  // enormous reservation. The loop then adds nothing.
  labels.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  for (std::int64_t i = 0; i < count; ++i) {
    const QDateTime from = start.addSecs(i * stepCount * GanttChartLayout::intervalSeconds);
    labels.push_back({from, from.addSecs(stepCount * GanttChartLayout::intervalSeconds),
                      labelBuilder ? labelBuilder(from) : QString()});
  }
  return labels;
}

// Index 0 starts at originX, and index -1 is the interval just left of it, which paintSlice may
// ask for.
QRectF GanttChartEventAlignedLines::calculateRegion(const GanttChartPainterData& data, QPointF offset,
                                                    std::int64_t index) {
  return QRectF(offset.x() + data.originX + static_cast<double>(index) * data.intervalExtent, offset.y() + data.originY,
                data.intervalExtent, data.intervalHeight);
}

void GanttChartEventAlignedLines::paintInterval(QPainter& painter, const QRectF& region) const {
  // Without colours there is nothing to draw, and the modulo below would divide by zero.
  if (lineColors.empty()) return;
  for (std::size_t i = 0; i < lineOffsets.size(); ++i) {
    const double y = lineOffsets[i] - 17;
    // Colour lists repeat when there are more lines than lists: with two lists, the third line
    // takes the first again.
    const auto& colors = lineColors[i % lineColors.size()];
    QLinearGradient gradient(QPointF(region.left(), y), QPointF(region.right(), y));
    // Stops are spread evenly, so three colours sit at 0, 0.5 and 1. A single colour goes to 0, as
    // the division would otherwise be 0 / 0.
    for (std::size_t c = 0; c < colors.size(); ++c)
      gradient.setColorAt(colors.size() == 1 ? 0 : static_cast<double>(c) / static_cast<double>(colors.size() - 1),
                          colors[c]);
    // Flat caps end the line at the region's edges, so lines of neighbouring intervals meet
    // without overlapping.
    QPen pen(QBrush(gradient), lineThickness, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(region.left(), y), QPointF(region.right(), y));
  }
}

GanttChart::GanttChart(const QDateTime& start, const QDateTime& end, std::vector<GanttChartEvent> events,
                       std::vector<GanttChartEventAlignedLines> intervalPainters,
                       const GanttChartLabelGenerator& labelGenerator, int height, QWidget* parent)
    : QWidget(parent),
      layout_{start, end},
      events_(std::move(events)),
      intervalPainters_(std::move(intervalPainters)),
      labels_(labelGenerator.generate(start, end)) {
  setObjectName(QStringLiteral("GanttChart"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Rounded up so that a fractional chart width does not lose its last part of a pixel.
  setFixedSize(static_cast<int>(std::ceil(layout_.chartWidth())), height);
  // Kept index for index with events_; paintSlice relies on that to pair a rectangle with its
  // content.
  barRects_.reserve(events_.size());
  for (const auto& event : events_) barRects_.push_back(barRect(event));
}

// Built afresh on each call from the current height(): the lines' area is what remains of it below
// an offset of maxLabelExtent.
GanttChartPainterData GanttChart::painterData() const {
  return {GanttChartLayout::intervalExtent, height() - GanttChartLayout::maxLabelExtent, layout_.getIntervalCount(),
          GanttChartLayout::sidePadding, GanttChartLayout::maxLabelExtent};
}

QRectF GanttChart::barRect(const GanttChartEvent& event) const {
  return QRectF(layout_.barX(event.start), GanttChartLayout::laneY(event.lane),
                GanttChartLayout::width(event.start, event.end), GanttChartLayout::maxEventExtent);
}

// Placed from the widget's bottom edge, so the label row follows height() while the lanes do not.
QRectF GanttChart::labelRect(const GanttChartLabelEvent& label) const {
  return QRectF(layout_.labelX(label.start), height() - 19 - 8.5, GanttChartLayout::width(label.start, label.end),
                GanttChartLayout::maxLabelExtent);
}

void GanttChart::paintSlice(QPainter& painter, const QRectF& slice) const {
  painter.save();
  painter.setClipRect(slice.intersected(QRectF(rect())));
  painter.setRenderHint(QPainter::Antialiasing);
  const GanttChartPainterData data = painterData();
  // Only the intervals that meet the slice, within -1 .. intervalCount + 1.
  const auto first = std::max<std::int64_t>(
      -1, static_cast<std::int64_t>(std::floor((slice.left() - data.originX) / data.intervalExtent)));
  // Both bounds round with floor, not by truncation, so a position left of the origin gives -1
  // instead of 0. With an origin of 20 and an extent of 50, a slice from 0 to 130 covers intervals
  // -1 to 2.
  const auto last = std::min<std::int64_t>(
      data.intervalCount + 1,
      static_cast<std::int64_t>(std::floor((slice.right() - data.originX) / data.intervalExtent)));
  for (const auto& band : intervalPainters_)
    for (std::int64_t i = first; i <= last; ++i)
      band.paintInterval(painter, GanttChartEventAlignedLines::calculateRegion(data, QPointF(0, 0), i));

  // Labels are one interval apart from the chart start, so their range follows from x.
  if (!labels_.empty()) {
    // One width serves for all labels because generate() gives each the same step.
    const double labelWidth = labelRect(labels_.front()).width();
    // One spare label is taken on either side of the slice. With labels 60 wide and a padding of
    // 20, a slice starting at 200 begins at index 3 - 1 = 2.
    const auto from = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(std::floor((slice.left() - GanttChartLayout::sidePadding) / labelWidth)) - 1);
    const auto to = std::min<std::int64_t>(
        static_cast<std::int64_t>(labels_.size()) - 1,
        static_cast<std::int64_t>(std::floor((slice.right() - GanttChartLayout::sidePadding) / labelWidth)) + 1);
    painter.setFont(AppTypography::captionSmall().font(font()));
    painter.setPen(Qt::white);
    // A slice beyond the last label leaves `from` above `to`, and nothing is drawn.
    for (std::int64_t i = from; i <= to; ++i) {
      const auto& label = labels_[static_cast<std::size_t>(i)];
      const QRectF box = labelRect(label);
      // Centred halfway between the middle and the bottom of the label row.
      const QRectF textBox(box.left(), box.top() + box.height() * 0.75 - 8, box.width(), 16);
      painter.drawText(textBox, Qt::AlignCenter, label.text);
    }
  }
  for (std::size_t i = 0; i < events_.size(); ++i) {
    const QRectF& box = barRects_[i];
    if (!box.intersects(slice)) continue;
    painter.save();
    // Intersecting keeps the chart's own clip in force while holding the content inside its bar;
    // the restore lifts it again before the next bar.
    painter.setClipRect(box.intersected(slice), Qt::IntersectClip);
    events_[i].content.paint(painter, box);
    painter.restore();
  }
  painter.restore();
}

void GanttChart::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The event's rectangle bounds the whole dirty region, so several separate dirty parts are
  // painted as one slice.
  paintSlice(painter, QRectF(event->rect()));
}
