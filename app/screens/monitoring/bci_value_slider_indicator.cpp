/*
 * Draws one legend entry in layers: number and "%" on top, title below, slider at the bottom, then
 * the optional border. setContent compares new content with the old and asks for a repaint of only
 * the bands that changed; paintEvent checks the requested region and skips the text outside it.
 * Font sizes, the fitted title, number outlines and their widths are cached between paints, each
 * with its own condition for being worked out again. A change to what is drawn must therefore keep
 * the bands and these caches in step.
 */
#include "app/screens/monitoring/bci_value_slider_indicator.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "app/component_library/charts/chart_markers.h"
#include "app/component_library/fitted_text.h"
#include "app/component_library/painters.h"
#include "app/screens/monitoring/monitoring_chart_model.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

BciValueSliderIndicator::BciValueSliderIndicator(const QString& title, const QColor& color, std::optional<double> value,
                                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), title_(title), color_(color), value_(value), onTap_(std::move(onTap)) {
  setFixedHeight(84);
  setCursor(Qt::PointingHandCursor);
}

QString BciValueSliderIndicator::valueText() const {
  return value_ ? monitoring_chart::percentText(*value_) : QString();
}

void BciValueSliderIndicator::setContent(const QString& title, const QColor& color, std::optional<double> value) {
  if (title == title_ && color == color_ && value == value_) return;
  // A new value alone moves the slider and, when its whole number changed, the number.
  const bool onlyValue = title == title_ && color == color_ && value.has_value() == value_.has_value();
  // Must be read before value_ is overwritten. From 41.2 to 41.4 the text stays "41" and just the
  // slider band is repainted; from 41.4 to 41.6 it becomes "42" and both bands are.
  const QString before = valueText();
  // The cached fit is checked against width and font but not against the title, so a new title has
  // to drop it here.
  if (title != title_) fitted_.reset();
  title_ = title;
  color_ = color;
  value_ = value;
  if (!onlyValue) return update();
  if (valueText() != before) update(numberBand());
  update(sliderBand());
}

const BciValueSliderIndicator::Metrics& BciValueSliderIndicator::metrics() const {
  // The sizes follow the window's width (design units) as well as the font.
  const int bigPixels = static_cast<int>(36_sp), smallPixels = static_cast<int>(16_sp);
  // The sizes asked for are part of the check because they can change while the widget's own font
  // stays the same.
  if (!metrics_ || metrics_->base != font() || metrics_->big.pixelSize() != bigPixels ||
      metrics_->small.pixelSize() != smallPixels) {
    Metrics m;
    m.base = font();
    m.big = font();
    m.big.setPixelSize(bigPixels);
    m.big.setWeight(QFont::DemiBold);
    m.small = font();
    m.small.setPixelSize(smallPixels);
    m.small.setWeight(QFont::Normal);
    const QFontMetricsF bigMetrics(m.big), smallMetrics(m.small);
    m.bigHeight = bigMetrics.height();
    m.bigAscent = bigMetrics.ascent();
    m.percentWidth = smallMetrics.horizontalAdvance(QStringLiteral("%"));
    metrics_ = std::move(m);
  }
  return *metrics_;
}

QRect BciValueSliderIndicator::numberBand() const {
  // Spans the full width because the line is centred: going from 9 to 10 also moves the "%". The
  // height is rounded up with one spare pixel for the smooth edges.
  return QRect(0, 0, width(), static_cast<int>(std::ceil(metrics().bigHeight)) + 1);
}

// The slider's track is 2 high, 10 above the bottom; its thumb 5 round about the track's
// middle; one more for the smooth edges.
QRect BciValueSliderIndicator::sliderBand() const { return QRect(0, height() - 16, width(), 14); }

void BciValueSliderIndicator::setRightBorder(bool shown) {
  if (shown == rightBorder_) return;
  rightBorder_ = shown;
  update();
}

void BciValueSliderIndicator::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box = QRectF(rect()).adjusted(8, 0, -8, 0);
  const QRegion& asked = event->region();
  const Metrics& m = metrics();

  // The value and "%" on one baseline, centred.
  if (asked.intersects(numberBand())) {
    const QString number = valueText();
    const double numberWidth = number.isEmpty() ? 0 : numberAdvance(m.big, number);
    // The 2 is the gap before the "%". In a widget 120 wide, a number of 40 and a "%" of 14 make
    // 56, so the line starts at 60 - 28 = 32 and the "%" at 74.
    const double totalWidth = numberWidth + 2 + m.percentWidth;
    const double baseline = m.bigAscent;
    const double left = box.center().x() - totalWidth / 2;
    if (!number.isEmpty()) {
      // The gradient runs in widget coordinates over the line's height. The outline itself is
      // moved to its place, not the painter, so the colours stay aligned with the line;
      // translated() returns a copy and leaves the cached outline at the origin.
      QLinearGradient gradient(0, 0, 0, m.bigHeight);
      gradient.setColorAt(0, color_);
      gradient.setColorAt(1, Qt::white);
      // In bands: the number's smooth edges are enough spans for Qt to fill them on
      // several threads, which costs more than the fill.
      const QPainterPath outline = numberOutline(m.big, number).translated(left, baseline);
      charts::paintInBands(painter, outline.boundingRect().adjusted(-1, -1, 1, 1),
                           [&] { painter.fillPath(outline, gradient); });
    }
    painter.setFont(m.small);
    painter.setPen(QColor::fromRgba(0xFF9DA2B0));
    painter.drawText(QPointF(left + numberWidth + 2, baseline), QStringLiteral("%"));
  }

  // The title, 4 below, on one line above the slider: a title wider than the box
  // ("Когнитивный показатель") is set smaller rather than wrapped onto the slider.
  const FittedText title = fittedTitle();
  const double titleTop = m.bigHeight + 4;
  const QRectF titleBox(box.left(), titleTop, box.width(), height() - titleTop - 12);
  // Tests the height of the title's line, not titleBox. The box reaches down to 72 of 84 while the
  // slider band begins at 68, so testing the box would redraw the title with each move of the
  // slider.
  if (asked.intersects(
          QRectF(titleBox.left(), titleTop, titleBox.width(), titleLineHeight(title.font) + 1).toAlignedRect())) {
    painter.setFont(title.font);
    painter.setPen(AppTypography::captionSmall().color.value_or(Qt::white));
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop, title.text);
  }

  // The slider at the bottom, 10 in from each side; none without a value.
  if (!value_) return paintBorder(painter);
  // At a height of 84 the track lies from 74 to 76; in a widget 120 wide it runs from 18 to 102.
  const QRectF slider(box.left() + 10, height() - 10, box.width() - 20, 2);
  // paintSlider is given a size but no position, so the origin moves to the track. It is restored
  // before the border, which uses widget coordinates.
  painter.save();
  painter.translate(slider.topLeft());
  paintSlider(painter,
              {.value = value_.value_or(0), .rangeStart = 0, .rangeEnd = 100, .maxValue = 100, .color = color_},
              slider.size());
  painter.restore();
  paintBorder(painter);
}

double BciValueSliderIndicator::numberAdvance(const QFont& font, const QString& number) {
  // Called for its side effect: on a change of font it clears both caches. Without it, the lookup
  // below could return a width measured in the previous font.
  numberOutline(font, number);  // keeps the font's outlines and advances together
  auto it = advances_.find(number);
  if (it == advances_.end()) it = advances_.insert(number, QFontMetricsF(font).horizontalAdvance(number));
  return *it;
}

double BciValueSliderIndicator::titleLineHeight(const QFont& font) const { return QFontMetricsF(font).height(); }

FittedText BciValueSliderIndicator::fittedTitle() const {
  QFont caption = AppTypography::captionSmall().font(font());
  caption.setWeight(QFont::DemiBold);
  if (!fitted_ || fittedWidth_ != width() || fittedFont_ != caption) {
    // The 16 is the margin of 8 on each side that paintEvent leaves, so the title is fitted to the
    // width it is drawn in.
    fitted_ = fitToLine(caption, title_, width() - 16);
    fittedWidth_ = width();
    fittedFont_ = caption;
  }
  return *fitted_;
}

QString BciValueSliderIndicator::shownTitle() const { return fittedTitle().text; }

// The reference points into the hash, so use or copy it before the next call, which may insert or
// clear entries.
const QPainterPath& BciValueSliderIndicator::numberOutline(const QFont& font, const QString& number) {
  if (font != outlineFont_) {
    outlines_.clear();
    advances_.clear();
    outlineFont_ = font;
  }
  auto it = outlines_.find(number);
  if (it == outlines_.end()) {
    QPainterPath outline;
    outline.addText(0, 0, font, number);
    it = outlines_.insert(number, outline);
  }
  return *it;
}

void BciValueSliderIndicator::paintBorder(QPainter& painter) const {
  if (!rightBorder_) return;
  // The line's centre is half a pixel in from the edge, so a pen 1 wide fills the last pixel
  // column instead of blurring over two.
  painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
  painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
}

void BciValueSliderIndicator::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed even when the pointer has left it, so
  // sliding off before letting go cancels the tap.
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}
