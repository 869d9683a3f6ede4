/*
 * Shows the two charts of a finished training, feedback over threshold, and lets the user walk
 * through the marked points. The data become two point sets that a transition animates and
 * paintCharts() draws on an inner canvas. The selected index drives the rest: refresh() places the
 * vertical line and the value bubble on the overlay layer, and rebuildNavigation() makes the row
 * with the arrows. The arrows lead through selectPrevious() and selectNext() to select(), which
 * redraws both and reports the point.
 */
#include "app/screens/training/widgets/chart_training_results.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/component_library/charts/chart_kit.h"
#include "app/component_library/charts/chart_overlays.h"
#include "app/component_library/charts/chart_paths.h"
#include "app/component_library/curves.h"
#include "app/gui/images.h"
#include "app/screens/training/widgets/training_results_parts.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace std::chrono_literals;

namespace {

constexpr double kInset = 16;
constexpr QSizeF kBubble{32, 20};
constexpr double kTailWidth = 16;
const QColor kAxisGrey(0xFF485556);
const QColor kFeedbackColor(0xFFBBFBFF);
const QColor kAreaTop(0xFF08373A);
const QColor kAreaBottom(0xFF061E20);

// The tail picture in one colour, drawn once per colour and size.
const QImage& bubbleTail(const QColor& color) {
  // References into a std::map stay valid when other colours are added, so the returned image can
  // be used without a copy.
  static std::map<QRgb, QImage> tails;
  auto& tail = tails[color.rgba()];
  if (tail.isNull()) {
    // The picture is four times the bubble's tail of 16, so a dense display has enough pixels to
    // scale down from.
    tail = QImage(QSize(64, 64), QImage::Format_ARGB32_Premultiplied);
    tail.fill(Qt::transparent);
    QPainter painter(&tail);
    painter.setRenderHint(QPainter::Antialiasing);
    Assets::svg::bubbleTail.paint(painter, QRectF(0, 0, 64, 64), color);
  }
  return tail;
}

}  // namespace

ChartTrainingResultsData resultsChartData(const quick_training_state::LineGraphTrainingCompleted& completed) {
  return {.feedback = completed.chartDataFeedback,
          .threshold = completed.chartDataThreshold,
          .recommendedThreshold = completed.recommendedThreshold,
          .maxFeedback = completed.maxFeedback,
          .executionTime = completed.executionTime};
}

// Rounds the larger value plus 1, which leaves between half a unit and one and a half above it:
// 7.3 gives 8, and 7.5 gives 9. The floor of 1 keeps the scale from collapsing when both values
// are zero or negative.
double resultsChartTop(double maxFeedback, double recommendedThreshold) {
  return std::max(1.0, std::round(std::max(maxFeedback + 1, recommendedThreshold + 1)));
}

// A point whose isMarked is unset counts as unmarked, here and in the two searches below.
std::optional<std::size_t> firstMarkedIndex(const std::vector<ChartData>& points) {
  const auto marked =
      std::find_if(points.begin(), points.end(), [](const ChartData& p) { return p.isMarked.value_or(false); });
  if (marked == points.end()) return std::nullopt;
  return static_cast<std::size_t>(marked - points.begin());
}

// Looks strictly before the index. The condition tests i before lowering it, so the unsigned
// counter does not wrap inside the loop: index 3 tries 2, 1 and 0, and index 0 tries nothing. An
// index past the end starts at the last point.
std::optional<std::size_t> previousMarkedIndex(const std::vector<ChartData>& points, std::size_t index) {
  for (std::size_t i = std::min(index, points.size()); i-- > 0;)
    if (points[i].isMarked.value_or(false)) return i;
  return std::nullopt;
}

std::optional<std::size_t> nextMarkedIndex(const std::vector<ChartData>& points, std::size_t index) {
  for (std::size_t i = index + 1; i < points.size(); ++i)
    if (points[i].isMarked.value_or(false)) return i;
  return std::nullopt;
}

// Feedback equal to the threshold does not count as above it and gets the second colour.
QColor resultsBubbleColor(double feedback, double threshold) {
  return feedback > threshold ? QColor(0xFF8BFF89) : QColor(0xFFFF626A);
}

// The bubble is 32 wide, so leaving out the inset of 16 centres it on the point. With a width of
// 390, five points and k = 2 the left edge is 358 / 4 × 2 = 179 and the centre 195, where
// refresh() draws the vertical line. A single point gives 0, centred on the chart's left edge.
double resultsBubbleLeft(double width, std::size_t n, std::size_t k) {
  if (n < 2) return 0;
  return (width - 2 * kInset) / static_cast<double>(n - 1) * static_cast<double>(k);
}

// The charts' canvas: both charts at an aspect of 2 between insets of 16, the overlay
// layer over them.
class ChartTrainingResults::Canvas : public QWidget {
 public:
  explicit Canvas(ChartTrainingResults* owner) : QWidget(owner), owner_(owner) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // Rounded up so that half a pixel of chart is not cut off: 390 gives 179, and 391 gives 179.5,
  // so 180.
  int heightForWidth(int width) const override { return static_cast<int>(std::ceil((width - 2 * kInset) / 2)); }
  QSize sizeHint() const override { return {390, heightForWidth(390)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    owner_->paintCharts(painter);
  }
  // The overlays are stored in pixels, so a new size means computing them again.
  void resizeEvent(QResizeEvent*) override { owner_->refresh(); }

 private:
  ChartTrainingResults* owner_;
};

// The first marked point is selected from the start, or nothing if none is marked. It is searched
// in data_, because the parameter has been moved from by then, so data_ has to be declared before
// selected_.
ChartTrainingResults::ChartTrainingResults(ChartTrainingResultsData data,
                                           std::function<void(const ChartData&)> onSelected, QWidget* parent)
    : QWidget(parent),
      data_(std::move(data)),
      onSelected_(std::move(onSelected)),
      selected_(firstMarkedIndex(data_.feedback)),
      transition_(150ms, curves::linear, [this] {
        if (canvas_) canvas_->update();
      }) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  canvas_ = new Canvas(this);
  overlays_ = new charts::ChartOverlayLayer(canvas_);
  column_->addWidget(canvas_);
  axisSlot_ = new QVBoxLayout;
  axisSlot_->setContentsMargins(static_cast<int>(kInset), 0, static_cast<int>(kInset), 0);
  column_->addLayout(axisSlot_);
  column_->addSpacing(static_cast<int>(std::lround(units::h(8))));
  navigationSlot_ = new QVBoxLayout;
  navigationSlot_->setContentsMargins(static_cast<int>(kInset), 0, static_cast<int>(kInset), 0);
  column_->addLayout(navigationSlot_);
  rebuildAxis();
  transition_.setTarget(targetPoints());
  showSelection();
}

void ChartTrainingResults::rebuildAxis() {
  // Deleting a widget also takes it out of its layout, and on the first call the pointer is null,
  // which delete accepts.
  delete axis_;
  axis_ = new TimeBottomIndicator(data_.executionTime, this);
  axisSlot_->addWidget(axis_);
}

void ChartTrainingResults::rebuildNavigation() {
  // The old row may be the one whose arrow is running this step: it goes once the step
  // has returned.
  if (navigation_) {
    navigationSlot_->removeWidget(navigation_);
    navigation_->hide();
    navigation_->deleteLater();
    navigation_ = nullptr;
  }
  // Without a selected point there is no navigation row at all.
  if (!selected_ || *selected_ >= data_.feedback.size()) return;
  const std::size_t k = *selected_;
  TooltipWidget::Fields fields;
  fields.threshold = k < data_.threshold.size() ? data_.threshold[k].value : 0;
  fields.value = data_.feedback[k].value;
  // An arrow gets a handler only if there is a marked point on its side; at the first or last mark
  // that handler stays unset.
  if (previousMarkedIndex(data_.feedback, k)) fields.onPrevious = [this] { selectPrevious(); };
  if (nextMarkedIndex(data_.feedback, k)) fields.onNext = [this] { selectNext(); };
  auto* row = new TooltipWidget(std::move(fields), this);
  navigation_ = row;
  navigationSlot_->addWidget(row);
}

// The point's index serves as x. Set 0 is the feedback and set 1 the threshold, an order
// paintCharts() relies on.
charts::PointSet ChartTrainingResults::targetPoints() const {
  charts::PointSet set(2);
  for (std::size_t i = 0; i < data_.feedback.size(); ++i)
    set[0].emplace_back(static_cast<double>(i), data_.feedback[i].value);
  for (std::size_t i = 0; i < data_.threshold.size(); ++i)
    set[1].emplace_back(static_cast<double>(i), data_.threshold[i].value);
  return set;
}

void ChartTrainingResults::setData(ChartTrainingResultsData data) {
  if (data == data_) return;
  // Compared before the move below overwrites the old time.
  const bool newTime = data.executionTime != data_.executionTime;
  data_ = std::move(data);
  if (newTime) rebuildAxis();
  // The user's selection survives new data if that index is still marked. With index 5 selected,
  // new marks at 2 and 5 keep it, while a single mark at 2 moves the selection there.
  if (!selected_ || *selected_ >= data_.feedback.size() || !data_.feedback[*selected_].isMarked.value_or(false))
    selected_ = firstMarkedIndex(data_.feedback);
  transition_.setTarget(targetPoints());
  showSelection();
}

QWidget* ChartTrainingResults::canvas() const { return canvas_; }

QRectF ChartTrainingResults::chartArea() const {
  const double width = canvas_->width() - 2 * kInset;
  return {kInset, 0, width, width / 2};
}

// The points come from the transition and may still be moving, while the scale and the marks come
// from the new data at once. Without feedback nothing is drawn.
void ChartTrainingResults::paintCharts(QPainter& painter) const {
  const charts::PointSet points = transition_.current();
  const QRectF area = chartArea();
  const std::size_t n = data_.feedback.size();
  if (n == 0 || area.width() <= 0) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const double top = resultsChartTop(data_.maxFeedback, data_.recommendedThreshold);
  const charts::ChartMapping mapping({0, static_cast<double>(n - 1), 0, top}, area);
  // Threshold chart: the area under its transparent line, and the recommended threshold.
  const auto threshold = mapping.toPixels(points[1]);
  if (!threshold.empty()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(charts::verticalGradient(area, kAreaTop, kAreaBottom));
    painter.drawPath(charts::areaBelow(charts::linePath(threshold), threshold, area.bottom()));
  }
  const double recommended = mapping.pixelY(data_.recommendedThreshold);
  charts::paintDashedLine(painter, {area.left(), recommended}, {area.right(), recommended}, QPen(kAxisGrey, 1), 6, 6);
  // Feedback chart: the line, then the marks.
  const auto feedback = mapping.toPixels(points[0]);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kFeedbackColor, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(charts::linePath(feedback));
  // The index is checked because the moving set need not have as many points as the data. Unmarked
  // points get a style of size zero, and an empty selected_ equals no index, so without a
  // selection no mark is enlarged.
  charts::paintMarkers(painter, feedback, [this](std::size_t i) {
    const bool marked = i < data_.feedback.size() && data_.feedback[i].isMarked.value_or(false);
    if (!marked) return charts::MarkerStyle{.radius = 0, .ring = 0};
    const bool selected = selected_ == i;
    return charts::MarkerStyle{
        .radius = selected ? 4.0 : 2.0, .fill = Qt::black, .ring = selected ? 6.0 : 3.0, .ringColor = kFeedbackColor};
  });
}

// Places the overlays for the present size and selection; it has to run after either changes. With
// nothing selected the line stands at the chart's left edge and there is no bubble.
void ChartTrainingResults::refresh() {
  overlays_->setGeometry(canvas_->rect());
  const QRectF area = chartArea();
  const std::size_t n = data_.feedback.size();
  std::vector<charts::ChartOverlay> overlays;
  const double lineIndex = selected_ ? static_cast<double>(*selected_) : 0;
  const double lineX = n < 2 ? area.left() : area.left() + area.width() * lineIndex / static_cast<double>(n - 1);
  overlays.push_back(charts::VerticalLineOverlay{
      .x = lineX, .top = area.top(), .bottom = area.bottom(), .color = kAxisGrey, .width = 1});
  if (selected_ && *selected_ < n) {
    const std::size_t k = *selected_;
    const double feedback = data_.feedback[k].value;
    // The threshold list may be shorter than the feedback; a missing threshold counts as 0, as in
    // the navigation row.
    const double threshold = k < data_.threshold.size() ? data_.threshold[k].value : 0;
    const QColor color = resultsBubbleColor(feedback, threshold);
    overlays.push_back(
        charts::ValueBubbleOverlay{.box = QRectF(QPointF(resultsBubbleLeft(canvas_->width(), n, k), 0), kBubble),
                                   .radius = 8,
                                   .color = color,
                                   .text = QString::number(feedback, 'f', 1),
                                   .textColor = Qt::black,
                                   .font = AppTypography::captionBig().withColor(Qt::black).withSize(11).font(font()),
                                   .tailSize = QSizeF(kTailWidth, kTailWidth),
                                   .paintTail = [](QPainter& painter, const QRectF& tail, const QColor& c) {
                                     painter.drawImage(tail, bubbleTail(c));
                                   }});
  }
  overlays_->setOverlays(std::move(overlays));
  canvas_->update();
}

void ChartTrainingResults::showSelection() {
  refresh();
  rebuildNavigation();
}

// Reports the threshold's point at the index, not the feedback's, and reports nothing if the
// threshold list is too short. The constructor and setData() change selected_ directly, so those
// selections are not reported.
void ChartTrainingResults::select(std::size_t index) {
  selected_ = index;
  showSelection();
  if (onSelected_ && index < data_.threshold.size()) onSelected_(data_.threshold[index]);
}

// Does nothing without a selection or an earlier mark. With marks at 2, 5 and 9, index 5 leads to
// 2, and index 2 stays.
void ChartTrainingResults::selectPrevious() {
  if (!selected_) return;
  if (const auto previous = previousMarkedIndex(data_.feedback, *selected_)) select(*previous);
}

void ChartTrainingResults::selectNext() {
  if (!selected_) return;
  if (const auto next = nextMarkedIndex(data_.feedback, *selected_)) select(*next);
}
