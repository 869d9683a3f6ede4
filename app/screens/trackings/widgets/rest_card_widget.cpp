#include "app/screens/trackings/widgets/rest_card_widget.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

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
constexpr double kPadding = 20;
constexpr double kGaugeSize = 68;

}  // namespace

CircularProgress::CircularProgress(double value, double size, FatigueType fatigueType, bool showValue,
                                   QWidget* parent)
    : QWidget(parent), value_(value), size_(size), fatigueType_(fatigueType), showValue_(showValue) {
  setFixedSize(sizeHint());
}

void CircularProgress::setFields(double value, FatigueType fatigueType, bool showValue) {
  value_ = value;
  fatigueType_ = fatigueType;
  showValue_ = showValue;
  update();
}

double CircularProgress::sweep() const { return std::clamp(value_ / 100, 0.0, 1.0); }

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
  const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  p.setPen(QPen(QColor(255, 255, 255, 77), stroke));
  p.drawEllipse(ring);
  const QColor band = fatigueBandColor(fatigueType_);
  if (sweep() > 0) {
    p.setPen(QPen(band, stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 90 * 16, -int(std::round(sweep() * 360 * 16)));
  }
  if (!showValue_) return;
  QFont number = font();
  number.setPixelSize(int(20_sp));
  QFont sign = font();
  sign.setPixelSize(int(12_sp));
  const QFontMetricsF nm(number), sm(sign);
  const QString text = valueText();
  const double total = nm.horizontalAdvance(text) + sm.horizontalAdvance("%");
  const double x = (width() - total) / 2;
  const double baseline = (height() + nm.ascent() - nm.descent()) / 2;
  p.setPen(band);
  p.setFont(number);
  p.drawText(QPointF(x, baseline), text);
  p.setFont(sign);
  p.drawText(QPointF(x + nm.horizontalAdvance(text), baseline), QStringLiteral("%"));
}

RestCardWidget::RestCardWidget(RestCardFields fields, QWidget* parent) : QWidget(parent), fields_(fields) {
  gauge_ = new CircularProgress(fields_.fatiguePercent, kGaugeSize, fields_.fatigueType, fields_.isTrackingActive,
                                this);
  setFields(fields_);
}

void RestCardWidget::setFields(const RestCardFields& fields) {
  fields_ = fields;
  gauge_->setFields(fields_.fatiguePercent, fields_.fatigueType, fields_.isTrackingActive);
  update();
}

QString RestCardWidget::badgeText() const {
  return fields_.isTrackingActive ? FatigueTypeExtension::title(fields_.fatigueType, popUpTexts(this)) : QString();
}

QString RestCardWidget::infoText() const {
  const S& texts = popUpTexts(this);
  if (!fields_.isTrackingActive) return texts.tracking_here_you_will_find_information_of_fatigue();
  return texts.tracking_fatigueAcc2(fields_.growthWord) + QStringLiteral(" ") +
         texts.tracking_restSpeed(fields_.restMinutes);
}

QString RestCardWidget::slotText() const { return QString::number(fields_.workMinutes) + QStringLiteral("м"); }

QString RestCardWidget::restText() const {
  const S& texts = popUpTexts(this);
  return fields_.isRestAvailable ? texts.tracking_goToRestMode() : texts.tracking_earlyForRestMode();
}

QColor RestCardWidget::restTextColor() const {
  return fields_.isRestAvailable ? QColor(Qt::white) : QColor::fromRgba(kEarlyGrey);
}

QSize RestCardWidget::sizeHint() const { return {350, 220}; }

void RestCardWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  gauge_->move(int(kPadding), 64);
}

void RestCardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double radius = 40_r;
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), radius, radius);
  p.fillPath(card, QColor::fromRgba(kCardGrey));
  const double inner = width() - 2 * kPadding;
  QFont title = font();
  title.setPixelSize(int(18_sp));
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(kPadding, 20, inner, 28), Qt::AlignLeft | Qt::AlignVCenter, popUpTexts(this).tracking_fatigue());
  // The badge of the band.
  if (fields_.isTrackingActive) {
    const QColor band = fatigueBandColor(fields_.fatigueType);
    QFont badgeFont = font();
    badgeFont.setPixelSize(int(12_sp));
    const QString badge = badgeText();
    const double badgeWidth = QFontMetricsF(badgeFont).horizontalAdvance(badge) + 24;
    const QRectF box(width() - kPadding - badgeWidth, 20, badgeWidth, 28);
    QColor fill = band, border = band;
    fill.setAlphaF(0.1);
    border.setAlphaF(0.3);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 24, 24);
    p.setFont(badgeFont);
    p.setPen(band);
    p.drawText(box, Qt::AlignCenter, badge);
    p.setBrush(Qt::NoBrush);
  }
  // Beside the gauge: the accumulation text, then the current slot.
  const double textX = kPadding + gauge_->width() + 16;
  const double textWidth = width() - textX - kPadding;
  QFont body = font();
  body.setPixelSize(int(13_sp));
  p.setFont(body);
  p.setPen(QColor(255, 255, 255, 153));
  p.drawText(QRectF(textX, 60, textWidth, 44), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, infoText());
  const QString slotLabel = popUpTexts(this).tracking_actualSlot();
  p.drawText(QRectF(textX, 110, textWidth, 24), Qt::AlignLeft | Qt::AlignVCenter, slotLabel);
  const double labelWidth = QFontMetricsF(body).horizontalAdvance(slotLabel);
  const QRectF pill(textX + labelWidth + 8, 110, QFontMetricsF(body).horizontalAdvance(slotText()) + 20, 24);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 26));
  p.drawRoundedRect(pill, 12, 12);
  p.setPen(Qt::white);
  p.drawText(pill, Qt::AlignCenter, slotText());
  // The divider and the rest line.
  p.setPen(QPen(QColor::fromRgba(kDivider), 1));
  p.drawLine(QPointF(kPadding, 152), QPointF(width() - kPadding, 152));
  QFont rest = font();
  rest.setPixelSize(int(15_sp));
  p.setFont(rest);
  p.setPen(restTextColor());
  p.drawText(QRectF(0, 160, width(), height() - 160), Qt::AlignCenter, restText() + QStringLiteral("  \u2192"));
}
