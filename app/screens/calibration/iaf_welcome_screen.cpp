/*
 * Builds the screen that presents one alpha frequency value and swaps its content only when that
 * value changes. The constructor, every show event and the two bound blocs call redraw(), which
 * asks value() for the number and places a fresh content widget in the slot above the footer. A
 * repeating timer, started by the first show, drives the confetti through celebrate(). close()
 * relies on the onboarding record that redraw() last copied to choose between only going back and
 * also saving the flag and opening the instructions.
 */
#include "app/screens/calibration/iaf_welcome_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/calibration_support.h"
#include "app/screens/calibration/confetti.h"
#include "app/screens/calibration/linear_iaf_indicator.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/scheduler.h"

using namespace design_literals;
using namespace std::chrono_literals;

namespace {

// Bursts counted with a value before the timer stops.
constexpr int kBursts = 5;

TextStyle typeTitleStyle() {
  TextStyle style = AppTypography::heading1().withSize(30_sp).withWeight(600);
  style.height = 1.2;
  return style;
}

}  // namespace

IAFWelcomeScreen::IAFWelcomeScreen(std::optional<double> iafValue, QWidget* parent)
    : QWidget(parent), iafValue_(iafValue) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  contentSlot_ = calibration::scrollingColumn(this, column, qRound(20_w), qRound(20_h), qRound(20_w), qRound(8_h));
  footer_ = new BciFooterButton({.onPressed = [this] { close(); }, .text = S::current().button_close()}, this);
  column->addWidget(footer_);
  confetti_ = new ConfettiLayer(this);
  setMinimumHeight(qRound(700_h));
  // contentSlot_ must be set by now, because redraw() adds the content to it.
  redraw();
  bind<DeviceScreenBloc>(this, {.build = [this](const DeviceScreenStatePtr&) { redraw(); }});
  bind<AuthCubit>(this, {.build = [this](const AuthStatePtr&) { redraw(); }});
}

// The timer's callback holds a bare `this`, so it must not fire once the widget is gone.
IAFWelcomeScreen::~IAFWelcomeScreen() { _celebrationTimer.cancel(); }

// A given value wins even when it is 0; the device session is then not asked. A result of 0 stands
// for no value: redraw() shows an empty widget for it and celebrate() counts no bursts.
double IAFWelcomeScreen::value() const {
  if (iafValue_) return *iafValue_;
  auto device = maybeReadProvided<DeviceScreenBloc>(this);
  if (device && device->isMonitoringStarted) return device->iaf();
  return 0;
}

void IAFWelcomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw();
  // A hidden widget can be shown again; the flag keeps that from starting the timer a second time.
  if (started_) return;
  started_ = true;
  _celebrationTimer = appScheduler().callEvery(300ms, [this] { celebrate(); });
}

// Each tick triggers a burst, but it counts towards kBursts only while the widget is visible and
// the value is positive. If a value arrives after ten uncounted ticks, five more bursts follow
// before the timer stops.
void IAFWelcomeScreen::celebrate() {
  confetti_->trigger();
  if (!isVisible()) return;
  if (!(value() > 0)) return;
  if (++_burstCount >= kBursts) _celebrationTimer.cancel();
}

void IAFWelcomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The confetti layer is in no layout, so its geometry is set by hand to cover the whole widget.
  confetti_->setGeometry(rect());
  confetti_->raise();
}

void IAFWelcomeScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect());
  // The glow is centred on the middle of the top edge and turns black at 0.7 of the shorter side:
  // 280 pixels down for a 400 by 800 widget. Beyond that radius the last colour, black, continues.
  QRadialGradient gradient(QPointF(card.center().x(), card.top()), 0.7 * std::min(card.width(), card.height()));
  gradient.setColorAt(0, iaf::bandColor(band()));
  gradient.setColorAt(1, Qt::black);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(card, 20_r, 20_r);
}

void IAFWelcomeScreen::redraw() {
  // Read before the early return below, so a change in the onboarding record alone still reaches
  // close().
  if (auto auth = maybeReadProvided<AuthCubit>(this)) userOnBoardingData = auth->onboarding();
  const double v = value();
  // shownValue_ starts at -1, so the first call gets past this check even for a value of 0 and
  // content_ gets set.
  if (v == shownValue_) return;
  shownValue_ = v;
  // The old content lives on until control returns to the event loop, so a redraw set off from one
  // of its own widgets does not delete that widget mid-call.
  if (content_) content_->deleteLater();
  content_ = v == 0 ? new QWidget(this) : iafOnBoarding(v);
  contentSlot_->addWidget(content_);
  update();
}

// Builds the whole column anew for v; redraw() puts it in the slot. Bars, title and description
// all come from the one band computed here, so they agree with each other.
QWidget* IAFWelcomeScreen::iafOnBoarding(double v) {
  const S& texts = S::current();
  const iaf::Band band = iaf::bandOf(v);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(qRound(12_h));
  auto* header = new QHBoxLayout;
  header->addWidget(kitLabel(texts.device_yourIAF(), AppTypography::heading3(), Qt::white, content), 1);
  auto* help = new QWidget;
  auto* helpRow = new QHBoxLayout(help);
  helpRow->setContentsMargins(0, 0, 0, 0);
  helpRow->addWidget(Assets::svg::helpCircle.svg({}, 24_w));
  helpRow->addWidget(kitLabel(texts.device_whatIsIAF(), AppTypography::body(), Qt::white, help));
  header->addWidget(new BciScaleTap(
      help, [this] { showWhatIsIaf(); }, 0.95, content));
  column->addLayout(header);
  auto* number =
      kitLabel(iaf::valueText(v), AppTypography::display1().withSize(100_sp).withWeight(600), Qt::white, content);
  number->setObjectName(QStringLiteral("iafValue"));
  number->setAlignment(Qt::AlignCenter);
  column->addWidget(number);
  // Taken from the screen width, not from this widget's, which may not be laid out yet when the
  // content is built.
  const double scaleWidth = DesignUnits::screenSize().width() - 56_w;
  column->addWidget(new LinearIafIndicator(scaleWidth, iaf::indicatorPosition(v), content), 0, Qt::AlignHCenter);
  const auto labels = iaf::barLabels(texts);
  const auto fractions = iaf::bars(band);
  // Labels and fractions are paired by index, so bars() must give at least as many entries as
  // barLabels().
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto* row = new QHBoxLayout;
    row->addWidget(kitLabel(labels[i], AppTypography::body(), Qt::white, content), 1);
    row->addWidget(new IndicatorBar(fractions[i], 155_w, 10_h, content));
    column->addLayout(row);
  }
  auto* title = kitLabel(iaf::typeTitle(band, texts), typeTitleStyle(), Qt::white, content);
  title->setObjectName(QStringLiteral("iafType"));
  column->addWidget(title);
  column->addWidget(
      kitLabel(iaf::typeDescription(band, texts), AppTypography::body(), QColor(255, 255, 255, 153), content));
  column->addStretch(1);
  return content;
}

QStringList IAFWelcomeScreen::contentTexts() const {
  QStringList texts;
  if (!content_) return texts;
  // Searches content_ only, so labels of replaced content still awaiting deletion are not
  // reported.
  for (auto* label : content_->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

void IAFWelcomeScreen::showWhatIsIaf() {
  const S& texts = S::current();
  showBciPopUp(this, texts.device_whatIsIAF(), {.description = texts.device_whatIsIAFDesc()});
}

void IAFWelcomeScreen::close() {
  if (userOnBoardingData.iaf) return appRouter.goBack();
  // The flag is set even when no AuthCubit is found; only the saving is skipped then.
  userOnBoardingData = userOnBoardingData.copyWith({.iaf = true});
  if (auto auth = maybeReadProvided<AuthCubit>(this)) auth->updateSettings(userOnBoardingData.toJson());
  // Looked up before goBack(), while this widget is still in place as the starting point of the
  // search; the pop-up then opens on the navigator, not on the screen being closed.
  const QWidget* context = navigatorNearest(this);
  appRouter.goBack();
  showInstructionsPopUp(context);
}
