/*
 * Builds the rows and panels of settings screens: text is laid out as child labels, while
 * switches, boxes, rings and panels are painted by hand. Space for a painted part is reserved in
 * the layout with plain spacing, so the constructor and paintEvent of a row must change together.
 * The controls display the state given at construction and report a tap through a callback without
 * altering that state themselves; showing the new state is up to the owner.
 */
#include "app/component_library/settings_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/kit_label.h"
#include "app/gui/images.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

// The switch: track white when on, white 10 % when off; thumb 0xFF303030 when on,
// white when off.
class SettingsSwitch : public QWidget {
 public:
  SettingsSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
      : QWidget(parent), value_(value), onChanged_(std::move(onChanged)) {
    setFixedSize(51, 31);
    // Makes the state readable from outside, as the class itself is visible only in this file.
    setProperty("on", value);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(value_ ? QColor(Qt::white) : QColor(255, 255, 255, 26));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setBrush(value_ ? QColor(0xFF303030) : QColor(Qt::white));
    // The thumb is 27 across in the 31 high track, with 2 free around it. Its left edge is at 2
    // when off and at 51 - 27 - 2 = 22 when on.
    const double d = height() - 4;
    painter.drawEllipse(QRectF(value_ ? width() - d - 2 : 2, 2, d, d));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Passes the wanted state and leaves value_ alone. Dragging off the switch before letting go
    // calls nothing.
    if (rect().contains(event->position().toPoint()) && onChanged_) onChanged_(!value_);
  }

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
};

}  // namespace

SettingsHeader::SettingsHeader(const QString& title, const QString& description, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(28_w), qRound(24_h), qRound(28_w), qRound(24_h));
  column->addWidget(kitLabel(title, AppTypography::heading1(), Qt::white, this));
  column->addWidget(kitLabel(description, AppTypography::body(), QColor(255, 255, 255, 153), this));
}

SettingsCard::SettingsCard(const QString& title, std::optional<QString> description, bool hasContentGap, QWidget* child,
                           QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(28_w), qRound(24_h), qRound(28_w), qRound(24_h));
  // With no spacing of its own, the column shows only the gaps added explicitly below, so a card
  // without a description has no stray space.
  column->setSpacing(0);
  column->addWidget(kitLabel(title, AppTypography::heading2(), Qt::white, this));
  if (description) {
    column->addSpacing(qRound(8_h));
    column->addWidget(kitLabel(*description, AppTypography::body(), QColor(255, 255, 255, 153), this));
  }
  if (hasContentGap) column->addSpacing(qRound(24_h));
  // A null child is allowed; adding a real one makes the card its parent.
  if (child) column->addWidget(child);
}

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(rect()), 40_r, 40_r);
  painter.fillPath(panel, QColor(255, 255, 255, 26));
}

SettingsToggleButton::SettingsToggleButton(const QString& title, const QString& description,
                                           std::function<void(bool)> onChanged, bool value, QWidget* parent)
    : SettingsCard(QString(), std::nullopt, false, nullptr, parent) {
  // The card's own title label stays empty; the title shares a row with the switch.
  auto* column = static_cast<QVBoxLayout*>(layout());
  if (QLayoutItem* item = column->takeAt(0)) {
    // takeAt hands over the layout item, and deleting the item does not delete its widget, so both
    // are deleted.
    delete item->widget();
    delete item;
  }
  // A row of its own spacing (a nested layout takes the column's, which is none): the
  // title wraps within the width the switch leaves it.
  auto* row = new QHBoxLayout;
  row->setSpacing(qRound(12_w));
  auto* titleLabel = kitLabel(title, AppTypography::heading2(), Qt::white, this);
  // Ignored drops the label's own width wish, and the stretch of 1 then gives it what the switch
  // leaves. Height-for-width must be set again because this policy replaces the label's own.
  QSizePolicy titlePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titlePolicy.setHeightForWidth(true);
  titleLabel->setSizePolicy(titlePolicy);
  row->addWidget(titleLabel, 1);
  toggle_ = new SettingsSwitch(value, std::move(onChanged), this);
  row->addWidget(toggle_, 0, Qt::AlignVCenter);
  column->addLayout(row);
  column->addSpacing(qRound(4_h));
  column->addWidget(kitLabel(description, AppTypography::body(), QColor(255, 255, 255, 153), this));
}

SettingsCheckBox::SettingsCheckBox(const QString& title, bool isChecked, std::function<void()> onTap, bool isLast,
                                   QWidget* parent)
    : QWidget(parent), isChecked_(isChecked), onTap_(std::move(onTap)), isLast_(isLast), emphasis_(onTap_ ? 1.0 : 0.5) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, qRound(24_h), 0, 0);
  row->setSpacing(0);
  // Keeps the title clear of the painted box: its side of 24_sp plus a gap of 24_w, the same sum
  // that paintEvent uses for the divider.
  row->addSpacing(qRound(24_sp + 24_w));
  row->addWidget(kitLabel(title, AppTypography::body(), QColor::fromRgbF(1, 1, 1, emphasis_), this), 1);
  // At a scale of 1 this is 72, which holds the box painted from 38 to 62 even beside a short
  // title.
  setMinimumHeight(qRound(24_h + 14_h * 2 + 20));
}

void SettingsCheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = 24_sp;
  const QRectF box(0, 24_h + 14_h, side, side);
  QPainterPath shape;
  shape.addRoundedRect(box, 9, 9);
  painter.fillPath(shape, isChecked_ ? QColor(Qt::white) : QColor(255, 255, 255, 26));
  if (isChecked_) {
    const double glyph = 20_sp;
    // Centres a glyph of 20 in the box of 24, leaving 2 on each side.
    Assets::svg::check.paint(painter, QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph),
                             QColor(0xFF303030));
  }
  if (!isLast_) {
    // The divider starts under the title, at 48 for a scale of 1, and lies on the bottom 1.5 of
    // the row. Its opacity falls from 0.2 to 0.1 when the row has no onTap.
    painter.fillRect(QRectF(side + 24_w, height() - 1.5, width() - side - 24_w, 1.5),
                     QColor::fromRgbF(1, 1, 1, 0.2 * emphasis_));
  }
}

void SettingsCheckBox::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
}

SettingsRadioLine::SettingsRadioLine(const QString& title, std::optional<QString> subtitle, bool selected,
                                     std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), selected_(selected), onTap_(std::move(onTap)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, qRound(24_h), 0, qRound(14_h));
  row->setSpacing(0);
  // The 30 is the ring's full width in paintEvent: a radius of 13.5 plus half of the 3 wide pen
  // makes 15 on each side of the centre at x = 15.
  row->addSpacing(30 + qRound(24_w));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(qRound(4_h));
  texts->addWidget(kitLabel(title, AppTypography::body(), Qt::white, this));
  if (subtitle) texts->addWidget(kitLabel(*subtitle, AppTypography::body(), QColor(255, 255, 255, 153), this));
  row->addLayout(texts, 1);
}

void SettingsRadioLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(15, 24_h + 12);
  painter.setPen(QPen(selected_ ? QColor(Qt::white) : QColor(255, 255, 255, 26), 3));
  painter.setBrush(selected_ ? QColor(Qt::white) : QColor(Qt::transparent));
  painter.drawEllipse(centre, 13.5, 13.5);
  if (selected_) {
    // With the pen left on, the dot would gain a 1.5 wide white rim outside its radius of 6.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF303030));
    painter.drawEllipse(centre, 6, 6);
  }
}

void SettingsRadioLine::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
}

BciInfoBubble::BciInfoBubble(std::optional<QString> text, double top, QWidget* parent) : QWidget(parent) {
  // Taps pass through the bubble to the widgets beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The parent's width is read once, here, so a later resize of the parent does not reach the
  // bubble.
  const int screenWidth = parent ? parent->width() : qRound(units::w(390));
  const int boxHeight = qRound(60 + 2 * 20_h);
  // The extra 8 is for the tail below the box. At a scale of 1 with a parent 390 wide, the bubble
  // is 370 wide and 108 high.
  setGeometry(qRound(10_w), qRound(top), screenWidth - qRound(20_w), boxHeight + 8);
  auto* label = kitLabel(text.value_or(QString()), AppTypography::body(), Qt::white, this);
  label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // Uses width(), so it must follow the setGeometry call above. The fixed height of 60 does not
  // grow with the text.
  label->setGeometry(qRound(24_w), qRound(20_h), width() - qRound(48_w), 60);
}

void BciInfoBubble::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(0, 0, width(), height() - 8), 24_r, 24_r);
  painter.fillPath(box, Qt::black);
  // The tail is 16 high and starts 16 above the bottom, so its upper 8 overlap the box and the
  // lower 8 stick out, leaving no seam between them.
  Assets::svg::bubbleCurveTailBottom.paint(painter, QRectF(width() - 42_w - 32, height() - 16, 32, 16),
                                           QColor(Qt::black));
}
