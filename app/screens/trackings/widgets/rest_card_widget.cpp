/*
 * Builds and updates the rest card: a title with a fatigue badge, a ring gauge beside the
 * explanation and the slot time, and a line about rest at the bottom. The constructor creates the
 * child widgets once and then calls setFields(), through which later states arrive too.
 * setFields() stores the fields first and then passes texts and colours to the children, each of
 * which skips values it already shows. The fatigue type gives the gauge and the badge one shared
 * band colour, while isTrackingActive decides whether figures or a placeholder text appear.
 * resizeEvent() raises the minimum height when wrapped text needs more room.
 */
#include "app/screens/trackings/widgets/rest_card_widget.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/component_library/bci_pop_up.h"
#include "app/generated/l10n.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

constexpr QRgb kCardGrey = 0xFF1D1D1F;
constexpr QRgb kDivider = 0xFF343545;
constexpr QRgb kEarlyGrey = 0xFF616060;
constexpr int kPadding = 20;
constexpr double kGaugeSize = 68;

// A pixel size must be above zero, so a very small scale still yields 1. The fraction is dropped:
// a scaled 13.8 becomes 13.
QFont fontOfSize(const QWidget* widget, double designSize) {
  QFont font = widget->font();
  font.setPixelSize(std::max(1, int(units::sp(designSize))));
  return font;
}

// The colour goes into the palette, where setFields() can later read it back and compare before
// changing it.
QLabel* textLabel(double designSize, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(fontOfSize(label, designSize));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// Only a new text reaches the label, so an unchanged one asks no new layout.
void setTextIfNew(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

}  // namespace

// A one-line text on a fully rounded fill with an optional border: the band badge and
// the slot pill. As wide as its text plus `padding` at each side.
class RestCardPill : public QWidget {
 public:
  // The font is set on the pill itself because both sizeHint() and the painter take it from there.
  RestCardPill(double designSize, int height, int padding, QWidget* parent)
      : QWidget(parent), height_(height), padding_(padding) {
    setFont(fontOfSize(this, designSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // A new text can change the pill's width and so needs a new layout, while a new colour needs a
  // repaint alone. updateGeometry() may come before text_ is assigned, since it marks the layout
  // as outdated and the size hint is read later.
  void set(const QString& text, const QColor& textColour, const QColor& fill, const QColor& border) {
    if (text == text_ && textColour == textColour_ && fill == fill_ && border == border_) return;
    if (text != text_) updateGeometry();
    text_ = text;
    textColour_ = textColour;
    fill_ = fill;
    border_ = border;
    update();
  }
  const QString& text() const { return text_; }
  // Rounded up so the last glyph is not cut: a text 41.3 wide with padding 12 gives 42 + 24 = 66.
  QSize sizeHint() const override {
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 2 * padding_, height_};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on the pixel grid and keeps it wholly
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A border with alpha 0 means no pen at all; the slot pill passes Qt::transparent for this.
    p.setPen(border_.alpha() > 0 ? QPen(border_, 1) : QPen(Qt::NoPen));
    p.setBrush(fill_);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(textColour_);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  int height_;
  int padding_;
  QString text_;
  QColor textColour_, fill_, border_;
};

namespace {

// The thin line between the card's body and its rest line.
class RestCardDivider : public QWidget {
 public:
  explicit RestCardDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(kDivider)); }
};

}  // namespace

// The side is fixed here from size_, and setFields() does not change it, so new values never cause
// a new layout.
CircularProgress::CircularProgress(double value, double size, FatigueType fatigueType, bool showValue, QWidget* parent)
    : QWidget(parent), value_(value), size_(size), fatigueType_(fatigueType), showValue_(showValue) {
  setFixedSize(sizeHint());
}

void CircularProgress::setFields(double value, FatigueType fatigueType, bool showValue) {
  if (value == value_ && fatigueType == fatigueType_ && showValue == showValue_) return;
  value_ = value;
  fatigueType_ = fatigueType;
  showValue_ = showValue;
  update();
}

// The share of the ring to fill: 37.5 gives 0.375, and values below 0 or above 100 give an empty
// or a full ring.
double CircularProgress::sweep() const { return std::clamp(value_ / 100, 0.0, 1.0); }

// Rounds to the nearest whole number, halves away from zero, so 62.5 reads 63. The text is empty
// when the value is hidden.
QString CircularProgress::valueText() const {
  return showValue_ ? QString::number(static_cast<qint64>(std::round(value_))) : QString();
}

QSize CircularProgress::sizeHint() const {
  const int side = int(std::ceil(units::sp(size_)));
  return {side, side};
}

void CircularProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = 5;
  // The pen straddles the line it follows, so half its width is taken off each side to keep the
  // ring within the widget.
  const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  p.setPen(QPen(QColor(255, 255, 255, 77), stroke));
  p.drawEllipse(ring);
  const QColor band = fatigueBandColor(fatigueType_);
  // The round caps would leave a visible spot even on an arc of no length, so nothing is drawn at
  // zero.
  if (sweep() > 0) {
    p.setPen(QPen(band, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // start at 90 degrees is the top and the minus sign runs clockwise: a sweep of 0.25 becomes
    // -1440, a quarter turn to the right.
    p.drawArc(ring, 90 * 16, -int(std::round(sweep() * 360 * 16)));
  }
  if (!showValue_) return;
  QFont number = font();
  number.setPixelSize(int(20_sp));
  QFont sign = font();
  sign.setPixelSize(int(12_sp));
  const QFontMetricsF nm(number), sm(sign);
  const QString text = valueText();
  // Number and sign are measured together, so the pair is centred rather than the digits alone.
  const double total = nm.horizontalAdvance(text) + sm.horizontalAdvance("%");
  const double x = (width() - total) / 2;
  // Centres the line's ascent and descent as one box: height 68, ascent 19 and descent 5 put the
  // baseline at 41, with the box running from 22 to 46. The smaller sign shares this baseline.
  const double baseline = (height() + nm.ascent() - nm.descent()) / 2;
  p.setPen(band);
  p.setFont(number);
  p.drawText(QPointF(x, baseline), text);
  p.setFont(sign);
  p.drawText(QPointF(x + nm.horizontalAdvance(text), baseline), QStringLiteral("%"));
}

// The children get their texts from the closing setFields() call. shown_ is still false then, so
// the call goes through although the fields equal the stored ones.
RestCardWidget::RestCardWidget(RestCardFields fields, QWidget* parent) : QWidget(parent), fields_(fields) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, qRound(12_h));
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  title_ = textLabel(18, Qt::white, this);
  header->addWidget(title_, 1);
  badge_ = new RestCardPill(12, 28, 12, this);
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  column->addSpacing(qRound(12_h));

  auto* body = new QHBoxLayout;
  body->setSpacing(16);
  gauge_ =
      new CircularProgress(fields_.fatiguePercent, kGaugeSize, fields_.fatigueType, fields_.isTrackingActive, this);
  body->addWidget(gauge_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  info_ = textLabel(13, QColor(255, 255, 255, 153), this);
  info_->setObjectName(QStringLiteral("fatigueInfo"));
  info_->setWordWrap(true);
  // Rich text lets setFields() set the rest minutes in white within the grey sentence. Any text
  // given to this label must therefore be HTML-escaped first, or characters such as < and & would
  // be read as markup.
  info_->setTextFormat(Qt::RichText);
  texts->addWidget(info_);
  auto* slot = new QHBoxLayout;
  slot->setSpacing(8);
  slotLabel_ = textLabel(13, QColor(255, 255, 255, 153), this);
  slot->addWidget(slotLabel_);
  slotPill_ = new RestCardPill(13, 24, 10, this);
  slot->addWidget(slotPill_);
  slot->addStretch(1);
  texts->addLayout(slot);
  texts->addStretch(1);
  body->addLayout(texts, 1);
  column->addLayout(body);
  column->addSpacing(qRound(16_h));
  column->addWidget(new RestCardDivider(this));
  rest_ = textLabel(15, Qt::white, this);
  rest_->setAlignment(Qt::AlignCenter);
  // One line of text plus 12 design units above and below, since the label has no layout margins
  // of its own.
  rest_->setMinimumHeight(qRound(QFontMetricsF(rest_->font()).height() + 2 * 12_h));
  column->addWidget(rest_);
  setFields(fields_);
}

void RestCardWidget::setFields(const RestCardFields& fields) {
  // The screen hands the card its fields at every new state; most of them change the card
  // nothing, and then nothing is laid out or painted again.
  if (shown_ && fields == fields_) return;
  shown_ = true;
  // Stored before anything else because badgeText(), slotText(), restText() and restTextColor()
  // read fields_, not the argument.
  fields_ = fields;
  gauge_->setFields(fields_.fatiguePercent, fields_.fatigueType, fields_.isTrackingActive);
  const S& texts = popUpTexts(this);
  setTextIfNew(title_, texts.tracking_fatigue());
  const QColor band = fatigueBandColor(fields_.fatigueType);
  // One band colour serves three times: full for the text, at 0.1 for the fill and at 0.3 for the
  // border.
  badge_->set(badgeText(), band, withAlpha(band, 0.1), withAlpha(band, 0.3));
  badge_->setVisible(fields_.isTrackingActive);
  // The accumulation text in the card's grey, the rest minutes after it in white; before a
  // minute of rest is due no break is offered.
  const QString word = growthWordInSentence(fields_.growthWord);
  if (!fields_.isTrackingActive)
    setTextIfNew(info_, texts.tracking_here_you_will_find_information_of_fatigue().toHtmlEscaped());
  else if (fields_.restMinutes < 1)
    setTextIfNew(info_, texts.tracking_fatigueAccNoRest(word).toHtmlEscaped());
  else
    setTextIfNew(info_, texts.tracking_fatigueAcc2(word).toHtmlEscaped() +
                            QStringLiteral(" <span style=\"color:#ffffff\">") +
                            texts.tracking_restSpeed(fields_.restMinutes).toHtmlEscaped() + QStringLiteral("</span>"));
  setTextIfNew(slotLabel_, texts.tracking_actualSlot());
  slotPill_->set(slotText(), Qt::white, QColor(255, 255, 255, 26), Qt::transparent);
  // Compared first, because setting a palette makes the label update even when the colour stays
  // the same.
  if (rest_->palette().color(QPalette::WindowText) != restTextColor()) {
    QPalette palette = rest_->palette();
    palette.setColor(QPalette::WindowText, restTextColor());
    rest_->setPalette(palette);
  }
  // The arrow belongs to the label alone; restText() returns the words without it.
  setTextIfNew(rest_, restText() + QStringLiteral("  \u2192"));
}

QString RestCardWidget::badgeText() const {
  return fields_.isTrackingActive ? FatigueTypeExtension::title(fields_.fatigueType, popUpTexts(this)) : QString();
}

// The same sentence as on the info label, but plain: no escaping and no colour markup. Its three
// cases repeat those in setFields(), so a change to one has to be made in both.
QString RestCardWidget::infoText() const {
  const S& texts = popUpTexts(this);
  if (!fields_.isTrackingActive) return texts.tracking_here_you_will_find_information_of_fatigue();
  const QString word = growthWordInSentence(fields_.growthWord);
  if (fields_.restMinutes < 1) return texts.tracking_fatigueAccNoRest(word);
  return texts.tracking_fatigueAcc2(word) + QStringLiteral(" ") + texts.tracking_restSpeed(fields_.restMinutes);
}

// The unit follows the number directly, without a space between them.
QString RestCardWidget::slotText() const {
  return QString::number(fields_.workMinutes) + S::ofOrCurrent(this).global_m();
}

QString RestCardWidget::restText() const {
  const S& texts = popUpTexts(this);
  return fields_.isRestAvailable ? texts.tracking_goToRestMode() : texts.tracking_earlyForRestMode();
}

QColor RestCardWidget::restTextColor() const {
  return fields_.isRestAvailable ? QColor(Qt::white) : QColor::fromRgba(kEarlyGrey);
}

void RestCardWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The wrapped text decides the height at the width given; the card only grows, so a
  // press (which shrinks it for a moment) cannot make it jump back and forth.
  if (layout() && layout()->hasHeightForWidth()) {
    // The total includes the layout's margins. Raising the minimum can bring another resize, which
    // ends there: at the same width the height needed is no longer above the minimum. If 180 was
    // needed once and 160 is enough later, 180 stays.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > minimumHeight()) setMinimumHeight(needed);
  }
}

// Paints the rounded background alone; the child widgets draw themselves over it, and the corners
// outside the path are left unpainted.
void RestCardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double radius = 40_r;
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), radius, radius);
  p.fillPath(card, QColor::fromRgba(kCardGrey));
}
