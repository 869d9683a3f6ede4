/*
 * Shows one finished rest from a percentage that is fixed at construction. The constructor builds
 * the labels and the footer once, taking the figure's colour from bandColor() and the sentence
 * from getTitle(), and paintEvent() reuses the same colour for a glow behind them. The footer
 * leads either to onOk(), which resets the device session before it opens the main screen, or to
 * onRepeat(), which only goes back.
 */
#include "app/screens/trackings/rest/result_rest_screen.h"

#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/generated/l10n.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/theme/design_units.h"
#include "app/utils/debug_trace.h"
#include "app/utils/instant.h"

using namespace design_literals;

ResultRestScreen::ResultRestScreen(int percent, QWidget* parent) : QWidget(parent), percent_(percent) {
  setObjectName(QStringLiteral("resultRestScreen"));
  const S& texts = popUpTexts(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(28_w), 80, int(28_w), 0);
  column->setSpacing(8);
  auto label = [this, column](const QString& text, const QString& style) {
    auto* l = new QLabel(text, this);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setTextFormat(Qt::RichText);
    l->setStyleSheet(QStringLiteral("background: transparent; ") + style);
    column->addWidget(l);
    return l;
  };
  label(texts.tracking_result(), QStringLiteral("color: white; font-size: 28px;"));
  label(texts.tracking_yourRest(), QStringLiteral("color: rgba(255,255,255,153); font-size: 16px;"));
  const QString color = bandColor(percent_).name();
  // arg() fills the lowest numbered place in both spans: first the colour for %1, then the
  // percentage for %2. The last % has no digit after it, so it stays as the percent sign.
  label(QStringLiteral(
            "<span style=\"font-size:96px; color:%1\">%2</span><span style=\"font-size:42px; color:%1\">%</span>")
            .arg(color)
            .arg(percent_),
        {});
  // The label renders rich text, so a < or & in the sentence has to be escaped to show as written.
  label(getTitle().toHtmlEscaped(), QStringLiteral("color: white; font-size: 16px;"));
  column->addStretch(1);
  footer_ = new BciFooterButton({.onPressed = [this] { onOk(); },
                                 .text = texts.global_ok(),
                                 .onCancelPressed = [this] { onRepeat(); },
                                 .cancelText = texts.tracking_return(),
                                 .isLight = true,
                                 .cancelColor = QColor::fromRgba(0xFF303030)},
                                this);
  column->addWidget(footer_);
}

QColor ResultRestScreen::bandColor(int percent) {
  // Each limit belongs to the band below it: 33 is red and 34 yellow, 66 is yellow and 67 green.
  // getTitle() repeats these limits, so change both together.
  if (percent <= 33) return QColor::fromRgba(0xFFFF626A);
  if (percent <= 66) return QColor::fromRgba(0xFFFFECA8);
  return QColor::fromRgba(0xFFAAFFAB);
}

QString ResultRestScreen::getTitle() const {
  const S& texts = popUpTexts(this);
  if (percent_ <= 33) return texts.tracking_badRestDesc();
  if (percent_ <= 66) return texts.tracking_normalRestDesc();
  return texts.tracking_goodRestDesc();
}

void ResultRestScreen::onOk() {
  // Without a device session there is nothing to reset, and the main screen opens on tab 0.
  int tab = 0;
  if (auto device = maybeReadProvided<DeviceScreenBloc>(this)) {
    tab = device->currentTab();
    device->resetAccumulatedFatigue();
    device->acFatigueStart = app::wallClockNow();
    device->restUntil.reset();
    device->updateAcFatigueState(AcFatigueState::littleTired);
  }
  main_flow::startWithMain(tab);
}

void ResultRestScreen::onRepeat() { appRouter.goBack(); }

void ResultRestScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  QColor glow = bandColor(percent_);
  glow.setAlphaF(0.35);
  // Centred on the middle of the top edge; a width of 400 gives a radius of 360. Beyond it the
  // gradient stays transparent and the black shows.
  QRadialGradient gradient(QPointF(width() / 2.0, 0), width() * 0.9);
  gradient.setColorAt(0, glow);
  gradient.setColorAt(1, Qt::transparent);
  p.fillRect(rect(), gradient);
}
