/*
 * Computes the display values of a threshold change and paints the controls that show them.
 * SliderThumb takes elapsed times from its caller and turns them into a countdown or a ring share
 * through the free functions at the top, so no clock runs here. ButtonAddChartMark keeps the text,
 * the action and the enabled state, while its inner Face reads them back at each paint and
 * BciScaleTap reports the presses. Setters store the new value and request a repaint; the drawing
 * itself happens in the paint events.
 */
#include "app/screens/training/widgets/threshold_controls.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/frosted_backdrop.h"
#include "app/gui/images.h"
#include "app/theme/app_typography.h"

using namespace std::chrono_literals;

// The division drops the fraction before 1 is added: 1 ms elapsed leaves 2999 ms, giving 2 + 1 =
// 3, and 2500 ms leaves 500 ms, giving 0 + 1 = 1. Exactly 0 ms would give 4, but SliderThumb draws
// its picture instead of a number in that case.
int sliderThumbCountdown(std::chrono::milliseconds changeElapsed) {
  const auto left = std::max(kThresholdConfirmTime - changeElapsed, 0ms);
  return static_cast<int>(left / 1s) + 1;
}

// Clamping keeps the share drawn from this between an empty and a full ring, even for a negative
// or overlong elapsed time.
int lockRingSteps(std::chrono::milliseconds lockElapsed) {
  return static_cast<int>(std::clamp(lockElapsed, 0ms, kThresholdLockTime).count());
}

QString thresholdValueText(double value) { return QString::number(value, 'f', 1); }

namespace {

constexpr QSizeF kMarkShape{320, 155};
// The glow: the shape shrunk by the spread, moved down by the offset, blurred.
constexpr double kGlowSpread = 40;
// The shrunk shape spans y = 40 to 115 and moves down to 67 to 142, still inside the 155 high
// mark. What shows below the mark is therefore the blur spreading past its edge.
constexpr double kGlowOffset = 27;
constexpr double kGlowBlur = 40;
// Extra height below the mark that gives the blur room: 155 + 56 = 211. A smaller value would cut
// the fading edge off in a visible line.
constexpr int kGlowReach = 56;

// Traces the outline clockwise from the top left, with square top corners. The full mark gets a
// radius of min(200, 155, 160) = 155, and the shrunk glow of 240 × 75 gets min(200, 75, 120) = 75.
QPainterPath markShape(QRectF box) {
  // Bottom corners of radius 200 on a box 155 high shrink to fit, as rounded corners do.
  const double radius = std::min({200.0, box.height(), box.width() / 2});
  QPainterPath path;
  path.moveTo(box.topLeft());
  path.lineTo(box.topRight());
  path.lineTo(box.right(), box.bottom() - radius);
  // Qt measures angles from three o'clock and counts negative sweeps clockwise. This arc runs from
  // the right side to the bottom, and the next one from the bottom (270) to the left side. Each
  // starts where the line before it ended, so no stray segment appears.
  path.arcTo(QRectF(box.right() - 2 * radius, box.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
  path.lineTo(box.left() + radius, box.bottom());
  path.arcTo(QRectF(box.left(), box.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
  path.closeSubpath();
  return path;
}

}  // namespace

// Paints the button for its owner and keeps the blurred glow as an image, so that a repaint for
// new text does not blur again.
class ButtonAddChartMark::Face : public QWidget {
 public:
  explicit Face(ButtonAddChartMark* owner) : QWidget(owner), owner_(owner) {
    setFixedSize(static_cast<int>(kMarkShape.width()), static_cast<int>(kMarkShape.height()) + kGlowReach);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity is the one input of the glow that changes, so enabling or disabling the mark is
    // what triggers a new blur. The exact comparison works because both sides come from the same
    // two constants.
    if (glow_.isNull() || glowOpacity_ != owner_->glowOpacity()) makeGlow();
    // The glow goes first, so the black shape covers its upper part and leaves the light below it
    // visible.
    painter.drawImage(0, 0, glow_);
    const QRectF shape(QPointF(0, 0), kMarkShape);
    painter.fillPath(markShape(shape), Qt::black);
    QColor text = Qt::white;
    if (!owner_->isEnabledMark()) text.setAlphaF(0.5);
    painter.setPen(text);
    painter.setFont(AppTypography::heading3().font(font()));
    painter.drawText(shape, Qt::AlignCenter, owner_->text());
  }

 private:
  void makeGlow() {
    glowOpacity_ = owner_->glowOpacity();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // This painter lives in its own block so that it has finished with the image before the blur
      // reads it.
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      QColor glow = Qt::white;
      glow.setAlphaF(glowOpacity_);
      const QRectF shrunk = QRectF(QPointF(0, 0), kMarkShape)
                                .adjusted(kGlowSpread, kGlowSpread, -kGlowSpread, -kGlowSpread)
                                .translated(0, kGlowOffset);
      p.fillPath(markShape(shrunk), glow);
    }
    // A blur radius converts to sigma as radius × 0.57735 + 0.5.
    glow_ = gaussianBlur(image, kGlowBlur * 0.57735 + 0.5);
  }

  // Not owned; the face is created by this button and reads its state through the pointer.
  ButtonAddChartMark* owner_;
  QImage glow_;
  // Matches neither 0.9 nor 0.5, so it cannot pass for an opacity already rendered.
  double glowOpacity_ = -1;
};

ButtonAddChartMark::ButtonAddChartMark(QString text, std::function<void()> onTap, bool isEnabled, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), onTap_(std::move(onTap)), isEnabled_(isEnabled) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  face_ = new Face(this);
  // The tap wrapper needs the face to exist and starts with an empty action; rebind installs the
  // real one at the end of the constructor.
  tap_ = new BciScaleTap(face_, {}, 0.97, this);
  column->addWidget(tap_, 0, Qt::AlignHCenter);
  rebind();
}

void ButtonAddChartMark::setText(const QString& text) {
  text_ = text;
  face_->update();
}

void ButtonAddChartMark::setEnabledMark(bool isEnabled) {
  isEnabled_ = isEnabled;
  rebind();
  face_->update();
}

void ButtonAddChartMark::rebind() {
  // The shape shrinks while pressed either way; only an enabled button acts.
  tap_->setOnPressed([this] {
    // Both members are read at the moment of the press, not when the handler is installed. The
    // test of onTap_ matters because calling an empty std::function throws.
    if (isEnabled_ && onTap_) onTap_();
  });
}

SliderThumb::SliderThumb(QWidget* parent) : QWidget(parent) {
  setFixedSize(32, 34);
  // Mouse events pass through to the widget underneath, so the thumb does not block a drag.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SliderThumb::setState(std::chrono::milliseconds lockElapsed, std::chrono::milliseconds changeElapsed,
                           bool isUnlocked) {
  // The caller may pass the same times repeatedly; returning here avoids needless repaints.
  if (lockElapsed == lockElapsed_ && changeElapsed == changeElapsed_ && isUnlocked == isUnlocked_) return;
  lockElapsed_ = lockElapsed;
  changeElapsed_ = changeElapsed;
  isUnlocked_ = isUnlocked;
  update();
}

void SliderThumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(0, 0, 32, 32);
  const QRectF icon(8, 8, 16, 16);
  if (isUnlocked_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
    // Zero elapsed time stands for no pending change, so a caller has to pass more than 0 ms for
    // the countdown to appear.
    if (changeElapsed_ <= 0ms) {
      Assets::svg::sliderAvailable.paint(painter, icon, Qt::black);
    } else {
      painter.setPen(Qt::black);
      painter.setFont(AppTypography::captionBig().withColor(Qt::black).withWeight(700).font(font()));
      painter.drawText(circle, Qt::AlignCenter, QString::number(sliderThumbCountdown(changeElapsed_)));
    }
    return;
  }
  // The ring: white, with the elapsed share black from the top counter-clockwise.
  const QRectF ring = circle.adjusted(1, 1, -1, -1);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 2));
  painter.drawEllipse(ring);
  const int steps = lockRingSteps(lockElapsed_);
  if (steps > 0) {
    // A flat cap ends the arc exactly at its share, while a square or round one would reach beyond
    // it.
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    const double share = static_cast<double>(steps) / static_cast<double>(kThresholdLockTime.count());
    // drawArc takes sixteenths of a degree, with 90 × 16 at the top and positive spans running
    // counter-clockwise. After 30 000 of 120 000 ms the share is 0.25 and the span 1440, a quarter
    // turn.
    painter.drawArc(ring, 90 * 16, static_cast<int>(std::lround(share * 360 * 16)));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF191919));
  painter.drawEllipse(circle.center(), 13, 13);
  Assets::svg::lockFill.paint(painter, icon, Qt::white);
}

SliderThresholdIndicator::SliderThresholdIndicator(double value, QWidget* parent) : QWidget(parent), value_(value) {
  setFixedSize(50, 52);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SliderThresholdIndicator::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  update();
}

void SliderThresholdIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frosted(0, 24, 50, 22);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x80, 0x80, 0x80, 0x0D));
  painter.drawRoundedRect(frosted, 16, 16);
  // The value box runs from y = 23 to 47 and the frosted one from 24 to 46, so it stands out by
  // one pixel above and below. It has to be painted second to lie on top.
  const QRectF box = valueBox();
  painter.fillRect(box, QColor(0xCC4C4C4C));
  painter.setPen(Qt::white);
  painter.setFont(AppTypography::captionBig().withColor(Qt::white).font(font()));
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
}

RecommendedThresholdIndicator::RecommendedThresholdIndicator(QWidget* parent) : QWidget(parent) {
  setFixedSize(2, 40);
  // Like the thumb, the tick lets mouse events through to what lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RecommendedThresholdIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRectF(0, 24, 2, 16), Qt::white);
}
