/*
 * Builds its whole widget tree once in the constructor and keeps no pointers to it, so the texts
 * stay those that were current at that moment.
 */
#include "app/screens/productivity/network_off.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/images.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;

NetworkOff::NetworkOff(QWidget* parent) : QWidget(parent) {
  const S& texts = S::current();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A style sheet reaches child widgets too, so the viewport and the content stay see-through and
  // the black page behind them shows.
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  outer->addWidget(scroll);
  // Made without a parent: setWidget() at the end hands it to the scroll area, which then owns it,
  // and its layout is already in place by then.
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, int(24_h));
  layout->setSpacing(int(12_h));
  // The picture is four fifths as high as it is wide: 400 gives 320.
  const double width = DesignUnits::screenSize().width();
  layout->addWidget(Assets::image::productivityNetworkOffline.image(width, 0.8 * width, ImageFit::cover, content));
  auto* text = new QWidget(content);
  auto* textLayout = new QVBoxLayout(text);
  textLayout->setContentsMargins(int(20_w), 0, int(20_w), 0);
  textLayout->setSpacing(int(12_h));
  textLayout->addWidget(kitLabel(texts.global_noNetworkHeader(), AppTypography::heading2(), Qt::white, text));
  const QColor body(255, 255, 255, 153);
  textLayout->addWidget(kitLabel(texts.productivity_systemHasLearned(), AppTypography::body(), body, text));
  textLayout->addWidget(kitLabel(texts.productivity_systemHasLearned2(), AppTypography::body(), body, text));
  layout->addWidget(text);
  layout->addStretch(1);
  scroll->setWidget(content);
}
