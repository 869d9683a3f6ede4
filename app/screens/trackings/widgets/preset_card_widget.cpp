/*
 * Lays out and paints a preset card whose arrows ask the settings cubit for a neighbouring index,
 * and a wrapping grid of colour dots that reports a choice through a callback. Neither widget
 * applies the choice to itself: the card keeps the index it was built with, and the picker's mark
 * moves when setSelected() is called. In the card, elide() derives both label texts from the
 * stored full strings, at construction and again at each resize. In the picker, dot() alone holds
 * the geometry, and the height, the hit test and the painting all go through it.
 */
#include "app/screens/trackings/widgets/preset_card_widget.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/gui/asset_gen_image.h"
#include "app/gui/widget_scope.h"

namespace {

constexpr double kCorner = 32;
constexpr int kDot = 32;
constexpr int kGap = 16;

}  // namespace

// The labels and previous_ must exist before elide() runs at the end, because it reads their fonts
// and the arrow's size hint. A null `content` leaves the card with its header alone.
PresetCardWidget::PresetCardWidget(const QString& title, const QString& description, bool isFirst, bool isLast,
                                   int index, QWidget* content, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent),
      title_(title),
      description_(description),
      isFirst_(isFirst),
      isLast_(isLast),
      index_(index),
      onEdit_(std::move(onEdit)) {
  setObjectName(QStringLiteral("presetCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  titleLabel_ = new QLabel(header);
  titleLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 20px; background: transparent;"));
  descriptionLabel_ = new QLabel(header);
  descriptionLabel_->setWordWrap(true);
  descriptionLabel_->setStyleSheet(
      QStringLiteral("color: rgba(255,255,255,153); font-size: 13px; background: transparent;"));
  texts->addWidget(titleLabel_);
  texts->addWidget(descriptionLabel_);
  row->addLayout(texts, 1);
  // At either end of the list the arrow gets an empty action and a fainter fill, so `off` decides
  // both how it looks and whether it does anything.
  auto arrow = [this](ArrowDirection direction, bool off, int step) {
    std::function<void()> action;
    if (!off) action = [this, step] { this->step(step); };
    return new BciArrowButton(direction, action, off ? QColor(255, 255, 255, 8) : QColor(255, 255, 255, 26));
  };
  previous_ = arrow(ArrowDirection::left, isFirst_, -1);
  next_ = arrow(ArrowDirection::right, isLast_, +1);
  row->addWidget(previous_, 0, Qt::AlignTop);
  row->addWidget(next_, 0, Qt::AlignTop);
  column->addWidget(new BciScaleTap(
      header, [this] { tapHeader(); }, 0.97, this));
  if (content) column->addWidget(content);
  elide();
}

QString PresetCardWidget::titleText() const { return titleLabel_->text(); }

QString PresetCardWidget::descriptionText() const { return descriptionLabel_->text(); }

// Calling an empty std::function would throw, so a card without an edit action ignores the tap.
void PresetCardWidget::tapHeader() {
  if (onEdit_) onEdit_();
}

// The ends are checked again here because step() is public and can be called without going through
// an arrow. The request is relative to the fixed index_: on card 2, +1 asks for preset 3, and asks
// for 3 again if repeated. Without a cubit in reach nothing happens.
void PresetCardWidget::step(int direction) {
  if ((direction < 0 && isFirst_) || (direction > 0 && isLast_)) return;
  if (auto settings = maybeReadProvided<TrackingSettingsCubit>(this))
    settings->changePresetSettings(index_ + direction);
}

// The 32 is the left and right margin, and the last 16 is the row's two gaps of 8. With arrows 40
// wide, a 360 card leaves 360 - 32 - 80 - 16 = 232 for the text. The floor of 120 keeps a card
// that has no real width yet from eliding everything away.
void PresetCardWidget::elide() {
  // The header's text column: the card less its padding and the two arrows.
  const int width = std::max(this->width() - 32 - 2 * previous_->sizeHint().width() - 16, 120);
  titleLabel_->setText(QFontMetrics(titleLabel_->font()).elidedText(title_, Qt::ElideRight, width));
  // At most three lines of the description.
  const QFontMetrics fm(descriptionLabel_->font());
  const int descWidth = width;
  QString shown = description_;
  const int limit = 3 * fm.lineSpacing();
  if (fm.boundingRect(QRect(0, 0, descWidth, 10000), Qt::TextWordWrap, shown).height() > limit) {
    // The ellipsis is measured together with the text, since it can itself push the last word onto
    // a fourth line. The loop ends at the latest when the text is empty.
    while (!shown.isEmpty() &&
           fm.boundingRect(QRect(0, 0, descWidth, 10000), Qt::TextWordWrap, shown + QStringLiteral("…")).height() >
               limit)
      shown.chop(1);
    shown += QStringLiteral("…");
  }
  descriptionLabel_->setText(shown);
}

void PresetCardWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

// The clip is set first, so the fill, the picture and the dimming layer all end at the same
// rounded corners.
void PresetCardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kCorner, kCorner);
  p.setClipPath(card);
  p.fillRect(rect(), QColor(0x1D, 0x1D, 0x1F));
  // If the picture cannot be loaded, the dark fill beneath it remains as the background.
  const QPixmap background = AssetGenImage("assets/image/preset_bg.png").provider();
  if (!background.isNull()) {
    // Covering the whole card, aligned at its top.
    QRectF target = fittedRect(background.deviceIndependentSize(), QRectF(rect()), ImageFit::cover);
    target.moveTop(0);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, background, QRectF(background.rect()));
  }
  // Black at alpha 26 of 255 darkens whatever lies below by about a tenth.
  p.fillRect(rect(), QColor(0, 0, 0, 26));
}

// How many rows the dots need depends on the width, so the size policy announces a height that
// follows it.
ColorPickerWidget::ColorPickerWidget(std::uint32_t selected, std::function<void(std::uint32_t)> onChanged,
                                     QWidget* parent)
    : QWidget(parent), selected_(selected), onChanged_(std::move(onChanged)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Moves the mark without calling onChanged_, so an owner can call it from that callback without
// starting a loop.
void ColorPickerWidget::setSelected(std::uint32_t selected) {
  selected_ = selected;
  update();
}

int ColorPickerWidget::markedIndex() const {
  const auto it = std::find(kColors.begin(), kColors.end(), selected_);
  return it == kColors.end() ? -1 : int(it - kColors.begin());
}

// Reports the colour and leaves selected_ alone; an index outside the list is ignored.
void ColorPickerWidget::pick(int index) {
  if (index >= 0 && index < int(kColors.size()) && onChanged_) onChanged_(kColors[index]);
}

// The last dot of a row needs no gap after it, hence the extra kGap before dividing. At width 340,
// 356 / 48 gives 7 per row, so dot 8 lands at column 1, row 1, which is (48, 48). At least one per
// row is kept, which also avoids dividing by zero when narrow.
QRectF ColorPickerWidget::dot(int index, int width) const {
  const int perRow = std::max(1, (width + kGap) / (kDot + kGap));
  return {double((index % perRow) * (kDot + kGap)), double((index / perRow) * (kDot + kGap)), kDot, kDot};
}

// The last dot's lower edge is the height: at width 340 dot 11 is in the second row, so 48 + 32 =
// 80.
int ColorPickerWidget::heightForWidth(int width) const { return int(dot(int(kColors.size()) - 1, width).bottom()); }

QSize ColorPickerWidget::sizeHint() const { return {340, heightForWidth(340)}; }

// Tests the dot's square box, so its corners count as hits while the gaps between dots give -1.
int ColorPickerWidget::dotAt(QPointF position) const {
  for (int i = 0; i < int(kColors.size()); ++i)
    if (dot(i, width()).contains(position)) return i;
  return -1;
}

void ColorPickerWidget::mousePressEvent(QMouseEvent* event) {
  pressed_ = dotAt(event->position());
  update();
}

// A choice needs press and release on the same dot; sliding off cancels it. The press is cleared
// before pick(), so the callback runs with no dot held down. Press and release both in a gap are
// equal at -1, which the first test rules out.
void ColorPickerWidget::mouseReleaseEvent(QMouseEvent* event) {
  const int released = dotAt(event->position());
  const int pressed = std::exchange(pressed_, -1);
  update();
  if (released >= 0 && released == pressed) pick(released);
}

void ColorPickerWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int marked = markedIndex();
  for (int i = 0; i < int(kColors.size()); ++i) {
    QRectF box = dot(i, width());
    // The held dot is drawn at 0.8 of its size, 25.6 across, around the same centre. The hit area
    // stays full size because dotAt() does not use this box.
    if (i == pressed_) {
      const QPointF c = box.center();
      box = QRectF(c.x() - kDot * 0.4, c.y() - kDot * 0.4, kDot * 0.8, kDot * 0.8);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kColors[i]));
    p.drawEllipse(box);
    if (i != marked) continue;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgba(0xFF303030), 3));
    // Half the pen's width of 3 is taken off each side, so the ring stays inside the dot.
    p.drawEllipse(box.adjusted(1.5, 1.5, -1.5, -1.5));
    p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = box.center();
    p.drawPolyline(QPolygonF{c + QPointF(-6, 0), c + QPointF(-2, 4), c + QPointF(6, -5)});
  }
}
