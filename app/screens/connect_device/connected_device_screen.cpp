/*
 * Shows the connected device with its picture, name, battery and firmware, and stores the device's
 * data in the log header and the onboarding record. The first show that finds both providers
 * starts the screen and binds it to the device bloc. From then on a battery state both redraws the
 * page through rebuild() and records the data through react(), while a lost or failed connection
 * leads back to the root route. The footer's buttons go on to the electrode check or its help
 * page, or reset the device.
 */
#include "app/screens/connect_device/connected_device_screen.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/api/interceptors/network_logs.h"
#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_app_bar.h"
#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/common_pop_ups.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/connect_device/connect_device_flow.h"
#include "app/screens/connect_device/connect_device_kit.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/app_version.h"

namespace {

// Tells whether the state is of the given type; stateAs() yields null when it is not.
template <typename State>
bool is(const DeviceScreenStatePtr& state) {
  return stateAs<State>(state.get()) != nullptr;
}

QWidget* centred(QWidget* child, QWidget* parent, Qt::Alignment alignment = Qt::AlignCenter) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  child->setParent(box);
  // With an alignment the child keeps its own size instead of being stretched over the box.
  layout->addWidget(child, 0, alignment);
  return box;
}

// The device's large picture standing on the bottom edge of the ellipse background.
class DevicePictureStage final : public QWidget {
 public:
  DevicePictureStage(BciDeviceType type, QWidget* parent) : QWidget(parent) {
    // Created before the picture so that it lies beneath it; later siblings are stacked on top.
    background_ = new AssetImageView(Assets::image::ellipse2.path(), ImageFit::contain, this);
    picture_ = new AssetImageView(DeviceTypeName::bigImagePath(type), ImageFit::contain, this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    background_->setGeometry(rect());
    // The picture is capped by the space there is. If units::h(350) is 350, a stage 500 high
    // places it at y = 150, and one 300 high gives it the full 300 from y = 0.
    const int height = std::min(qRound(units::h(350)), this->height());
    picture_->setGeometry(0, this->height() - height, width(), height);
  }

 private:
  AssetImageView* background_;
  AssetImageView* picture_;
};

}  // namespace

ConnectedDeviceScreen::ConnectedDeviceScreen(QWidget* parent) : QWidget(parent) {
  content_ = new QWidget(this);
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(0, 0, 0, 0);
  footer_ = new FooterSlot(this);
  // The content column is still empty here; rebuild() fills it.
  layOutConnectScreen(this, content_, footer_);
}

void ConnectedDeviceScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown many times, but the binding must be made only once.
  if (initialised_) return;
  bloc_ = maybeReadProvided<DeviceScreenBloc>(this);
  auth_ = maybeReadProvided<AuthCubit>(this);
  // Providers are looked up from the widget's place in the tree, so this happens on show and not
  // in the constructor. If one is missing, the flag stays unset and the next show tries again.
  if (!bloc_ || !auth_) return;
  initialised_ = true;
  initState();
}

void ConnectedDeviceScreen::initState() {
  // After the first frame the log store keeps only what this connection writes.
  QMetaObject::invokeMethod(
      this, [] { api::deleteNetworkLogsBufferFile(); }, Qt::QueuedConnection);
  // A battery state passes both filters, so it redraws and is recorded. The two failure states
  // reach only the listener, and the page is not redrawn for them.
  bind(this, bloc_,
       {.build = [this](const DeviceScreenStatePtr& state) { rebuild(state); },
        .buildWhen = [](const DeviceScreenStatePtr&,
                        const DeviceScreenStatePtr& state) { return is<DeviceBatteryUpdatedState>(state); },
        .listen = [this](const DeviceScreenStatePtr& state) { react(state); },
        .listenWhen =
            [](const DeviceScreenStatePtr&, const DeviceScreenStatePtr& state) {
              return is<DeviceNotConnectedState>(state) || is<ErrorDeviceConnectionState>(state) ||
                     is<DeviceBatteryUpdatedState>(state);
            }});
}

std::optional<DeviceInfo> ConnectedDeviceScreen::deviceRecord() const {
  if (!bloc_) return std::nullopt;
  return bloc_->connectedDeviceInfo();
}

void ConnectedDeviceScreen::rebuild(const DeviceScreenStatePtr& state) {
  const S& texts = connectTexts(this);
  if (body_) {
    // The old body is hidden at once and deleted later by the event loop, so it takes no room
    // beside its successor in the layout.
    body_->hide();
    body_->deleteLater();
  }
  const std::optional<DeviceInfo> device = deviceRecord();
  // The page has three stages: a large indicator without a device record, the picture with a small
  // indicator until the battery level arrives, then the full details.
  if (!device) {
    body_ = centred(new BciProgressIndicator(24, 4), content_);
  } else {
    body_ = new QWidget(content_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DevicePictureStage(device->type, body_), 4);
    auto* lower = new QWidget(body_);
    auto* lines = new QVBoxLayout(lower);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(qRound(units::h(4)));
    if (!state->batteryLevel) {
      lines->addStretch(1);
      lines->addWidget(new BciProgressIndicator(12, 4, lower), 0, Qt::AlignHCenter);
    } else {
      lines->addWidget(centredLabel(texts.device_connected(), AppTypography::body(), QColor(0xFF8A8A8A), lower));
      lines->addWidget(centredLabel(device->name, AppTypography::heading1(), Qt::white, lower));
      lines->addWidget(new BciBatteryIndicator(*state->batteryLevel, lower), 0, Qt::AlignHCenter);
      // A version "1.2" is shown as "v1.2"; dots hold the line's place until the version is known.
      auto* firmware =
          centredLabel(state->firmwareVersion ? QStringLiteral("v") + *state->firmwareVersion : QStringLiteral("..."),
                       AppTypography::body(), QColor(255, 255, 255, 153), lower);
      firmware->setObjectName(QStringLiteral("firmwareLine"));
      lines->addWidget(firmware);
      lines->addStretch(1);
    }
    column->addWidget(lower, 1);
  }
  content_->layout()->addWidget(body_);
  // The footer is set anew on each rebuild because Next is enabled only once a battery level is
  // present.
  footer_->set({.onPressed = [this] { next(); },
                .text = texts.global_next(),
                .onCancelPressed = [this] { back(); },
                .cancelText = texts.global_back(),
                .isEnabled = state->batteryLevel.has_value(),
                .isLight = true});
}

QString ConnectedDeviceScreen::firmwareLine() const {
  // The search starts at body_, so an earlier body still waiting for deletion is not found. The
  // result is empty before the first rebuild and while the indicators are shown.
  auto* line = body_ ? body_->findChild<QLabel*>(QStringLiteral("firmwareLine")) : nullptr;
  return line ? line->text() : QString();
}

bool ConnectedDeviceScreen::showsBattery() const {
  return body_ && body_->findChild<BciBatteryIndicator*>() != nullptr;
}

void ConnectedDeviceScreen::react(const DeviceScreenStatePtr& state) {
  // The early return keeps a failed connection out of the log header and the onboarding record.
  if (is<DeviceNotConnectedState>(state) || is<ErrorDeviceConnectionState>(state)) {
    appRouter.goToRoot();
    showDeviceConnectionErrorPopUp(this);
    return;
  }
  recordEnvironment(*state);
}

// Runs for each battery state, so a firmware version that arrives later replaces an earlier empty
// one. In the record the optionals are nested: the outer one is always set and the inner one may
// be empty, so an unknown firmware is passed on as an explicit empty value.
void ConnectedDeviceScreen::recordEnvironment(const DeviceScreenState& state) {
  const std::optional<QString> firmware = state.firmwareVersion;
  const std::optional<DeviceInfo> device = deviceRecord();
  // Only the log header is covered by the try block; an exception from the onboarding update below
  // is not caught here.
  try {
    std::optional<api::EnvironmentDevice> environment;
    if (device) environment = api::EnvironmentDevice{.name = device->name, .serialNumber = device->id};
    api::writeEnvironmentInfoLogs(environment, firmware.value_or(QString()));
  } catch (const std::exception&) {
    // The header is a diagnostic; the onboarding record is stored all the same.
  }
  // The backend reads no Linux value in this record; "unknown" is one of its names.
  const Onboarding onboarding = auth_->onboarding().copyWith(
      {.appVersion = std::make_optional(std::optional<QString>(applicationVersionText())),
       .firmware = std::make_optional(firmware),
       .serial = std::make_optional(device ? std::optional<QString>(device->id) : std::nullopt),
       .formFactor = std::make_optional(device ? std::optional<QString>(device->name) : std::nullopt),
       .os = std::make_optional(std::optional<api::OperationSystem>(api::OperationSystem::unknown))});
  auth_->updateSettings(onboarding.toJson());
}

void ConnectedDeviceScreen::next() {
  // Users whose record has learnCalibration set go straight to the electrode check, with no lost
  // contact. The others, and the case without a record holder, get the help page first.
  if (auth_ && auth_->onboarding().learnCalibration) {
    connect_device_flow::goToElectrodesConnect(false);
  } else {
    connect_device_flow::goToFaqResistance();
  }
}

void ConnectedDeviceScreen::back() {
  if (!bloc_) return appRouter.goToRoot();
  // The root route is opened only when the reset has finished, whatever its result. The callback
  // captures nothing, so it does not depend on this screen still existing.
  bloc_->resetDevice([](AsyncResult) { appRouter.goToRoot(); });
}
