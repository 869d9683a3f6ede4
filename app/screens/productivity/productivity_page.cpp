/*
 * Runs the productivity page from the outside in. Showing the page opens it: openPage() looks up
 * the blocs, starts the network listener, asks for statistics and binds a frame, which render()
 * fills with one body chosen from the network and loading state. The loaded body follows the
 * device and switches between a progress ring and the timer view, whose ring block and pill follow
 * the timer bloc. A press on the play button acts on that bloc, and its new state comes back
 * through the same bindings. closePage() drops the frame, while the page keeps its references to
 * the blocs.
 */
#include "app/screens/productivity/productivity_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/api/service/base_api_service.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/curves.h"
#include "app/component_library/kit_animation.h"
#include "app/component_library/kit_label.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/productivity/network_off.h"
#include "app/screens/productivity/offline_page.h"
#include "app/screens/productivity/on_board_productivity.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

using namespace design_literals;
using namespace std::chrono_literals;

namespace {

const QColor kDarkStep(0xFF343738);
constexpr int kOuterSteps = 24;
// The offline period the statistics are asked for without a device.
constexpr auto kOfflinePeriod = std::chrono::seconds(518400);

QString twoDigits(int value) { return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value); }

QWidget* centred(QWidget* child, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(child, 0, Qt::AlignCenter);
  return box;
}

// Sets productivityOffline in the user's onboarding record and closes the page.
std::function<void()> offlineAction(std::shared_ptr<AuthCubit> auth) {
  // The closure owns its share of the cubit, so it does not depend on the page that made it.
  // Without a cubit it only closes the screen.
  return [auth = std::move(auth)] {
    if (auth) {
      Onboarding onboarding = auth->onboarding();
      onboarding.productivityOffline = true;
      auth->updateSettings(onboarding.toJson());
    }
    appRouter.goBack();
  };
}

}  // namespace

// 3725 seconds are 1 hour, 125 / 60 = 2 minutes and 5 seconds, so 01:02:05. Hours do not wrap at a
// day: 90000 gives 25:00:00.
QString intToTimeLeft(int seconds) {
  return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds % 3600 / 60) + QLatin1Char(':') +
         twoDigits(seconds % 60);
}

// Outside offline mode the equal pair {1, 1} makes both rings full. Offline, state.seconds counts
// as time gone: a work phase of 1500 with 600 gone gives {1500, 900}. Both numbers stay at 1 or
// more, so the painters can divide by the total, and a phase that overruns keeps its last step.
RingTotals ringTotals(const ProdTimerState& state, bool offlineMode, int workDuration, int restDuration) {
  if (!offlineMode) return {1, 1};
  const int total = state.isSleep ? restDuration : workDuration;
  return {std::max(total, 1), std::max(total - state.seconds, 1)};
}

// Integer division rounds down, and the 1 added keeps at least one step white: 900 of 1500 gives
// 14 + 1 = 15. A full ring gives 25, one more than there are steps, which the painter's loop
// absorbs.
int outerRingWhiteSteps(const RingTotals& totals) { return totals.remaining * kOuterSteps / totals.total + 1; }

void InnerRingPainter::paint(QPainter& painter, const QRectF& box, const RingTotals& totals) {
  const double stroke = 10_r;
  const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  const double span = 360.0 / totals.total;
  const int drawn = std::min(totals.remaining, totals.total);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kDarkStep, stroke, Qt::SolidLine, Qt::FlatCap));
  // Clockwise from the top. Steps finer than a degree merge into one arc.
  if (totals.total == 1 || span < 3) {
    // drawArc counts in sixteenths of a degree from three o'clock, and negative spans run
    // clockwise. A total of 1 or above 120 lands here: 900 of 1500 is one arc of 900 * 0.24 = 216
    // degrees.
    painter.drawArc(ring, 90 * 16, int(-drawn * span * 16));
  } else {
    // Totals from 2 to 120 are drawn step by step, each filling 70 % of its share: with 60 steps
    // each has 6 degrees, 4.2 of them painted.
    for (int step = 0; step < drawn; ++step) painter.drawArc(ring, int((90 - step * span) * 16), int(-span * 0.7 * 16));
  }
  painter.restore();
}

void OuterRingPainter::paint(QPainter& painter, const QRectF& box, const RingTotals& totals) {
  const int white = outerRingWhiteSteps(totals);
  const double stroke = 6_r;
  const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // Each step owns 15 degrees; its arc starts 2 degrees in and runs for 11, which leaves 4 degrees
  // between neighbours for the round caps to extend into.
  const double span = 360.0 / kOuterSteps;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (int step = 0; step < kOuterSteps; ++step) {
    painter.setPen(QPen(step < white ? QColor(Qt::white) : kDarkStep, stroke, Qt::SolidLine, Qt::RoundCap));
    // Clockwise from the top, with a gap between steps.
    const double start = 90 - step * span - 2;
    painter.drawArc(ring, int(start * 16), int(-(span - 4) * 16));
  }
  painter.restore();
}

// ProductivityHeader

ProductivityHeader::ProductivityHeader(bool isConnected, std::function<void()> onHelp, QWidget* parent)
    : QWidget(parent), isConnected_(isConnected) {
  const S& texts = S::current();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(int(20_w), int(16_h), int(20_w), 0);
  layout->addWidget(kitLabel(texts.global_productivity(), AppTypography::heading1(), Qt::white, this));
  layout->addStretch(1);
  auto* link = new QWidget;
  auto* linkLayout = new QHBoxLayout(link);
  linkLayout->setContentsMargins(0, 0, 0, 0);
  linkLayout->setSpacing(4);
  auto* icon = Assets::svg::questionMark.svg(QColor(Qt::white), 20, 20, link);
  icon->setFixedSize(20, 20);
  linkLayout->addWidget(icon);
  linkLayout->addWidget(kitLabel(texts.global_help(), AppTypography::captionBigWhite(), Qt::white, link));
  helpLink_ = new BciScaleTap(link, std::move(onHelp), 0.97, this);
  layout->addWidget(helpLink_);
}

// PlayStopButton

PlayStopButton::PlayStopButton(std::shared_ptr<ProdTimerBloc> timer, std::shared_ptr<ProductivityBloc> productivity,
                               std::shared_ptr<DeviceScreenBloc> device, QWidget* parent)
    : QWidget(parent), timer_(std::move(timer)), productivity_(std::move(productivity)), device_(std::move(device)) {
  setObjectName(QStringLiteral("_PlayStopButton"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setState(timer_->state());
}

void PlayStopButton::setState(const ProdTimerState& state) {
  // Only the two flags decide the icon and the action. A change of the seconds alone is just
  // stored, so the button is not replaced under a finger by a tick of the timer.
  if (tap_ && state.isSleep == state_.isSleep && state.isStarted == state_.isStarted) {
    state_ = state;
    return;
  }
  state_ = state;
  // The old button may be the one being tapped right now.
  if (tap_) {
    tap_->hide();
    tap_->deleteLater();
  }
  // A rest wins over a started timer when both flags are set, as it does in the pill's text and
  // colour.
  const SvgGenImage& icon = state.isSleep     ? Assets::svg::sleepTimer
                            : state.isStarted ? Assets::svg::stop
                                              : Assets::svg::productivityPlay;
  const double size = 88_r;
  auto* picture = icon.svg(std::nullopt, size, size);
  picture->setFixedSize(int(size), int(size));
  // During a rest the button does nothing.
  std::function<void()> action;
  if (!state.isSleep) action = [this] { pressed(); };
  tap_ = new BciScaleTap(picture, std::move(action), 0.97, this);
  layout()->addWidget(tap_);
}

void PlayStopButton::pressed() {
  if (state_.isSleep) return;
  if (!state_.isStarted) return startWorkPhase(*timer_, device_, productivity_);
  const S& texts = S::current();
  showBciPopUp(this, texts.productivity_finishProdDay(),
               {.description = texts.productivity_finishProdDayDesc(),
                .continueButtonText = texts.global_finish(),
                .dismissButtonText = texts.button_cancel(),
                .onContinueButtonPressed = [timer = timer_, device = device_] {
                  // The handler holds its own shares of the timer and device and uses nothing of
                  // this button, which may be gone by the time the pop-up is answered. The day is
                  // finished before the screen is left.
                  finishProductivityDay(*timer, *device);
                  appRouter.goBack();
                }});
}

// InsturctionWidget

struct InsturctionWidget::Entrance {
  explicit Entrance(QWidget* widget) : value(0, 300ms, curves::decelerate, [widget] { widget->update(); }) {}
  KitAnimation value;
};

InsturctionWidget::InsturctionWidget(std::shared_ptr<ProdTimerBloc> timer, QWidget* parent)
    : QWidget(parent), entrance_(std::make_shared<Entrance>(this)) {
  setObjectName(QStringLiteral("_InsturctionWidget"));
  setFixedHeight(int(56_h));
  entrance_->value.animateTo(1);
  // The pill keeps a copy of the state, and paintEvent() derives the text and colour from it, so a
  // new state needs no more than a repaint.
  bind(this, std::move(timer), {.build = [this](const ProdTimerState& state) {
         state_ = state;
         update();
       }});
}

QString InsturctionWidget::text() const {
  const S& texts = S::current();
  if (state_.isSleep) return texts.productivity_takeBreak();
  if (state_.isStarted) return texts.productivity_concentration();
  return texts.productivity_pressStart();
}

QColor InsturctionWidget::gradientColor() const {
  if (state_.isSleep) return QColor(0xFF78FF96);
  if (state_.isStarted) return QColor(0xFF22D2E5);
  return QColor(Qt::white);
}

QSize InsturctionWidget::sizeHint() const { return {int(260_w), int(56_h)}; }

void InsturctionWidget::paintEvent(QPaintEvent*) {
  const double shown = entrance_->value.value();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(shown);
  // The pill slides up as it fades in: at 0.5 it is half opaque and 10 pixels below its place.
  painter.translate(0, (1 - shown) * 20);
  const QRectF box = rect();
  QRadialGradient gradient(box.center(), box.width() / 2);
  gradient.setColorAt(0, gradientColor());
  gradient.setColorAt(1, QColor(0xFF2E2E2E));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(box, 40, 40);
  QFont font(kAppFontFamily);
  font.setWeight(QFont::DemiBold);
  font.setPixelSize(int(16_sp));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, text());
}

// ProductivityTimerBlock

struct ProductivityTimerBlock::Fades {
  Fades(QWidget* widget)
      : background(0, 300ms, curves::ease, [widget] { widget->update(); }),
        ring(0, 300ms, curves::ease, [widget] { widget->update(); }) {}
  KitAnimation background;
  KitAnimation ring;
};

ProductivityTimerBlock::ProductivityTimerBlock(std::shared_ptr<ProdTimerBloc> timer,
                                               std::shared_ptr<ProductivityBloc> productivity,
                                               std::shared_ptr<DeviceScreenBloc> device,
                                               std::function<bool()> offlineMode, QWidget* parent)
    : QWidget(parent),
      timer_(timer),
      productivity_(productivity),
      offlineMode_(std::move(offlineMode)),
      fades_(std::make_shared<Fades>(this)) {
  setMinimumHeight(int(380_h));
  button_ = new PlayStopButton(timer, std::move(productivity), std::move(device), this);
  elapsed_ = kitLabel({}, AppTypography::heading1().withSize(36_sp), Qt::white, this);
  elapsed_->setAlignment(Qt::AlignCenter);
  // Bound last, since render() uses the button and the label. The pointers are moved away only
  // after the members have taken their copies.
  bind(this, std::move(timer), {.build = [this](const ProdTimerState& state) { render(state); }});
}

// Worked out afresh for each paint. offlineMode_ asks about the connection at that moment, so a
// lost or regained device needs only an update(), which Content::follow() gives.
RingTotals ProductivityTimerBlock::totals() const {
  return ringTotals(state_, offlineMode_(), productivity_->workDuration, productivity_->restDuration);
}

QString ProductivityTimerBlock::elapsedText() const { return elapsed_->text(); }

// One timer state drives the whole block: the fades head for 1 while working or resting and for 0
// when idle, the button gets the state by a direct call, as it has no binding of its own, and the
// rings are repainted from the stored copy.
void ProductivityTimerBlock::render(const ProdTimerState& state) {
  state_ = state;
  const bool active = state.isStarted || state.isSleep;
  fades_->background.animateTo(active ? 1 : 0);
  fades_->ring.animateTo(active ? 1 : 0);
  button_->setState(state);
  elapsed_->setText(intToTimeLeft(state.seconds));
  update();
}

// A square centred across the width, 10 pixels from the top and at most 300_r in size. With 300_r
// equal to 300, a block of 340 by 400 gives a size of 280 at x = 30. resizeEvent() and
// paintEvent() both use it, which keeps the button in the middle of the rings.
QRectF ProductivityTimerBlock::ringBox() const {
  const double size = std::min<double>(300_r, std::min(width(), height()) - 60);
  return QRectF((width() - size) / 2, 10, size, size);
}

void ProductivityTimerBlock::resizeEvent(QResizeEvent*) {
  const QRectF box = ringBox();
  // The block has no layout, so the button and label are placed by hand, and only here. The
  // picture in the button has the same fixed size for each icon, so swapping icons needs no new
  // placement.
  const QSize button = button_->sizeHint();
  button_->setGeometry(QRect(
      QPoint(int(box.center().x() - button.width() / 2.0), int(box.center().y() - button.height() / 2.0)), button));
  elapsed_->setGeometry(0, int(box.bottom() + 12), width(), int(52_h));
}

void ProductivityTimerBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = ringBox();
  if (const double shown = fades_->background.value(); shown > 0) {
    const AssetGenImage& image =
        state_.isSleep ? Assets::image::productivityBlurredGreenBg : Assets::image::productivityBlurredBlueBg;
    painter.setOpacity(shown);
    const QPixmap picture = image.provider();
    if (!picture.isNull())
      painter.drawPixmap(fittedRect(picture.size(), rect(), ImageFit::cover), picture, picture.rect());
    painter.setOpacity(1);
  }
  const RingTotals counts = totals();
  const double inset = 22_r;
  InnerRingPainter::paint(painter, box.adjusted(inset, inset, -inset, -inset), counts);
  if (const double shown = fades_->ring.value(); shown > 0) {
    const double scale = 0.9 + 0.1 * shown;
    painter.save();
    painter.setOpacity(shown);
    // Scales about the ring's centre: the centre moves to the origin and back again afterwards.
    // Halfway through the fade the outer ring has 0.95 of its size.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());
    OuterRingPainter::paint(painter, box, counts);
    painter.restore();
  }
}

// ProductivityPage

// The loaded page: a progress ring until the device is calibrated (or offline mode
// holds), then the header, the timer block and the pill. Follows the device session.
class ProductivityPage::Content final : public QWidget {
 public:
  Content(ProductivityPage* page, QWidget* frame) : QWidget(frame), page_(page) {
    stack_ = new QStackedLayout(this);
    // Index 0 is the progress ring and index 1 the timer view; isReady() and follow() rely on this
    // order of adding.
    stack_->addWidget(centred(new BciProgressIndicator(12, 4), this));
    auto* ready = new QWidget(this);
    auto* layout = new QVBoxLayout(ready);
    layout->setContentsMargins(0, 0, 0, int(24_h));
    header_ = new ProductivityHeader(
        page->isConnected(), [page] { page->onHelp(); }, ready);
    layout->addWidget(header_);
    block_ = new ProductivityTimerBlock(
        page->timer_, page->productivity_, page->device_, [this] { return offlineMode(); }, ready);
    layout->addWidget(block_, 1);
    pill_ = new InsturctionWidget(page->timer_, ready);
    layout->addWidget(pill_, 0, Qt::AlignHCenter);
    stack_->addWidget(ready);
    bind(this, page->device_, {.build = [this](const DeviceScreenStatePtr&) { follow(); }});
  }

  bool offlineMode() const { return page_->productivity_->isOfflineAvailable && !page_->isConnected(); }
  bool isReady() const { return stack_->currentIndex() == 1; }

  ProductivityPage* page_;
  QStackedLayout* stack_ = nullptr;
  ProductivityHeader* header_ = nullptr;
  ProductivityTimerBlock* block_ = nullptr;
  InsturctionWidget* pill_ = nullptr;

 private:
  void follow() {
    // openPage() makes this call too, since this body exists only once the statistics have loaded
    // and the network is there.
    takeProductivityFinish(*page_->timer_, *page_->device_);
    header_->setConnected(page_->isConnected());
    stack_->setCurrentIndex(page_->isCalibrated() || offlineMode() ? 1 : 0);
    block_->update();
  }
};

ProductivityPage::ProductivityPage(std::shared_ptr<BaseApiService> apiService, QWidget* parent)
    : QWidget(parent), apiService(std::move(apiService)) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
}

ProductivityPage::~ProductivityPage() {
  // The listener's callback captures the page, so it must not outlive it; a page that was closed
  // has already stopped it in closePage().
  if (open_ && apiService) apiService->stopNetworkListener(networkListener_);
}

void ProductivityPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again, for instance when a hidden tab returns. The hook and this first
  // opening happen once; later openings come from the tab signal.
  if (hooked_) return;
  hooked_ = true;
  // As a tab: open when the tab is selected, close when another one is.
  if (auto* tabs = qobject_cast<QStackedWidget*>(parentWidget())) {
    connect(tabs, &QStackedWidget::currentChanged, this, [this, tabs](int) {
      const bool selected = tabs->currentWidget() == this;
      if (selected && !open_) openPage();
      if (!selected && open_) closePage();
    });
  }
  openPage();
}

bool ProductivityPage::isConnected() const { return device_ && device_->onCheckConnectDevice(); }

// A single baseline still at 0 is enough to fail, even with the calibrated flag set.
bool ProductivityPage::isCalibrated() const {
  return device_ && device_->fatigueBaseline() != 0 && device_->gravityBaseline() != 0 &&
         device_->concentrationBaseline() != 0 && device_->isBaselineCalibrated;
}

void ProductivityPage::openPage() {
  open_ = true;
  // Looked up at each opening and not in the constructor, since the scopes are found through the
  // parents the page has by now.
  device_ = readProvided<DeviceScreenBloc>(this);
  productivity_ = readProvided<ProductivityBloc>(this);
  timer_ = readProvided<ProdTimerBloc>(this);
  auth_ = readProvided<AuthCubit>(this);
  if (!device_ || !productivity_ || !timer_) return;
  const bool connected = isConnected();
  const bool calibrated = isCalibrated();
  _isNoConnection = apiService->isOffline();
  networkListener_ = apiService->addNetworkListener([this] { _onNoConnectionChanged(); });
  // With a device no start time is given; without one the request reaches back 518400 seconds,
  // which is 6 days.
  productivity_->add(
      ProductivityGetStatsEvent{connected ? std::nullopt : std::optional(app::wallClockNow() - kOfflinePeriod)});
  // The screens below are opened by queued calls, so openPage() finishes before another screen
  // comes on top. Queued calls run in the order posted: with a connected but uncalibrated device
  // and the onboarding not yet done, the onboarding opens first and the pop-up after it.
  QPointer<ProductivityPage> self(this);
  if (!connected)
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->openOfflinePage();
        },
        Qt::QueuedConnection);
  takeProductivityFinish(*timer_, *device_);
  // A missing AuthCubit counts as onboarding not done.
  if (connected && !(auth_ && auth_->onboarding().productivityOnline))
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->openOnboarding(false);
        },
        Qt::QueuedConnection);
  if (connected && !calibrated) {
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (!self) return;
          const S& texts = S::current();
          showBciPopUp(self, texts.productivity_gettingReadyForProdSession(),
                       {.description = texts.productivity_gettingReadyForProdSessionDesc()});
        },
        Qt::QueuedConnection);
  }
  frame_ = new QWidget(this);
  frameLayout_ = new QVBoxLayout(frame_);
  frameLayout_->setContentsMargins(0, 0, 0, 0);
  layout_->addWidget(frame_);
  bind(frame_, productivity_, {.build = [this](const ProductivityState&) { render(); }});
}

void ProductivityPage::closePage() {
  open_ = false;
  if (apiService) apiService->stopNetworkListener(networkListener_);
  // The frame holds the body and the binding; a new opening makes them anew.
  if (frame_) {
    frame_->hide();
    frame_->deleteLater();
  }
  frame_ = nullptr;
  body_ = nullptr;
  // Reset together with body_, because the accessors below cast body_ by what bodyView_ says.
  bodyView_ = View::nothing;
}

void ProductivityPage::_onNoConnectionChanged() {
  _isNoConnection = apiService->isOffline();
  render();
}

void ProductivityPage::render() {
  View next = View::nothing;
  // A missing network wins over the bloc's state. The timer lives in its own bloc, so a content
  // body replaced here and built again later picks up the phase from there.
  if (_isNoConnection) {
    next = View::networkOff;
  } else {
    switch (productivity_->state().kind) {
      case ProductivityState::Kind::initial: next = View::nothing; break;
      case ProductivityState::Kind::loading: next = View::progress; break;
      case ProductivityState::Kind::loaded: next = View::content; break;
    }
  }
  // No frame means the page is closed. An unchanged view keeps its body, as a new Content would
  // start the pill's entrance and the fades from 0 again.
  if (!frame_ || (body_ && next == bodyView_)) return;
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  bodyView_ = next;
  switch (next) {
    case View::networkOff: body_ = new NetworkOff(frame_); break;
    case View::progress: body_ = centred(new BciProgressIndicator(12, 4), frame_); break;
    case View::content: body_ = new Content(this, frame_); break;
    default: body_ = new QWidget(frame_); break;
  }
  frameLayout_->addWidget(body_);
}

ProductivityPage::View ProductivityPage::view() const {
  // The calibrating view is not stored in bodyView_: it is a content body whose stack still shows
  // the progress ring.
  if (bodyView_ != View::content) return bodyView_;
  return static_cast<Content*>(body_)->isReady() ? View::content : View::calibrating;
}

ProductivityHeader* ProductivityPage::header() const {
  return bodyView_ == View::content ? static_cast<Content*>(body_)->header_ : nullptr;
}

ProductivityTimerBlock* ProductivityPage::timerBlock() const {
  return bodyView_ == View::content ? static_cast<Content*>(body_)->block_ : nullptr;
}

InsturctionWidget* ProductivityPage::instruction() const {
  return bodyView_ == View::content ? static_cast<Content*>(body_)->pill_ : nullptr;
}

void ProductivityPage::openOfflinePage() { appRouter.goTo(new OfflinePage(offlineAction(auth_))); }

void ProductivityPage::openOnboarding(bool isHelpMode) { appRouter.goTo(new OnBoardProductivity(isHelpMode)); }

void ProductivityPage::onHelp() {
  // Help mode, so finishing the pages leaves the onboarding record as it is.
  if (isConnected()) return openOnboarding(true);
  openOfflinePage();
}

void registerProductivityScreens(ScreenFactory& factory) {
  // Each request under this name builds a new page; the argument is ignored.
  factory.registerScreen(QStringLiteral("ProductivityPage"),
                         [](const QVariant&) { return new ProductivityPage(getIt.get<BaseApiService>()); });
}
