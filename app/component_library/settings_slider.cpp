/*
 * Lays out, draws and drives the one-value row and the range row, which share small helpers for
 * panel, margins, end numbers and thin bars. A track turns pointer positions into values and hands
 * them to its row's dragTo, which snaps and stores them, refreshes the numbers and then calls
 * onChanged. The single row keeps its value in its own args_ and mirrors it into a QSlider counted
 * in divisions. The range row keeps its pair in a shared array, which its track reads afresh for
 * painting and dragging. The range row's switch is no child widget: the row paints it and tests
 * taps against its box.
 */
#include "app/component_library/settings_slider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "app/component_library/kit_label.h"
#include "app/component_library/painters.h"
#include "app/component_library/slider_rules.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

// The number at one end of the line with its gap and bar.
QLabel* endNumber(QWidget* parent) {
  auto* label = kitLabel(QString(), AppTypography::captionBig(), Qt::white, parent);
  label->setWordWrap(false);
  label->setFixedHeight(qRound(20_h));
  return label;
}

QWidget* endBar(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setFixedSize(1, qRound(20_h));
  bar->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26); border-radius: 0px;"));
  return bar;
}

// The painter lives only inside this call, so a paintEvent may open its own on the same widget
// afterwards; Qt allows one active painter per widget at a time.
void paintPanel(QWidget* widget, bool noBackground) {
  if (noBackground) return;
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(widget->rect()), 40_r, 40_r);
  painter.fillPath(panel, QColor(255, 255, 255, 26));
}

// Without a panel the content runs to the widget's edges. Both layouts and switchBox take their
// margins from here, which keeps the painted switch lined up with the title line.
QMargins panelMargins(bool noBackground) {
  return noBackground ? QMargins() : QMargins(qRound(28_w), qRound(24_h), qRound(28_w), qRound(24_h));
}

// The one-thumb track: as high as its thumb, so the white disc of radius 12r is drawn
// whole; white left of the thumb, white 10 % right of it, no tick marks. A press or drag
// moves the thumb to the pointer and reports the position through sliderMoved.
class SingleTrack : public QSlider {
 public:
  explicit SingleTrack(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("sliderTrack"));
    setFixedHeight(qRound(2 * 12_r));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Leaves room for the whole disc; any narrower and width() - 2 * r, the length of the groove,
    // would be negative.
    setMinimumWidth(qRound(2 * 12_r));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = 12_r;
    const double t = 4_h;
    const double y = height() / 2.0;
    const double x = thumbX();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 26));
    painter.drawRoundedRect(QRectF(r, y - t / 2, width() - 2 * r, t), t / 2, t / 2);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(r, y - t / 2, x - r, t), t / 2, t / 2);
    painter.drawEllipse(QPointF(x, y), r, r);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // QSlider emits sliderMoved only while it is down, so this has to come before the position is
    // set; otherwise a press would move the thumb without the row hearing of it.
    setSliderDown(true);
    setSliderPosition(positionAt(event->position().x()));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (isSliderDown()) setSliderPosition(positionAt(event->position().x()));
  }
  void mouseReleaseEvent(QMouseEvent*) override { setSliderDown(false); }

 private:
  // The centre of the thumb, which travels from r to width() - r so that the disc is not cut off
  // at the ends. With r at 12, a width of 224 and position 5 in a range of 0 to 20, the share is
  // 0.25 and the centre 12 + 0.25 * 200 = 62. An empty range puts the thumb at the left end.
  double thumbX() const {
    const double r = 12_r;
    const int span = maximum() - minimum();
    const double share = span > 0 ? double(sliderPosition() - minimum()) / span : 0;
    return r + std::clamp(share, 0.0, 1.0) * (width() - 2 * r);
  }
  // The inverse of thumbX, rounded to the nearest whole position. With the same numbers a pointer
  // at 65 has a share of 0.265, which is 5.3 of 20 and so position 5. Pointers beyond either end
  // give the first or last position, and the floor of 1.0 avoids a division by zero on a track
  // without travel.
  int positionAt(double px) const {
    const double r = 12_r;
    const double share = std::clamp((px - r) / std::max(1.0, width() - 2 * r), 0.0, 1.0);
    return minimum() + qRound(share * (maximum() - minimum()));
  }
};

// The two-thumb track: white between the thumbs, white 10 % elsewhere, white discs. A
// drag moves the thumb nearer to the press from division to division, as the single
// track does.
class RangeTrack : public QWidget {
 public:
  // The track keeps no copy of the pair: it calls range whenever it needs the thumbs, so the row
  // must call update() after changing the values.
  RangeTrack(std::function<std::pair<double, double>()> range, double min, double max, double step,
             std::function<void(double, double)> onDrag, QWidget* parent)
      : QWidget(parent), range_(std::move(range)), min_(min), max_(max), step_(step), onDrag_(std::move(onDrag)) {
    setObjectName(QStringLiteral("rangeTrack"));
    setFixedHeight(qRound(2 * 12_r + 4));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto [s, e] = range_();
    const double span = max_ - min_;
    const double r = 12_r;
    const double usable = width() - 2 * r;
    // When min equals max both thumbs sit at the left end instead of dividing by zero.
    auto x = [&](double v) { return r + (span > 0 ? std::clamp((v - min_) / span, 0.0, 1.0) : 0) * usable; };
    const double t = 4_h;
    const double y = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 26));
    painter.drawRoundedRect(QRectF(r, y - t / 2, usable, t), t / 2, t / 2);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(x(s), y - t / 2, x(e) - x(s), t), t / 2, t / 2);
    painter.drawEllipse(QPointF(x(s), y), r, r);
    painter.drawEllipse(QPointF(x(e), y), r, r);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A press only chooses the thumb; nothing moves or is reported until the pointer moves. Equal
    // distances choose the start: with thumbs at 20 and 60, a press at 40 takes the start and one
    // at 45 the end.
    const auto [s, e] = range_();
    const double v = valueAt(event->position().x());
    dragging_ = std::abs(v - s) <= std::abs(v - e) ? 0 : 1;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragging_ < 0) return;
    // The thumb that is not dragged comes from the row's current pair. The two may be crossed when
    // they are handed on; snapRange sorts that out, pushing the end ahead of a start that runs
    // into it and holding a dragged end one gap after the start.
    auto [s, e] = range_();
    (dragging_ == 0 ? s : e) = valueAt(event->position().x());
    onDrag_(s, e);
  }
  void mouseReleaseEvent(QMouseEvent*) override { dragging_ = -1; }

 private:
  // The share may lie outside 0 to 1 when the pointer leaves the track; divisionValue clamps it.
  double valueAt(double px) const {
    const double r = 12_r;
    return divisionValue((px - r) / std::max(1.0, width() - 2 * r), min_, max_, step_);
  }

  std::function<std::pair<double, double>()> range_;
  double min_;
  double max_;
  double step_;
  std::function<void(double, double)> onDrag_;
  int dragging_ = -1;
};

}  // namespace

SettingsSlider::SettingsSlider(SettingsSliderArgs args, QWidget* parent) : QWidget(parent), args_(std::move(args)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(panelMargins(args_.noBackground));
  column->setSpacing(0);
  if (!args_.title.isEmpty()) {
    column->addWidget(kitLabel(args_.title, AppTypography::heading2(), Qt::white, this));
    column->addSpacing(qRound(8_h));
  }
  if (!args_.description.isEmpty()) {
    column->addWidget(kitLabel(args_.description, AppTypography::body(), QColor(255, 255, 255, 153), this));
    if (!args_.noBackground) column->addSpacing(qRound(24_h));
  }
  auto* line = new QHBoxLayout;
  line->setSpacing(0);
  // With this flag the line shows min on the left and max on the right; without it there is no
  // left number and the right one shows the current value.
  if (args_.isRestInTracking) {
    start_ = endNumber(this);
    line->addWidget(start_);
    line->addSpacing(qRound(8_w));
    line->addWidget(endBar(this));
  }
  slider_ = new SingleTrack(this);
  // QSlider counts in whole numbers, so its positions are divisions and not values: a step of 5
  // gives 0 to 20 whatever min and max are.
  slider_->setRange(0, divisions());
  line->addWidget(slider_, 1, Qt::AlignVCenter);
  line->addWidget(endBar(this));
  line->addSpacing(qRound(8_w));
  end_ = endNumber(this);
  line->addWidget(end_);
  column->addLayout(line);
  if (args_.noBackground) column->addSpacing(qRound(24_h));
  // render writes to slider_ and end_ unchecked, so both have to exist by now.
  render();
  // Turns a division back into a value. With 0 to 50 and a step of 5, position 7 of 20 is 17.5;
  // dragTo snaps that to 20, and render moves the thumb on to position 8.
  connect(slider_, &QSlider::sliderMoved, this,
          [this](int position) { dragTo(args_.min + (args_.max - args_.min) * position / divisions()); });
}

int SettingsSlider::divisions() const { return sliderDivisions(args_.step); }

// The value is stored and shown before onChanged runs, so a callback that reads value() gets the
// snapped one.
void SettingsSlider::dragTo(double v) {
  args_.value = snapToStep(v, args_.step);
  render();
  if (args_.onChanged) args_.onChanged(args_.value);
}

QString SettingsSlider::startLabel() const { return start_ ? start_->text() : QString(); }

QString SettingsSlider::endLabel() const { return end_->text(); }

void SettingsSlider::render() {
  if (start_) start_->setText(sliderLabel(args_.min, args_.valueSign));
  end_->setText(sliderLabel(args_.isRestInTracking ? args_.max : args_.value, args_.valueSign));
  const double span = args_.max - args_.min;
  const int position = span > 0 ? qRound((args_.value - args_.min) / span * divisions()) : 0;
  // While the thumb is held, setValue would emit sliderMoved again whenever snapping shifts the
  // position, and dragTo would be entered a second time from inside the first.
  const QSignalBlocker quiet(slider_);
  slider_->setValue(position);
}

void SettingsSlider::paintEvent(QPaintEvent*) { paintPanel(this, args_.noBackground); }

// The switch starts from args_ and not from args, which has been moved from by then; this relies
// on args_ being declared before switchOn_.
SettingsDoubleSlider::SettingsDoubleSlider(SettingsDoubleSliderArgs args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), switchOn_(args_.isSelected) {
  // Without a list from the screen the row makes its own, spanning the full range, so the code
  // below can use the pointer unchecked.
  if (!args_.values)
    args_.values = std::make_shared<std::array<double, 2>>(std::array<double, 2>{args_.min, args_.max});
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(panelMargins(args_.noBackground));
  column->setSpacing(0);
  auto* titleLine = new QHBoxLayout;
  titleLine->addWidget(kitLabel(args_.title, AppTypography::heading2(), Qt::white, this), 1);
  column->addLayout(titleLine);
  column->addSpacing(qRound(8_h));
  column->addWidget(kitLabel(args_.description, AppTypography::body(), QColor(255, 255, 255, 153), this));
  column->addSpacing(qRound(24_h));
  auto* line = new QHBoxLayout;
  line->setSpacing(0);
  start_ = endNumber(this);
  end_ = endNumber(this);
  line->addWidget(start_);
  line->addSpacing(qRound(8_w));
  line->addWidget(endBar(this));
  // The lambda holds its own shared_ptr, so the array lives at least as long as the track that
  // reads it.
  auto values = args_.values;
  track_ = new RangeTrack(
      [values] {
        return std::pair{(*values)[0], (*values)[1]};
      },
      args_.min, args_.max, args_.step, [this](double s, double e) { dragTo(s, e); }, this);
  line->addWidget(track_, 1);
  line->addWidget(endBar(this));
  line->addSpacing(qRound(8_w));
  line->addWidget(end_);
  column->addLayout(line);
  start_->setText(startLabel());
  end_->setText(endLabel());
}

void SettingsDoubleSlider::dragTo(double s, double e) {
  const auto [start, end] = snapRange(s, e, args_.min, args_.max, args_.step);
  (*args_.values)[0] = start;
  (*args_.values)[1] = end;
  // The labels are made from the array, so it has to be written first. With 0 to 100, a step of 10
  // and the pair 20 and 60, dragging the start to 70 stores and shows 70 and 80.
  start_->setText(startLabel());
  end_->setText(endLabel());
  track_->update();
  if (args_.onChanged) args_.onChanged(*args_.values);
}

void SettingsDoubleSlider::flipSwitch(bool on) {
  // When isEnableSelect is off the switch can be turned off but not on; the callback still hears
  // of the attempt, with the wanted state.
  if (args_.isEnableSelect || !on) switchOn_ = on;
  update();
  if (args_.onPressedToggle) args_.onPressedToggle(on);
}

QString SettingsDoubleSlider::startLabel() const { return rangeLabel((*args_.values)[0], args_.valueSign); }

QString SettingsDoubleSlider::endLabel() const { return rangeLabel((*args_.values)[1], args_.valueSign); }

void SettingsDoubleSlider::paintEvent(QPaintEvent*) {
  paintPanel(this, args_.noBackground);
  if (!args_.isCustomPreset) return;
  // The switch at the end of the title line.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = switchBox();
  painter.setPen(Qt::NoPen);
  painter.setBrush(switchOn_ ? QColor(Qt::white) : QColor(255, 255, 255, 26));
  painter.drawRoundedRect(track, 15.5, 15.5);
  painter.setBrush(switchOn_ ? QColor(0xFF303030) : QColor(Qt::white));
  const double d = 27;
  // The knob keeps 2 from the track's edges: it starts 2 from the left when off and 51 - 27 - 2 =
  // 22 from the left when on.
  painter.drawEllipse(QRectF(switchOn_ ? track.right() - d - 2 : track.left() + 2, track.top() + 2, d, d));
}

// Painting and hit testing both use this box, so the switch reacts exactly where it is drawn.
QRectF SettingsDoubleSlider::switchBox() const {
  const QMargins m = panelMargins(args_.noBackground);
  return QRectF(width() - m.right() - 51, m.top(), 51, 31);
}

void SettingsDoubleSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (args_.isCustomPreset && switchBox().contains(event->position())) flipSwitch(!switchOn_);
}
