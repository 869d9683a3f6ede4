/*
 * Shows IAF values as bars, IAPF values as a curve with dots, and a text row for the one selected
 * entry. The widget holds the value lists and the selected index; the plot reads them through a
 * back pointer at each paint and click, so it has no copy to keep in step. Clicks on a bar and
 * presses on the arrows meet in select(), which stores the index and calls rebuild(). That
 * recreates the detail lines and schedules a repaint. New lists enter through setData(), which
 * corrects the index before it calls rebuild().
 */
#include "app/screens/calibration/stats/stats_multi_graph_widget.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/charts/chart_kit.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/screens/calibration/stats/stats_logic.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

// The width is split into seven columns even when there are fewer entries, so bars keep their
// place and width as entries are added. Painting stops after the seventh entry.
constexpr int kColumns = 7;

// The plot: bars, the IAPF line and the marker row, bottom-aligned.
}  // namespace

// The painted part of the widget. It is a friend of its owner, which lets it read the private
// lists and the selected index.
class MultiGraphPlot : public QWidget {
 public:
  explicit MultiGraphPlot(StatsMultiGraphWidget* owner) : QWidget(owner), owner_(owner) {
    // Fixed once, from the screen width at construction: a width of 400 gives 360 / 9 * 3.3 = 132
    // pixels.
    setFixedHeight(qRound((DesignUnits::screenSize().width() - 40) / 9 * 3.3));
  }

  // The strip of the axis labels: 10 design units, or the widest label when that is wider.
  double leading() const {
    // Bars, curve and marker row all start at this offset, so a wider label font moves them
    // together and they stay aligned.
    return std::max<double>(10_w, QFontMetricsF(labelFont()).horizontalAdvance(QStringLiteral("13")) + 2);
  }
  static QFont labelFont() {
    QFont labels = AppTypography::captionSmall().font();
    labels.setBold(true);
    return labels;
  }
  QRectF chartRect() const { return {leading(), height() - chartHeight(), width() - leading(), chartHeight()}; }
  QRectF axisLabelRect(int y) const {
    // These ranges must equal the ones in paintEvent(), or the labels no longer sit level with the
    // curve. The box is 16 pixels high and centred on the height of y.
    const charts::ChartMapping mapping({0, 14, 6, 14}, chartRect());
    return {0, mapping.pixelY(y) - 8, leading(), 16};
  }
  // The marker row lies along the plot's bottom edge, its dots whole inside the plot.
  QRectF markerRow() const {
    const double dot = 5_w;
    return {leading(), height() - std::max(dot, 1_h), width() - leading(), std::max(dot, 1_h)};
  }
  double columnWidth() const { return (width() - leading()) / kColumns; }
  // The line chart's height: aspect 3 : 1 over the columns.
  double chartHeight() const { return std::min<double>(height(), (DesignUnits::screenSize().width() - 50) / 3 + 3_h); }

  // The bar fills the middle half of its column: in a 40 pixel column it starts 10 pixels in and
  // is 20 wide. The index is not checked here, so callers must pass one that lies inside the IAF
  // list.
  QRectF barRect(int i) const {
    const double column = columnWidth();
    const double h = stats::iafBarHeight(owner_->iafValues_[static_cast<std::size_t>(i)], chartHeight());
    return {leading() + column * i + column / 4, height() - h, column / 2, h};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The IAF list sets the number of entries drawn, up to seven; the marker dots use the same
    // limit.
    const int n = static_cast<int>(std::min<std::size_t>(owner_->iafValues_.size(), kColumns));
    const int selected = owner_->selectedIndex_;
    // IAF bars.
    for (int i = 0; i < n; ++i) {
      const QRectF bar = barRect(i);
      // An entry without height is left out completely, so it gets no white cap even when it is
      // selected.
      if (bar.height() <= 0) continue;
      const bool isSelected = i == selected;
      painter.fillRect(bar,
                       charts::verticalGradient(bar, isSelected ? QColor(255, 255, 255, 128) : stats::kGrey,
                                                isSelected ? QColor(255, 255, 255, 0) : QColor(0x3E, 0x41, 0x43, 0)));
      if (isSelected) painter.fillRect(QRectF(bar.left(), bar.top(), bar.width(), 2), Qt::white);
    }
    // IAPF line on x 0..14, y 6..14.
    const QRectF chart = chartRect();
    const charts::ChartMapping mapping({0, 14, 6, 14}, chart);
    // The IAPF list may be shorter than the IAF list, and the second limit keeps the end iterator
    // inside it. With 7 IAF and 5 IAPF values, only 5 values go into the curve.
    const auto points = mapping.toPixels(stats::multiGraphPoints(std::vector<double>(
        owner_->iapfValues_.begin(), owner_->iapfValues_.begin() + std::min<int>(n, owner_->iapfValues_.size()))));
    // The curve is stroked only; with a brush, drawPath() would also fill the area between the
    // curve and its chord.
    painter.setBrush(Qt::NoBrush);
    // The gradient spans the whole chart, so a colour belongs to a horizontal position and does
    // not depend on how many points there are.
    painter.setPen(
        QPen(QBrush(charts::horizontalGradient(chart, {QColor(0xFF270740), QColor(0xFF7F10D5), stats::kPurple})), 2));
    painter.drawPath(charts::smoothLinePath(points));
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      charts::paintDot(painter, points[i],
                       i == selected ? charts::DotStyle{.radius = 3, .fill = stats::kPurple, .strokeWidth = 2}
                                     : charts::DotStyle{.radius = 4, .fill = stats::kPurple});
    }
    painter.setFont(labelFont());
    painter.setPen(Qt::white);
    for (int y : {7, 9, 11, 13})
      painter.drawText(axisLabelRect(y), Qt::AlignRight | Qt::AlignVCenter, QString::number(y));
    // Marker row.
    const double column = columnWidth();
    const QRectF row = markerRow();
    const double centreY = row.center().y();
    for (int i = 0; i < kColumns; ++i) {
      const double left = leading() + column * i;
      // The line is drawn through all seven columns, while dots appear only where an entry exists.
      painter.fillRect(QRectF(left, centreY - 0.5_h, column, 1_h), stats::kGrey);
      if (i >= n) continue;
      // Without this the dots would be outlined by the white pen left from the axis labels.
      painter.setPen(Qt::NoPen);
      painter.setBrush(i == selected ? QColor(Qt::white) : stats::kGrey);
      painter.drawEllipse(QPointF(left + column / 2, centreY), 2.5_w, 2.5_w);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const double column = columnWidth();
    const int i = static_cast<int>((event->position().x() - leading()) / column);
    // The test against leading() is needed beside i < 0 because the cast truncates towards zero,
    // so a click just left of the first column would also give 0.
    if (event->position().x() < leading() || i < 0 || i >= static_cast<int>(owner_->iafValues_.size())) return;
    // The column alone is not enough, the click must hit the bar, with 4 pixels of tolerance above
    // it. With leading() 10 and 40 pixel columns, x = 95 gives column 2, but its bar spans 100 to
    // 120 and nothing is selected.
    if (barRect(i).adjusted(0, -4, 0, 0).contains(event->position())) owner_->select(i);
  }

 private:
  // Also the parent widget, which deletes this plot.
  StatsMultiGraphWidget* owner_;
};

namespace {

// One detail line: label, value, arrow, deviation and average.
QWidget* tooltipItem(double value, double average, const QString& label, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(qRound(4_w));
  layout->addStretch(1);
  layout->addWidget(kitLabel(label, AppTypography::body(), Qt::white, row));
  layout->addWidget(kitLabel(stats::oneDecimal(value), AppTypography::bodySemibold(), Qt::white, row));
  const SvgGenImage& arrow = stats::isArrowUp(value, average) ? Assets::svg::smallArrowUp : Assets::svg::smallArrowDown;
  // The picture is created without a parent; adding it to the layout makes it a child of the row,
  // which then deletes it.
  layout->addWidget(arrow.svg({}, 10_w));
  layout->addWidget(kitLabel(stats::detailDeviationText(value, average), AppTypography::body(),
                             stats::detailDeviationColor(value, average), row));
  layout->addWidget(
      kitLabel(stats::averageText(average, S::current()), AppTypography::body(), QColor(255, 255, 255, 77), row));
  layout->addStretch(1);
  // The same parts as plain text, with the arrow as the word "up" or "down". detailLines() finds
  // the rows by this property, so a change to the shown parts has to be repeated here.
  row->setProperty("detailText",
                   QStringList{label, stats::oneDecimal(value),
                               stats::isArrowUp(value, average) ? QStringLiteral("up") : QStringLiteral("down"),
                               stats::detailDeviationText(value, average), stats::averageText(average, S::current())}
                       .join(QLatin1Char(' ')));
  return row;
}

// A rounded swatch.
class Swatch : public QWidget {
 public:
  Swatch(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(qRound(9_w), qRound(5_h)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    // A radius of half the height turns both ends into half circles.
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }

 private:
  QColor color_;
};

}  // namespace

// The initial selection is computed from the member iafValues_, which is declared before
// selectedIndex_ and so already filled. The parameter of similar name has been moved from by then.
StatsMultiGraphWidget::StatsMultiGraphWidget(std::vector<double> iapfValues, double iapfAverage,
                                             std::vector<double> iafValues, double iafAverage, QWidget* parent)
    : QWidget(parent),
      iapfValues_(std::move(iapfValues)),
      iapfAverage_(iapfAverage),
      iafValues_(std::move(iafValues)),
      iafAverage_(iafAverage),
      selectedIndex_(stats::initialSelection(iafValues_.size())) {
  const S& texts = S::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  plot_ = new MultiGraphPlot(this);
  column->addWidget(plot_);
  column->addSpacing(qRound(8_h));
  auto* legend = new QHBoxLayout;
  legend->setSpacing(qRound(6_w));
  legend->addStretch(1);
  legend->addWidget(new Swatch(stats::kPurple, this));
  legend->addWidget(kitLabel(texts.iapf(), AppTypography::body().withWeight(600), stats::kGrey, this));
  legend->addSpacing(qRound(12_w));
  legend->addWidget(new Swatch(stats::kGrey, this));
  legend->addWidget(kitLabel(texts.iaf(), AppTypography::body().withWeight(600), stats::kGrey, this));
  legend->addStretch(1);
  column->addLayout(legend);
  auto* detailRow = new QHBoxLayout;
  previous_ = new BciArrowButton(
      ArrowDirection::left, [this] { onPrevious(); }, {}, this);
  next_ = new BciArrowButton(
      ArrowDirection::right, [this] { onNext(); }, {}, this);
  details_ = new QWidget(this);
  // The layout installs itself on details_ through its parent argument; rebuild() fetches it from
  // there.
  new QVBoxLayout(details_);
  detailRow->addWidget(previous_);
  detailRow->addWidget(details_, 1);
  detailRow->addWidget(next_);
  column->addLayout(detailRow);
  // Has to come last, since it uses both the layout of details_ and plot_.
  rebuild();
}

void StatsMultiGraphWidget::setData(std::vector<double> iapfValues, double iapfAverage, std::vector<double> iafValues,
                                    double iafAverage) {
  iapfValues_ = std::move(iapfValues);
  iapfAverage_ = iapfAverage;
  iafValues_ = std::move(iafValues);
  iafAverage_ = iafAverage;
  // Clamping needs the new list's size, so it follows the assignments. select() would not do here:
  // it returns early on an unchanged index and would leave the old values on display.
  selectedIndex_ = stats::clampSelection(selectedIndex_, iafValues_.size());
  rebuild();
}

void StatsMultiGraphWidget::select(int index) {
  // An index outside the IAF list is ignored, which also covers an empty list. Selecting the
  // current entry again costs no rebuild.
  if (index < 0 || index >= static_cast<int>(iafValues_.size()) || index == selectedIndex_) return;
  selectedIndex_ = index;
  rebuild();
}

void StatsMultiGraphWidget::onPrevious() { select(stats::previousSelection(selectedIndex_)); }

void StatsMultiGraphWidget::onNext() { select(stats::nextSelection(selectedIndex_, iafValues_.size())); }

// The cast holds because the constructor puts a MultiGraphPlot into plot_ and nothing replaces it.
QRectF StatsMultiGraphWidget::barRect(int index) const { return static_cast<MultiGraphPlot*>(plot_)->barRect(index); }
QRectF StatsMultiGraphWidget::markerRow() const { return static_cast<MultiGraphPlot*>(plot_)->markerRow(); }
QRectF StatsMultiGraphWidget::axisLabelRect(int y) const {
  return static_cast<MultiGraphPlot*>(plot_)->axisLabelRect(y);
}

QStringList StatsMultiGraphWidget::detailLines() const {
  QStringList lines;
  // Only the rows themselves carry the property, so the search need not go down to their labels.
  for (auto* child : details_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->property("detailText").isValid()) lines << child->property("detailText").toString();
  return lines;
}

void StatsMultiGraphWidget::rebuild() {
  auto* layout = details_->layout();
  // takeAt() hands the item over to the caller, and the widget has to be fetched from it before
  // the item is deleted. Rows are deleted at once, so detailLines() sees only the new ones
  // afterwards. The arrow buttons lie outside details_ and survive a rebuild started by their own
  // press.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto i = static_cast<std::size_t>(selectedIndex_);
  // Both lists must hold the entry, otherwise the detail row stays empty. A negative index would
  // turn into a huge unsigned number and fail here too.
  if (i < iapfValues_.size() && i < iafValues_.size()) {
    const S& texts = S::current();
    layout->addWidget(tooltipItem(iapfValues_[i], iapfAverage_, texts.iapf(), details_));
    layout->addWidget(tooltipItem(iafValues_[i], iafAverage_, texts.iaf(), details_));
  }
  plot_->update();
}
