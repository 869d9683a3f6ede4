/*
 * Builds a fixed message page, a scaled picture above two centred texts, with a single footer
 * button that goes one route back; nothing changes after construction.
 */
#include "app/screens/connect_device/device_restricted_screen.h"

#include <QVBoxLayout>

#include <algorithm>

#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

DeviceRestrictedScreen::DeviceRestrictedScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = connectTexts(this);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(qRound(units::w(16)), qRound(units::h(28)), qRound(units::w(16)), 0);
  // The picture takes the whole width (at most 420) and is as tall as its proportions
  // ask; a box of its own pixel height would shrink it to that height.
  const double width = std::min(DesignUnits::screenSize().width(), 420.0) - units::w(32);
  // The cast is unchecked and relies on image() returning an AssetImageView, whose pixmap is
  // needed below for the proportions.
  auto* picture =
      static_cast<AssetImageView*>(Assets::image::deviceRestricted.image(width, {}, ImageFit::contain, content));
  picture->setObjectName(QStringLiteral("restrictedPicture"));
  // Height follows from width times natural height over natural width: at a width of 388, a 600 by
  // 300 picture gets 194. An empty size, as from a pixmap that did not load, skips this and so
  // avoids a division by zero.
  if (const QSizeF natural = picture->pixmap().deviceIndependentSize(); !natural.isEmpty())
    picture->setFixedHeight(qRound(width * natural.height() / natural.width()));
  column->addWidget(picture, 0, Qt::AlignHCenter);
  column->addWidget(centredLabel(texts.device_restricted(), AppTypography::heading2(), Qt::white, content));
  column->addWidget(
      centredLabel(texts.device_restricted_desc(), AppTypography::body(), QColor(255, 255, 255, 153), content));
  column->addStretch(1);
  footer_ = new FooterSlot(this);
  footer_->set({.onPressed = [] { appRouter.goBack(); }, .text = texts.global_ok(), .isLight = true});
  layOutConnectScreen(this, content, footer_);
}
