#include "app/screens/training/widgets/training_card_parts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/component_library/kit_label.h"
#include "app/constants/asset_gen_image.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

namespace {

QColor whiteAt(double opacity) {
  QColor color(Qt::white);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

}  // namespace

QLabel* stateLineCaption(const QString& text, QWidget* parent) {
  auto* label = kitLabel(text, AppTypography::captionBigWhite(), Qt::white, parent);
  label->setWordWrap(false);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QWidget* stateLineIcon(const SvgGenImage& image, QWidget* parent) {
  auto* view = image.svg(Qt::white, 16_w, 16_w, parent);
  view->setFixedSize(qRound(16_w), qRound(16_w));
  return view;
}

void paintStateLineFrame(QWidget& line) {
  QPainter painter(&line);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(whiteAt(0.1), 1));
  painter.drawRoundedRect(QRectF(line.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24_r, 24_r);
}

DotSeparator::DotSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(qRound(18_w), qRound(16_w)); }

void DotSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(width() / 2.0, height() / 2.0), 1_w, 1_w);
}

void TrainingCardBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(whiteAt(0.1), 1));
  painter.setBrush(QColor(AppColors::kCardBackground));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 40_r, 40_r);
}

RoundedPicture::RoundedPicture(QPixmap pixmap, double side, double radius, QWidget* parent)
    : QWidget(parent), pixmap_(std::move(pixmap)), radius_(radius) {
  setFixedSize(qRound(side), qRound(side));
}

void RoundedPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.setClipPath(clip);
  if (!pixmap_.isNull())
    painter.drawPixmap(fittedRect(pixmap_.size(), QRectF(rect()), ImageFit::cover), pixmap_, QRectF(pixmap_.rect()));
  painter.setClipping(false);
  painter.setPen(QPen(whiteAt(0.1), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}
