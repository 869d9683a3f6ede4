#include "app/screens/connect_device/device_restricted_screen.h"

#include <QVBoxLayout>

#include <algorithm>

#include "app/component_library/kit_label.h"
#include "app/constants/images.h"
#include "app/generated/l10n.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/router.h"

DeviceRestrictedScreen::DeviceRestrictedScreen(QWidget* parent) : QWidget(parent) {
  const S& texts = connectTexts(this);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(qRound(units::w(16)), qRound(units::h(28)), qRound(units::w(16)), 0);
  const double width = std::min(DesignUnits::screenSize().width(), 420.0);
  column->addWidget(Assets::image::deviceRestricted.image(width - units::w(32), {}, ImageFit::contain, content), 0,
                    Qt::AlignHCenter);
  column->addWidget(centredLabel(texts.device_restricted(), AppTypography::heading2(), Qt::white, content));
  column->addWidget(centredLabel(texts.device_restricted_desc(), AppTypography::body(), QColor(255, 255, 255, 153),
                                 content));
  column->addStretch(1);
  footer_ = new FooterSlot(this);
  footer_->set({.onPressed = [] { appRouter.goBack(); }, .text = texts.global_ok(), .isLight = true});
  layOutConnectScreen(this, content, footer_);
}
