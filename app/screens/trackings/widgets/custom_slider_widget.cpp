#include "app/screens/trackings/widgets/custom_slider_widget.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

#include "app/component_library/bci_pop_up.h"
#include "app/component_library/fitted_text.h"
#include "app/component_library/painters.h"
#include "app/component_library/widget_picture.h"
#include "app/generated/l10n.h"
#include "app/screens/trackings/widgets/tracking_rules.h"
#include "app/theme/design_units.h"

using namespace design_literals;

// What the face shows, compared at every new set of fields: a face repaints only when
// it would look different, and only its track when only the thumb or the band moved.
// The thumb counts in eighths of a pixel: a smaller move waits for the next change.
struct CustomSliderLook {
  struct Texts {
    bool isSmall = false;
    bool isActive = false;
    bool showSign = false;
    QString titleLine;
    QString valueText;
    QString captionText;
    QRgb color = 0;
    bool operator==(const Texts&) const = default;
  } texts;
  struct Track {
    long long thumb = 0, bandStart = 0, bandEnd = 0;
    bool operator==(const Track&) const = default;
  } track;
  bool operator==(const CustomSliderLook&) const = default;
};

namespace {

QSizeF trackSize(bool isSmall) { return isSmall ? QSizeF(60, 20) : QSizeF(240, 20); }

SliderPainterOptions trackOptions(const CustomSliderFields& f, const QColor& color) {
  return {.value = f.value,
          .rangeStart = f.lowerValue,
          .rangeEnd = f.upperValue,
          .maxValue = f.model.endValue,
          .color = color,
          .isLarge = !f.isSmall,
          .rangeColor = QColor(Qt::white)};
}

}  // namespace

// The face paints its texts once into a picture kept until they, the size or the pixel
// ratio change; a repaint from behind (the card's colour) copies the picture, so the
// texts are laid out once per change. The track, a few shapes, is painted over it each
// time.
class CustomSliderWidget::Face final : public QWidget {
 public:
  explicit Face(CustomSliderWidget* owner) : QWidget(owner), owner_(owner) {}

  QSize sizeHint() const override { return owner_->fields_.isSmall ? QSize(int(96_w), 130) : QSize(260, 210); }

  void setLook(const CustomSliderLook& look) {
    if (look == look_) return;
    const bool textsChanged = look.texts != look_.texts;
    look_ = look;
    if (textsChanged || picture_.isNull()) {
      picture_ = QPixmap();
      update();
      return;
    }
    // The thumb's dot reaches 10 beyond the track's ends; a pixel more for its edge.
    const QSizeF track = trackSize(look_.texts.isSmall);
    update(QRectF(trackOrigin_, track).adjusted(-11, -1, 11, 1).toAlignedRect());
  }
  // Paints of the face's picture so far (for tests).
  int pictures() const { return pictures_; }

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) {
      picture_ = QPixmap();
      update();
    }
  }
  void paintEvent(QPaintEvent*) override {
    if (refreshWidgetPicture(picture_, *this, [this](QPainter& p) { paintTexts(p); })) ++pictures_;
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
    const CustomSliderFields& f = owner_->fields_;
    if (!f.isActive) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(trackOrigin_);
    paintSlider(p, trackOptions(f, owner_->_currentColor), trackSize(f.isSmall));
  }

 private:
  // Everything but the track; notes where the track goes.
  void paintTexts(QPainter& p) {
    const CustomSliderFields& f = owner_->fields_;
    p.setRenderHint(QPainter::Antialiasing);
    const double width = this->width();
    double y = 0;
    QFont font = this->font();
    if (!f.isSmall) {
      font.setPixelSize(20);
      p.setFont(font);
      p.setPen(f.isActive ? QColor(Qt::white) : QColor(255, 255, 255, 179));
      const double lineHeight = QFontMetricsF(font).height();
      p.drawText(QRectF(0, y, width, lineHeight), Qt::AlignCenter, look_.texts.titleLine);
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
    const QString& text = look_.texts.valueText;
    const bool showSign = look_.texts.showSign;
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
    const FittedText fitted = fitToLine(caption, look_.texts.captionText, width);
    p.setFont(fitted.font);
    p.drawText(QRectF(0, y, width, lineHeight), Qt::AlignCenter, fitted.text);
    y += lineHeight + 6;
    trackOrigin_ = QPointF((width - trackSize(f.isSmall).width()) / 2, y);
  }

  CustomSliderWidget* owner_;
  CustomSliderLook look_;
  QPixmap picture_;
  QPointF trackOrigin_;
  int pictures_ = 0;
};

CustomSliderWidget::CustomSliderWidget(CustomSliderFields fields, QWidget* parent)
    : PressableShell(parent), fields_(std::move(fields)), _statusText(popUpTexts(this).tracking_slider_nice()) {
  face_ = new Face(this);
  setFace(face_);
  setFields(fields_);
}

void CustomSliderWidget::setFields(CustomSliderFields fields) {
  const bool resized = fields.isSmall != fields_.isSmall || !lookSet_;
  fields_ = std::move(fields);
  _getColor();
  setOnPressed(fields_.onTap);
  // The size hint follows the variant only.
  if (resized) {
    face_->updateGeometry();
    updateGeometry();
  }
  CustomSliderLook look{.texts = {.isSmall = fields_.isSmall,
                                  .isActive = fields_.isActive,
                                  .showSign = fields_.isPercent && fields_.isActive,
                                  .titleLine = fields_.isSmall ? QString() : titleLine(),
                                  .valueText = valueText(),
                                  .captionText = captionText(),
                                  .color = _currentColor.rgba()},
                        .track = {}};
  if (fields_.isActive) {
    const SliderGeometry g = sliderGeometry(trackOptions(fields_, _currentColor), trackSize(fields_.isSmall));
    const auto eighths = [](double x) { return std::llround(x * 8); };
    look.track = {eighths(g.thumbCentre.x()), eighths(g.highlightStart), eighths(g.highlightEnd)};
  }
  lookSet_ = true;
  face_->setLook(look);
}

int CustomSliderWidget::facePictures() const { return face_->pictures(); }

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
  if (fields_.isActive) return fields_.title;
  // The preparing text with one ellipsis, whether or not the language's text ends in one.
  QString preparing = popUpTexts(this).global_preparing();
  while (preparing.endsWith(QLatin1Char('.')) || preparing.endsWith(QChar(0x2026))) preparing.chop(1);
  return preparing + QStringLiteral("...");
}
