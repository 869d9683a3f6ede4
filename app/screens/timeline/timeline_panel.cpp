/*
 * Draws the timeline's chart panel and turns the indicator's place on it into a minute.
 * GanttChartWidget builds the scroll area, the overlay, the indicator and the two buttons, which
 * all work around the hidden horizontal scroll bar. The buttons animate that bar; a change of its
 * value outside a drag recentres the indicator and recomputes the minute, and a repeated check
 * reports it once the bar stands still. A drag moves the indicator instead and reports when it
 * ends. The scale of 80 px to five minutes has to agree with the chart, or the reported times
 * would not fit the bars.
 */
#include "app/screens/timeline/timeline_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_animation.h"
#include "app/gui/images.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/scheduler.h"

namespace timeline {

namespace {

const QColor kCardGrey(0xFF1E1F21);
constexpr double kMargin = 16;
constexpr auto kScrollEndCheck = std::chrono::milliseconds(100);

double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }

// The running scroll animation of a scroll bar, a child of it.
class ScrollAnimation final : public QObject {
 public:
  ScrollAnimation(QScrollBar* bar, double target) : QObject(bar) {
    // _animateScroll() finds a running animation by this name among the bar's direct children, so
    // the two literals must stay equal.
    setObjectName(QStringLiteral("timelineScrollAnimation"));
    QPointer<QScrollBar> guarded(bar);
    animation_ =
        std::make_unique<KitAnimation>(bar->value(), std::chrono::milliseconds(300), &easeInOut, [this, guarded] {
          if (!guarded) return;
          guarded->setValue(static_cast<int>(std::lround(animation_->value())));
          // The callback runs inside the KitAnimation that this object owns, so the object is
          // deleted later from the event loop, not at once.
          if (!animation_->isRunning()) deleteLater();
        });
    animation_->animateTo(target);
  }

 private:
  std::unique_ptr<KitAnimation> animation_;
};

// One of the two scroll buttons: a rounded 32 px box with a caret.
class ScrollButtonFace final : public QWidget {
 public:
  ScrollButtonFace(const SvgGenImage& icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCardGrey);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    icon_.paint(painter, QRectF(8, 8, 16, 16), QColor(Qt::white));
  }

 private:
  SvgGenImage icon_;
};

}  // namespace

// Inverts the chart's scale: 16 px are one minute and the first 40 px are padding. With
// scrollOffset 0 and position 200, (200 - 40) / 80 * 5 = 10, less 2 is 8, which gives
// referenceTime - 48 h + 8 min. Position 40 would give -2 and is clamped to 0.
QDateTime calculateTimeFromPosition(double position, double scrollOffset, const QDateTime& referenceTime) {
  const double m = std::round((scrollOffset + position - ScrollableTimelineIndicator::sidePadding) /
                              ScrollableTimelineIndicator::intervalExtent * 5);
  // The extra 32 px in TimelineStatsScreen::scrollToCurrentTime() make up for these two minutes,
  // so the two places must change together.
  const auto minutes = std::clamp<std::int64_t>(static_cast<std::int64_t>(m) - 2, 0, 2 * _kTotalDurationMin - 5);
  return referenceTime.addSecs(-172800 + minutes * 60);
}

// The reference is cut to its full hour first: for 14:37 the span runs from 14:00 two days earlier
// to 16:00.
std::pair<QDateTime, QDateTime> chartSpan(const QDateTime& referenceTime) {
  const QDateTime hour(referenceTime.date(), QTime(referenceTime.time().hour(), 0));
  return {hour.addDays(-2), hour.addSecs(2 * 3600)};
}

// Counts from the bar's present value, not from the target of an animation under way: a second
// click 30 px into an 80 px scroll from 0 ends at 110, not at 160. A null bar is ignored.
void _animateScroll(QScrollBar* bar, double distance) {
  if (!bar) return;
  // Deleted at once, so that an old animation cannot write its value to the bar after the new one
  // has started.
  for (auto* running :
       bar->findChildren<QObject*>(QStringLiteral("timelineScrollAnimation"), Qt::FindDirectChildrenOnly))
    delete running;
  const double target = std::clamp(bar->value() + distance, 0.0, static_cast<double>(bar->maximum()));
  new ScrollAnimation(bar, target);
}

ScrollableTimelineIndicator::ScrollableTimelineIndicator(QScrollBar* scroll, QDateTime referenceTime,
                                                         std::function<void(const QDateTime&)> onTimePositionChanged,
                                                         QWidget* parent)
    : QWidget(parent),
      scroll_(scroll),
      referenceTime_(std::move(referenceTime)),
      onTimePositionChanged_(std::move(onTimePositionChanged)) {
  setObjectName(QStringLiteral("ScrollableTimelineIndicator"));
  connect(scroll_, &QScrollBar::valueChanged, this, [this] { handleScroll(); });
}

void ScrollableTimelineIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // After the first frame: centre, compute the minute and report it.
  QTimer::singleShot(0, this, [this] { centerAndReport(); });
}

// The pending check captures `this`, so it must not outlive the indicator.
ScrollableTimelineIndicator::~ScrollableTimelineIndicator() { scrollEndTimer_.cancel(); }

// The upper limit of position_: a panel 375 px wide gives 375 - 32 - 15 = 328. Without a parent,
// or below 47 px, it is 0, which keeps the range of the clamp in setPosition() valid.
double ScrollableTimelineIndicator::maxIndicatorPosition() const {
  const QWidget* panel = parentWidget();
  return std::max(0.0, (panel ? panel->width() : 0) - 2 * kMargin - indicatorWidth);
}

// position_ keeps its fraction while the geometry is rounded to whole pixels, so small drag steps
// add up. selectedTime_ is not touched here; the callers update it next.
void ScrollableTimelineIndicator::setPosition(double position) {
  position_ = std::clamp(position, 0.0, maxIndicatorPosition());
  const QWidget* panel = parentWidget();
  setGeometry(static_cast<int>(std::lround(kMargin + position_)), 0, indicatorWidth,
              panel ? panel->height() : height());
  update();
}

void ScrollableTimelineIndicator::updateSelectedTime() {
  selectedTime_ = calculateTimeFromPosition(position_, scroll_->value(), referenceTime_);
}

void ScrollableTimelineIndicator::report() {
  if (selectedTime_ && onTimePositionChanged_) onTimePositionChanged_(*selectedTime_);
}

void ScrollableTimelineIndicator::centerAndReport() {
  setPosition(maxIndicatorPosition() / 2);
  updateSelectedTime();
  report();
}

void ScrollableTimelineIndicator::dragStart() { isDragging_ = true; }

// Updates the minute without reporting it, so the listener is not called for each mouse move.
void ScrollableTimelineIndicator::dragUpdate(double dx) {
  setPosition(position_ + dx);
  updateSelectedTime();
}

void ScrollableTimelineIndicator::dragEnd() {
  isDragging_ = false;
  report();
}

// A drag owns the position, so scrolling during it is ignored. Otherwise the indicator returns to
// the middle, even from a place it was dragged to; the minute follows at once and the report waits
// for detectScrollEnd().
void ScrollableTimelineIndicator::handleScroll() {
  if (isDragging_) return;
  setPosition(maxIndicatorPosition() / 2);
  updateSelectedTime();
  detectScrollEnd();
}

// Each scroll change restarts the wait. A check that sees a new offset stores it and waits again;
// one that sees the stored offset reports. After a jump from 0 to 80 the first check stores 80 and
// the second reports, about 200 ms after the jump.
void ScrollableTimelineIndicator::detectScrollEnd() {
  scrollEndTimer_.cancel();
  scrollEndTimer_ = appScheduler().callAfter(kScrollEndCheck, [this] {
    const double offset = scroll_->value();
    if (offset != lastScrollOffset_) {
      lastScrollOffset_ = offset;
      detectScrollEnd();
    } else {
      report();
    }
  });
}

void ScrollableTimelineIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(indicatorWidth / 2.0 - 0.5, 0, 1, height() - indicatorWidth / 2.0), Qt::white);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(0, height() - indicatorWidth, indicatorWidth, indicatorWidth));
}

void ScrollableTimelineIndicator::mousePressEvent(QMouseEvent* event) {
  // Only the knob at the bottom takes drags.
  if (event->position().y() < height() - indicatorWidth) return QWidget::mousePressEvent(event);
  // Global coordinates, because the widget itself moves during the drag and its local x would
  // shift with it.
  dragFromX_ = event->globalPosition().x();
  dragStart();
}

void ScrollableTimelineIndicator::mouseMoveEvent(QMouseEvent* event) {
  if (!isDragging_) return;
  const double x = event->globalPosition().x();
  dragUpdate(x - dragFromX_);
  // Stored even when setPosition() clamps the move, so the knob follows at once when the mouse
  // turns back from an edge.
  dragFromX_ = x;
}

void ScrollableTimelineIndicator::mouseReleaseEvent(QMouseEvent*) {
  if (isDragging_) dragEnd();
}

// The lane names, the edge lines and the dashed line over the chart.
class GanttChartWidget::Decor final : public QWidget {
 public:
  // Lies above the scroll area, so mouse events have to pass through it to the chart. The names
  // are read from the panel at each paint.
  explicit Decor(GanttChartWidget* panel) : QWidget(panel), panel_(panel) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const auto n = static_cast<double>(panel_->presetNames_.size());
    painter.setFont(AppTypography::captionSmall().font(font()));
    painter.setPen(Qt::white);
    for (qsizetype i = 0; i < panel_->presetNames_.size(); ++i) {
      const QRectF row(kMargin + 16, static_cast<double>(i) * 42, 200 - 16, 34);
      painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, panel_->presetNames_[i]);
    }
    const double lineHeight = units::h(42) * n + units::h(2) * std::max(0.0, n - 1);
    painter.fillRect(QRectF(kMargin, 0, 1, lineHeight), QColor(0xFF2F312F));
    painter.fillRect(QRectF(width() - kMargin - 1, 0, 1, lineHeight), QColor(0xFF2F312F));
    const double dashY = units::h(42) * n + 16;
    for (double x = 0; x < width(); x += 6) painter.fillRect(QRectF(x, dashY, 3, 1), QColor(0xFF454545));
  }

 private:
  GanttChartWidget* panel_;
};

// The scroll area must exist before the indicator, which connects to its scroll bar, and
// `referenceTime` is moved away only after chartSpan() has read it.
GanttChartWidget::GanttChartWidget(std::vector<GanttChartEvent> events, QStringList presetNames,
                                   QDateTime referenceTime, std::function<void(const QDateTime&)> onTimeSelected,
                                   QWidget* parent)
    : QWidget(parent), presetNames_(std::move(presetNames)) {
  setObjectName(QStringLiteral("GanttChartWidget"));
  const auto n = static_cast<double>(presetNames_.size());
  const int panelHeight = static_cast<int>(std::lround(units::h(42) * n + units::h(60)));
  setFixedHeight(panelHeight);

  const auto [start, end] = chartSpan(referenceTime);
  GanttChartEventAlignedLines bands;
  const QColor grey = QColor::fromRgbF(217 / 255.0f, 217 / 255.0f, 217 / 255.0f, 0.08f);
  for (qsizetype i = 0; i < presetNames_.size(); ++i) {
    bands.lineOffsets.push_back(34 + 42 * static_cast<double>(i));
    bands.lineColors.push_back({grey, grey});
  }
  GanttChartLabelGenerator labels{1, [](const QDateTime& at) { return at.toString(QStringLiteral("HH:mm")); }};

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setObjectName(QStringLiteral("timelineScroll"));
  scrollArea_->setFrameShape(QFrame::NoFrame);
  // Only hides the bar: it still holds the offset that the buttons and the indicator work with.
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setStyleSheet(QStringLiteral("background: transparent;"));
  chart_ = new GanttChart(start, end, std::move(events), {bands}, labels, panelHeight);
  scrollArea_->setWidget(chart_);

  decor_ = new Decor(this);
  indicator_ =
      new ScrollableTimelineIndicator(scrollController(), std::move(referenceTime), std::move(onTimeSelected), this);
  auto* left = new BciScaleTap(
      new ScrollButtonFace(Assets::svg::arrowCaretLeft, nullptr), [this] { scrollByButton(-80); }, 0.97, this);
  left->setObjectName(QStringLiteral("scrollLeft"));
  auto* right = new BciScaleTap(
      new ScrollButtonFace(Assets::svg::arrowCaretRight, nullptr), [this] { scrollByButton(80); }, 0.97, this);
  right->setObjectName(QStringLiteral("scrollRight"));
  leftButton_ = left;
  rightButton_ = right;
}

QScrollBar* GanttChartWidget::scrollController() const { return scrollArea_->horizontalScrollBar(); }

void GanttChartWidget::scrollByButton(double distance) { _animateScroll(scrollController(), distance); }

void GanttChartWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int inner = std::max(0, width() - 2 * static_cast<int>(kMargin));
  scrollArea_->setGeometry(static_cast<int>(kMargin), 0, inner, height());
  decor_->setGeometry(rect());
  leftButton_->setGeometry(static_cast<int>(kMargin), height() - 32, 32, 32);
  rightButton_->setGeometry(width() - static_cast<int>(kMargin) - 32, height() - 32, 32, 32);
  // Stacking order from the bottom: scroll area, names and lines, indicator, buttons. A knob
  // dragged to an edge therefore passes beneath the button there.
  decor_->raise();
  indicator_->setGeometry(static_cast<int>(std::lround(kMargin + indicator_->position())), 0,
                          ScrollableTimelineIndicator::indicatorWidth, height());
  indicator_->raise();
  leftButton_->raise();
  rightButton_->raise();
}

void GanttChartWidget::paintEvent(QPaintEvent*) {}

}  // namespace timeline
