/*
 * Lays out a fixed column in the constructor, with the picture and texts at the top and the button
 * held at the bottom by a stretch; after that the page only waits for a press, which runs the
 * action its creator handed in.
 */
#include "app/screens/productivity/offline_page.h"

#include <QVBoxLayout>

#include <algorithm>

#include "app/component_library/bci_footer_button.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

OfflinePage::OfflinePage(std::function<void()> onOk, QWidget* parent) : QWidget(parent) {
  const S& texts = S::current();
  // A plain QWidget leaves its background to whatever is behind it, so the black palette colour
  // shows only with auto-fill on.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // As wide as the window, at most 420.
  const double width = std::min(DesignUnits::screenSize().width(), 420.0);
  // The box is square: a window 360 wide gives 360 by 360, one 1280 wide gives 420 by 420.
  auto* picture = Assets::image::productivityOnboardingOffline.image(width, width, ImageFit::contain, this);
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  auto* text = new QWidget(this);
  auto* textLayout = new QVBoxLayout(text);
  textLayout->setContentsMargins(int(20_w), int(16_h), int(20_w), 0);
  textLayout->setSpacing(int(12_h));
  textLayout->addWidget(kitLabel(texts.profile_instructions(), AppTypography::heading2(), Qt::white, text));
  textLayout->addWidget(
      kitLabel(texts.productivity_pleaseUseProdWithConDev(), AppTypography::body(), QColor(255, 255, 255, 153), text));
  layout->addWidget(text);
  layout->addStretch(1);
  footer_ = new BciFooterButton({.onPressed = std::move(onOk), .text = texts.global_ok(), .isLight = true}, this);
  layout->addWidget(footer_);
}
