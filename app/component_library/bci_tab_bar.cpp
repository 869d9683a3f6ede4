/*
 * Paints a tab as an SVG icon tinted in the tab's colour with the label beneath it. The icon is
 * drawn and tinted in an off-screen image first, so that the tint cannot touch the widget's
 * background. Selection, label and path are set at construction only.
 */
#include "app/component_library/bci_tab_bar.h"

#include <QPainter>
#include <QSvgRenderer>

#include "app/constants/asset_bundle.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

BciTabBar::BciTabBar(bool isSelected, const QString& label, const QString& iconPath, QWidget* parent)
    : QWidget(parent), isSelected_(isSelected), label_(label), iconPath_(iconPath) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

QColor BciTabBar::color() const { return isSelected_ ? QColor(Qt::white) : QColor(0xFF6D6D6D); }

// The width of 78 is just a hint, as the Expanding policy lets a layout stretch the tab; the
// height is fixed by the constructor.
QSize BciTabBar::sizeHint() const { return {78, qRound(units::h(63) + 13)}; }

void BciTabBar::paintEvent(QPaintEvent*) {
  using namespace design_literals;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double iconSide = 28_h;
  const QRectF iconBox((width() - iconSide) / 2, 6_h, iconSide, iconSide);
  // The icon in the tab's colour wherever the drawing is opaque.
  QImage icon(iconBox.size().toSize(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the tint below relies on alpha 0 wherever the icon
  // draws nothing.
  icon.fill(Qt::transparent);
  {
    QPainter iconPainter(&icon);
    QSvgRenderer(AssetBundle::resolve(iconPath_)).render(&iconPainter);
    // SourceIn keeps the alpha already there, so a half-covered edge pixel takes the tab's colour
    // at half strength and the edges stay smooth.
    iconPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    iconPainter.fillRect(icon.rect(), color());
  }
  painter.drawImage(iconBox.topLeft(), icon);
  QFont font = AppTypography::captionBig().withWeight(400).font(painter.font());
  painter.setFont(font);
  painter.setPen(color());
  const QRectF textBox(0, iconBox.bottom() + 2_h, width(), height() - iconBox.bottom() - 2_h - 2_h);
  painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(label_, Qt::ElideRight, width()));
}
