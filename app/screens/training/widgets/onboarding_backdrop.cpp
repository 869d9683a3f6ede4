/*
 * Draws the backdrop in layers from the bottom up: the clipped picture, the fading band, then the
 * shade over the whole widget. setShade stores a new opacity and asks for the repaint that shows
 * it.
 */
#include "app/screens/training/widgets/onboarding_backdrop.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

#include "app/gui/asset_gen_image.h"

namespace {

constexpr int kFadeHeight = 80;

}  // namespace

OnboardingBackdrop::OnboardingBackdrop(QPixmap picture, int pictureHeight, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), pictureHeight_(pictureHeight) {}

void OnboardingBackdrop::setShade(double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  // Compared after clamping, so 1.2 following 1 causes no repaint.
  if (opacity == shade_) return;
  shade_ = opacity;
  update();
}

void OnboardingBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, width(), pictureHeight_);
  if (!picture_.isNull()) {
    painter.save();
    // A covering picture overhangs the box when their proportions differ; the clip cuts that part
    // off.
    painter.setClipRect(box);
    painter.drawPixmap(fittedRect(picture_.size(), box, ImageFit::cover), picture_, QRectF(picture_.rect()));
    painter.restore();
  }
  const QRectF band(0, pictureHeight_ - kFadeHeight, width(), kFadeHeight);
  QLinearGradient fade(band.topLeft(), band.bottomLeft());
  fade.setColorAt(0, Qt::transparent);
  fade.setColorAt(1, Qt::black);
  painter.fillRect(band, fade);
  // An opacity of 0.5 gives an alpha of 128.
  if (shade_ > 0) painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * shade_)));
}
