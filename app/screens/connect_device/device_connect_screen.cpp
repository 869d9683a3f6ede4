/*
 * Runs the device search from two state sources: a permissions holder that the screen creates for
 * itself, and a device bloc that it looks up when first shown. Once both are bound, a change in
 * either one goes through rebuild(), which swaps the body widget and refills the footer. Separate
 * listeners act on the same states: one asks the bloc for a search when permissions and adapter
 * allow it, the other shows errors or replaces the screen. A latch lets the screen be replaced
 * only once, however many states follow. The small widgets at the top are plain content for the
 * body and for the access sheet.
 */
#include "app/screens/connect_device/device_connect_screen.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/bloc/connect_device/connect_device_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/common_pop_ups.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/screens/connect_device/discovered_devices_screen.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

const QColor kGrey(0xFF8A8A8A);

// Tests the concrete kind of a state: stateAs gives null when the state is of another kind.
template <typename State>
bool is(const DeviceScreenStatePtr& state) {
  return stateAs<State>(state.get()) != nullptr;
}

}  // namespace

DeviceSearchingWidget::DeviceSearchingWidget(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  column->addWidget(Assets::image::bluetoothSearch.image(units::w(220), units::w(220), ImageFit::contain, this), 0,
                    Qt::AlignHCenter);
  column->addWidget(centredLabel(connectTexts(this).device_searching(), AppTypography::body(), kGrey, this));
  column->addStretch(1);
}

DeviceSearchAlertWidget::DeviceSearchAlertWidget(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent), title_(title) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(20)), qRound(units::h(16)), qRound(units::w(20)), qRound(units::h(16)));
  column->addWidget(centredLabel(title, AppTypography::heading3(), Qt::white, this));
  column->addWidget(centredLabel(description, AppTypography::body(), QColor(255, 255, 255, 153), this));
}

// Draws the box behind the two labels. The pen is off so that no outline appears, and an alpha of
// 26 out of 255 leaves the white at about 10 %.
void DeviceSearchAlertWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 26));
  painter.drawRoundedRect(rect(), units::r(24), units::r(24));
}

NoDiscoveredDevicesWidget::NoDiscoveredDevicesWidget(bool isBluetoothOff, QWidget* parent) : QWidget(parent) {
  const S& texts = connectTexts(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(16)), 0, qRound(units::w(16)), 0);
  column->addStretch(1);
  column->addWidget(Assets::image::bluetoothNoFound.image(units::w(220), units::w(220), ImageFit::contain, this), 0,
                    Qt::AlignHCenter);
  alert_ = isBluetoothOff
               ? new DeviceSearchAlertWidget(texts.device_bluetoothOff(), texts.device_bluetoothOffDesc(), this)
               : new DeviceSearchAlertWidget(texts.device_deviceNotFound(),
                                             texts.device_connectDeviceToStartMonitoring(), this);
  column->addWidget(alert_);
  column->addStretch(1);
}

BluetoothAccessSheet::BluetoothAccessSheet(std::function<void()> onAllow, QWidget* parent) : QWidget(parent) {
  const S& texts = connectTexts(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(qRound(units::w(24)), qRound(units::h(16)), qRound(units::w(24)), qRound(units::h(20)));
  auto* close = new BciScaleTap(
      Assets::svg::close.svg(Qt::white, units::w(24), units::w(24)), [] { appRouter.goBack(2); }, 0.97, this);
  close->setObjectName(QStringLiteral("closeAccessSheet"));
  column->addWidget(close, 0, Qt::AlignRight);
  column->addWidget(kitLabel(texts.permissions_title(), AppTypography::heading3(), Qt::white, this));
  column->addWidget(kitLabel(texts.permissions_desc(), AppTypography::body(), QColor(255, 255, 255, 153), this));
  column->addSpacing(qRound(units::h(16)));
  column->addWidget(
      new BciFooterButton({.onPressed = std::move(onAllow), .text = texts.permissions_btn(), .isLight = true}, this));
}

DeviceConnectScreen::DeviceConnectScreen(QWidget* parent) : QWidget(parent) {
  // The screen's own permissions holder, closed with the screen's scope.
  provide<ConnectDeviceCubit>(
      this, [] { return std::make_shared<ConnectDeviceCubit>(); }, Laziness::eager);
  // Has to follow provide(), which registers the holder on this same widget. Eager creation means
  // the holder can already be working before the screen is shown.
  cubit_ = readProvided<ConnectDeviceCubit>(this);
  bodyArea_ = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(bodyArea_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  footer_ = new FooterSlot(this);
  layOutConnectScreen(this, bodyArea_, footer_);
}

DeviceConnectScreen::~DeviceConnectScreen() = default;

// Qt sends a show event each time the widget reappears, so the flag keeps the bindings from being
// made twice. When no bloc is found the flag stays false, and the next show event tries again.
void DeviceConnectScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (initialised_) return;
  bloc_ = maybeReadProvided<DeviceScreenBloc>(this);
  if (!bloc_) return;
  initialised_ = true;
  initState();
}

void DeviceConnectScreen::initState() {
  // Both conditions must hold in the same state: permissions with the adapter off start nothing,
  // and a later state with the adapter on does. The argument true asks for a search, where
  // DiscoveredDevicesScreen passes false and an id to connect.
  const auto searchWhenReady = [this](const ConnectDeviceState& state) {
    if (state.kind() == ConnectDeviceState::Kind::hasPermissions && state.isBluetoothOn())
      if (bloc_) bloc_->onClickedRequestDevices(true);
  };
  // The holder may have reported before the screen was first shown.
  searchWhenReady(cubit_->state());
  bind(this, cubit_, {.build = [this](const ConnectDeviceState&) { rebuild(); }, .listen = searchWhenReady});
  // One binding serves two purposes: build redraws from the current state, while listen runs the
  // one-time effects such as pop-ups and navigation.
  bind(this, bloc_,
       {.build = [this](const DeviceScreenStatePtr&) { rebuild(); },
        .listen = [this](const DeviceScreenStatePtr& state) { react(state); }});
}

// Picks the body by the first matching case, so the order counts. The adapter being off wins over
// every device state: if it is switched off during a search, the Bluetooth-off box replaces the
// search picture.
void DeviceConnectScreen::rebuild() {
  const S& texts = connectTexts(this);
  const DeviceScreenStatePtr state = bloc_->state();
  const bool bluetoothOn = cubit_->state().isBluetoothOn();
  QWidget* next = nullptr;
  if (!bluetoothOn) {
    next = new NoDiscoveredDevicesWidget(true, bodyArea_);
  } else if (is<SearchDeviceScreenState>(state)) {
    next = new DeviceSearchingWidget(bodyArea_);
  } else if (is<DataSearchDeviceScreenState>(state) && state->devices.empty()) {
    next = new NoDiscoveredDevicesWidget(false, bodyArea_);
  } else if (is<DeviceConnectionState>(state)) {
    next = new QWidget(bodyArea_);
    auto* centre = new QVBoxLayout(next);
    centre->addWidget(new BciProgressIndicator(20, 5, next), 0, Qt::AlignCenter);
  } else {
    next = new QWidget(bodyArea_);
  }
  // Deletion waits for the event loop, so the old body is hidden at once and does not show beside
  // the new one in the meantime.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = next;
  bodyArea_->layout()->addWidget(body_);

  // An index of -1 means that nothing is selected. With two devices and index -1 the button
  // therefore gets the rescan text, and with index 0 the connect text.
  const bool canConnect = !state->devices.empty() && bloc_->selectedDeviceIndex >= 0;
  QPointer<DeviceConnectScreen> self(this);
  // The footer is filled anew on each rebuild because its text and its enabled state depend on
  // both sources. The button is disabled while a search runs or the adapter is off.
  footer_->set({.onPressed =
                    [self] {
                      if (!self) return;
                      if (self->bloc_) self->bloc_->onClickedRequestDevices(true);
                    },
                .text = canConnect ? texts.button_connect() : texts.button_rescan(),
                .onCancelPressed = [] { appRouter.goBack(); },
                .cancelText = texts.global_back(),
                .isEnabled = bluetoothOn && !is<SearchDeviceScreenState>(state),
                .isLight = true});
}

// Handles the effects of a device state. After the first replacement movedOn_ makes it ignore
// later states, which would otherwise navigate a second time. An error only opens the pop-up and
// does not set the latch, so the screen goes on reacting.
void DeviceConnectScreen::react(const DeviceScreenStatePtr& state) {
  if (movedOn_) return;
  if (is<ErrorDeviceConnectionState>(state)) showDeviceConnectionErrorPopUp(this);
  if (is<DataResistanceScreenState>(state) || is<DataNfbState>(state)) {
    movedOn_ = true;
    connect_device_flow::replaceWithElectrodesConnect(false);
    return;
  }
  // The bloc is handed over explicitly because the list screen takes it through its constructor
  // instead of looking it up.
  if (is<DataSearchDeviceScreenState>(state) && !state->devices.empty()) {
    movedOn_ = true;
    connect_device_flow::replaceWithDiscoveredDevices(bloc_);
  }
}

void DeviceConnectScreen::showUpdateAvailablePopUp() {
  // The sheet holds the callback, so it guards against the screen being destroyed before the
  // button is pressed.
  QPointer<DeviceConnectScreen> self(this);
  showBciBottomSheet(new BluetoothAccessSheet([self] {
                       if (self) self->cubit_->askPermissions();
                     }),
                     this);
}
