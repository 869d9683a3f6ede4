#include "app/screens/trackings/widgets/custom_slider_widget.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/component_library/bci_pop_up.h"
#include "app/component_library/fitted_text.h"
#include "app/component_library/painters.h"
#include "app/generated/l10n.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/theme/design_units.h"

using namespace design_literals;

class CustomSliderWidget::Face final : public QWidget {
 public:
  explicit Face(CustomSliderWidget* owner) : QWidget(owner), owner_(owner) {}

  QSize sizeHint() const override { return owner_->fields_.isSmall ? QSize(int(96_w), 130) : QSize(260, 210); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const CustomSliderFields& f = owner_->fields_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double width = this->width();
    double y = 0;
    QFont font = this->font();
    if (!f.isSmall) {
      font.setPixelSize(20);
      p.setFont(font);
      p.setPen(f.isActive ? QColor(Qt::white) : QColor(255, 255, 255, 179));
      const double lineHeight = QFontMetricsF(font).height();
      p.drawText(QRectF(0, y, width, lineHeight), Qt::AlignCenter, owner_->titleLine());
      y += lineHeight;
    }
    y += 16;
    // The value row, aligned on the baseline.
    QFont digits = font;
    digits.setPixelSize(f.isSmall ? 36 : 82);
    digits.setWeight(QFont::Normal);
    QFont sign = font;
    sign.setPixelSize(f.isSmall ? 16 : 42);
    const QFontMetricsF dm(digits), sm(sign);
    const QString text = owner_->valueText();
    const bool showSign = f.isPercent && f.isActive;
    const double textWidth = dm.horizontalAdvance(text) + (showSign ? 2 + sm.horizontalAdvance("%") : 0);
    double x = (width - textWidth) / 2;
    const double baseline = y + dm.ascent();
    if (f.isSmall && f.isActive) {
      QPainterPath path;
      path.addText(QPointF(x, baseline), digits, text);
      QLinearGradient gradient(0, y, 0, y + dm.height());
      gradient.setColorAt(0, owner_->_currentColor);
      gradient.setColorAt(1, Qt::white);
      p.fillPath(path, gradient);
    } else {
      p.setFont(digits);
      p.setPen(owner_->_currentColor);
      p.drawText(QPointF(x, baseline), text);
    }
    x += dm.horizontalAdvance(text);
    if (showSign) {
      p.setFont(sign);
      p.setPen(f.isSmall ? QColor::fromRgba(kTrackingInactiveGrey) : owner_->_currentColor);
      p.drawText(QPointF(x + 2, baseline), QStringLiteral("%"));
    }
    y += dm.height() + (f.isSmall ? 12 : 16);
    // The caption.
    QFont caption = font;
    caption.setPixelSize(f.isSmall ? 10 : 12);
    p.setPen(f.isSmall ? (f.isActive ? QColor(Qt::white) : QColor(255, 255, 255, 179)) : owner_->_currentColor);
    // One line, whole: a caption wider than the display ("Когнитивный показатель") is set
    // smaller rather than cut.
    const double lineHeight = QFontMetricsF(caption).height();
    const FittedText fitted = fitToLine(caption, owner_->captionText(), width);
    p.setFont(fitted.font);
    p.drawText(QRectF(0, y, width, lineHeight), Qt::AlignCenter, fitted.text);
    y += lineHeight + 6;
    if (!f.isActive) return;
    const QSizeF track = f.isSmall ? QSizeF(60, 20) : QSizeF(240, 20);
    p.translate((width - track.width()) / 2, y);
    paintSlider(p,
                {.value = f.value,
                 .rangeStart = f.lowerValue,
                 .rangeEnd = f.upperValue,
                 .maxValue = f.model.endValue,
                 .color = owner_->_currentColor,
                 .isLarge = !f.isSmall,
                 .rangeColor = QColor(Qt::white)},
                track);
  }

 private:
  CustomSliderWidget* owner_;
};

CustomSliderWidget::CustomSliderWidget(CustomSliderFields fields, QWidget* parent)
    : PressableShell(parent), fields_(std::move(fields)), _statusText(popUpTexts(this).tracking_slider_nice()) {
  face_ = new Face(this);
  setFace(face_);
  setFields(fields_);
}

void CustomSliderWidget::setFields(CustomSliderFields fields) {
  fields_ = std::move(fields);
  _getColor();
  setOnPressed(fields_.onTap);
  face_->updateGeometry();
  updateGeometry();
  face_->update();
}

void CustomSliderWidget::_getColor() {
  if (!fields_.isActive) {
    _statusText.clear();
    _currentColor = QColor::fromRgba(kTrackingInactiveGrey);
    return;
  }
  const TrackingBand band = trackingBand(fields_.value, fields_.lowerValue, fields_.upperValue,
                                         fields_.model.selectedEndValue, fields_.model.endValue);
  _statusText = trackingStatusText(band, popUpTexts(this));
  _currentColor = trackingBandColor(band);
}

QString CustomSliderWidget::valueText() const {
  if (!fields_.isActive) return QStringLiteral("-");
  return trackingValueText(fields_.value, fields_.isInteger, fields_.isPercent);
}

QString CustomSliderWidget::captionText() const {
  if (!fields_.isSmall) return _statusText;
  return fields_.isActive ? fields_.title : popUpTexts(this).global_preparing();
}

QString CustomSliderWidget::shownCaption() const {
  QFont caption = face_->font();
  caption.setPixelSize(fields_.isSmall ? 10 : 12);
  return fitToLine(caption, captionText(), face_->width()).text;
}

QString CustomSliderWidget::titleLine() const {
  return fields_.isActive ? fields_.title : popUpTexts(this).global_preparing() + QStringLiteral("...");
}
