/*
 * Draws recent values as a smoothed line around their average, over columns that mark the values
 * close to it. The line and the columns take different paths: the points go through transition_,
 * which repaints the widget as they move, while the columns are read straight from values_ and
 * average_. paintGraph() works in any rectangle it is given, and paintEvent() gives it one of the
 * fixed proportions.
 */
#include "app/screens/calibration/stats/stats_graph_widget.h"

#include <QPainter>

#include "app/component_library/charts/chart_kit.h"
#include "app/component_library/curves.h"
#include "app/screens/calibration/stats/stats_logic.h"

namespace {

// Each column spans two units of the plane's x range 0 to 14, so this count and the range in
// paintGraph() belong together.
constexpr int kColumns = 7;

}  // namespace

StatsGraphWidget::StatsGraphWidget(std::vector<double> values, double average, QWidget* parent)
    : QWidget(parent),
      values_(std::move(values)),
      average_(average),
      transition_(std::chrono::milliseconds(150), curves::linear, [this] { update(); }) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  transition_.setTarget({stats::deviationGraphPoints(values_, average_)});
}

void StatsGraphWidget::setValues(std::vector<double> values, double average) {
  values_ = std::move(values);
  average_ = average;
  transition_.setTarget({stats::deviationGraphPoints(values_, average_)});
  // The columns do not go through the transition, so this repaint is what shows their new state at
  // once.
  update();
}

// The transition holds a list of lines; this widget always passes it exactly one.
std::vector<QPointF> StatsGraphWidget::shownPoints() const { return transition_.current().front(); }

void StatsGraphWidget::paintGraph(QPainter& painter, const QRectF& area) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const charts::ChartMapping mapping({0, 14, 6.5, 13.5}, area);
  const auto points = mapping.toPixels(shownPoints());
  const QPainterPath line = charts::smoothLinePath(points);
  painter.setPen(Qt::NoPen);
  painter.setBrush(charts::verticalGradient(area, stats::kGrey, QColor(0x3E, 0x41, 0x43, 0)));
  painter.drawPath(charts::areaBelow(line, points, area.bottom()));
  // Without this the line's path would be filled as well, with the gradient left from the area.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(stats::kGrey, 1));
  painter.drawPath(line);
  // The first and last points are the average, not values, and get no dot. Writing i + 1 on the
  // left avoids the unsigned wrap of size() - 1 on an empty list.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) charts::paintDot(painter, points[i], {.fill = stats::kGrey});
  std::vector<double> xs, widths;
  for (int x = 0; x <= 14; ++x) {
    xs.push_back(x);
    // Even units are the column borders; the odd ones, where the values sit, are given width 0.
    widths.push_back(x % 2 == 0 ? 1 : 0);
  }
  charts::paintVerticalGrid(painter, mapping, xs, widths, stats::kGrey);
  charts::paintBorder(painter, area, {.top = false}, 1, stats::kGrey);
  // The columns, one per value.
  const double column = area.width() / kColumns;
  // Values past the seventh have no column. With an average of 10, a value of 10.4 is highlighted
  // and 10.7 is not.
  for (std::size_t i = 0; i < values_.size() && i < kColumns; ++i) {
    if (!stats::isColumnHighlighted(values_[i], average_)) continue;
    const QRectF box(area.left() + column * static_cast<double>(i), area.top(), column, area.height());
    painter.fillRect(box, charts::verticalGradient(box, QColor(0x8B, 0xFF, 0x89, 0), QColor(0x8B, 0xFF, 0x89, 77)));
  }
}

void StatsGraphWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // At a width of 315 the graph is 70 high; extra height stays empty below it. The half-pixel
  // inset puts the 1 pixel border on whole pixels.
  const double h = std::min<double>(height(), width() / 4.5);
  paintGraph(painter, QRectF(0.5, 0.5, width() - 1, h - 1));
}
