// Construction, the library connection, the search, the lock and the device's reports.

#include "app/bloc/device/kestrel_device_screen_bloc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStorageInfo>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/api/service/base_api_service.h"
#include "app/api/service/token_service.h"
#include "app/bloc/device/device_screen_bloc_log.h"
#include "app/generated/l10n.h"
#include "app/utils/debug_trace.h"
#include "app/utils/local_notification.h"
#include "app/utils/scheduler.h"

namespace {

using namespace std::chrono_literals;
using namespace device_screen_bloc_detail;

// A client without a library handle, held when the library cannot be opened.
class EmptyClient final : public Client {
 public:
  EmptyClient() = default;
};

// Less than this is free where the library records: the recording stopped for want of space.
constexpr qint64 kRecordingSpaceFloor = 64LL * 1024 * 1024;

bool recordingDiskLooksFull() {
  // The library's data folder by the library's own rule ("Kestrel Data" in the user's
  // data folder); its disk when the folder is not there.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QStorageInfo disk(QDir(data).exists(QStringLiteral("Kestrel Data")) ? data + QStringLiteral("/Kestrel Data")
                                                                            : data);
  return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kRecordingSpaceFloor;
}

}  // namespace

KestrelDeviceScreenBloc::KestrelDeviceScreenBloc(std::shared_ptr<ChartScreenBloc> chart,
                                                 std::shared_ptr<CourseScreenBloc> course,
                                                 std::shared_ptr<StatisticsCubit> statistics,
                                                 DeviceScreenBlocSettings settings)
    : DeviceScreenBloc(makeDeviceState<LoadingDeviceScreenState>()),
      connection_(settings.deviceType, connectionHandlers()),
      sessionStart_(sessionHandlers()),
      chartScreenBloc(std::move(chart)),
      courseScreenBloc(std::move(course)),
      statisticsCubit(std::move(statistics)),
      settings_(std::move(settings)) {
  apiService = settings_.apiService;
  if (!apiService) console(QStringLiteral("🔌 No backend client: nothing is uploaded"));
  tokenService_ = settings_.tokenService;
  if (tokenService_) signedOut_ = tokenService_->onLogout([this] { withdrawAccessToken(); });
  if (!settings_.makeAudioPlayer)
    settings_.makeAudioPlayer = [] { return std::shared_ptr<AudioPlayer>(makeAudioPlayer()); };
  audioPlayer = settings_.makeAudioPlayer();
  try {
    client_ = Client::create();
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 The device library cannot be opened: %1").arg(errorText(error)));
  }
  if (!client_) client_ = std::make_shared<EmptyClient>();
}

KestrelDeviceScreenBloc::~KestrelDeviceScreenBloc() { onClose(); }

void KestrelDeviceScreenBloc::onClose() {
  for (Subscription* timer :
       {&pumpTimer_, &refreshTimer_, &resistanceSwitch_, &productivityTimer, &fatigueTimer, &dbTimer})
    timer->cancel();
  connection_.cancelTimers();
  sessionStart_.stopWatch();
  oneShots_.clear();
  // The icon goes with the holder: at logout the client is destroyed before the device
  // could report its loss. Dropping the tray removes its icon and stops its title timer.
  systemTray.reset();
}

void KestrelDeviceScreenBloc::keepTimer(Subscription timer) {
  std::erase_if(oneShots_, [](const Subscription& s) { return !s.active(); });
  oneShots_.push_back(std::move(timer));
}

DeviceConnection::Handlers KestrelDeviceScreenBloc::connectionHandlers() {
  return {
      .devicesFound = [this](const std::vector<DeviceInfo>& list) { onDevicesListReceived(list); },
      .devices = [this]() -> const std::vector<DeviceInfo>& { return reports_.devices(); },
      .awaitedDeviceListed = [this](const DeviceInfo& chosen) { funlockDevice(chosen); },
      .connectionStateChanged = [this](int state) { deviceConnectionCallback(state); },
      .lockTimedOut = [this](const std::shared_ptr<Device>& made) { onLockTimedOut(made); },
  };
}

std::optional<DeviceModel> KestrelDeviceScreenBloc::deviceModel() const {
  if (connection_.model().id.isEmpty()) return std::nullopt;
  return connection_.model();
}

bool KestrelDeviceScreenBloc::isDeviceConnected() const {
  const auto& device = connection_.device();
  return device && device->isConnected();
}

bool KestrelDeviceScreenBloc::onCheckConnectDevice() const {
  return isDeviceConnected() && sessionStart_.session() != nullptr;
}

// ---- Starting the library connection --------------------------------------------------

void KestrelDeviceScreenBloc::startClient(const QString& accessToken, AsyncDone done) {
  try {
    sdkVersion_ = Client::getVersion();
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 No library version: %1").arg(errorText(error)));
  }
  appVersion_ = QCoreApplication::applicationVersion();
  console(
      QStringLiteral("%1 (%2) %3, library %4")
          .arg(QCoreApplication::applicationName(), QCoreApplication::organizationDomain(), appVersion_, sdkVersion_));
  startPump();
  refreshTimer_ = appScheduler().callEvery(1200s, [this] { onClientTokenHandler(); });
  try {
    client_->sendAppVersion2DB(appVersion_);
    installClientHandlers();
    client_->connectClientWithAccessTokenAndPlatformAddress(accessToken);
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 The library connection did not start: %1").arg(errorText(error)));
  }
  complete(done);
}

void KestrelDeviceScreenBloc::startPump() {
  // A destroyed client (logout) stops the pump instead of failing on every call.
  const auto alive = [this] {
    if (client_->hasHandle()) return true;
    pumpTimer_.cancel();
    return false;
  };
  const auto update = [this] {
    try {
      client_->update();
    } catch (const std::exception& error) {
      console(QStringLiteral("🔌 update: %1").arg(errorText(error)));
    }
  };
  int descriptor = -1;
  try {
    descriptor = client_->eventDescriptor();
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 No event descriptor, pumping every 20 ms: %1").arg(errorText(error)));
  }
  if (descriptor < 0) {
    pumpTimer_ = appScheduler().callEvery(20ms, [alive, update] {
      if (alive()) update();
    });
    return;
  }

  // The pump runs as soon as the library has something. Once it has had something again
  // twice in a row within a frame of the last pump, it is streaming densely: then the
  // notifier stays off and the pump looks again once a frame, as long as each look finds
  // something. The screens show no more than a frame's worth, so a dense stream wakes
  // this thread once a frame rather than for each message. Sparser input (the live screens'
  // results come every 50 to 150 ms) is pumped as it comes: a look that finds nothing would
  // cost a wake-up more. The looks fall midway between the frames that the pump which
  // started them marks: a source that sends once a frame would otherwise arrive just
  // before or just after each look by chance. Every pump carries the heartbeats; the slow
  // timer runs only when a whole heartbeat period went by without one.
  class Pump : public std::enable_shared_from_this<Pump> {
   public:
    Pump(int descriptor, std::function<bool()> alive, std::function<void()> update)
        : descriptor_(descriptor), alive_(std::move(alive)), update_(std::move(update)) {}

    void start() {
      // The notifier may be stopped from inside its own signal: it is deleted later.
      notifier_ = {new QSocketNotifier(descriptor_, QSocketNotifier::Read), [](QSocketNotifier* n) {
                     n->setEnabled(false);
                     n->deleteLater();
                   }};
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                       [self = weak_from_this()] { later(self, &Pump::run); });
      lastRun_ = appScheduler().now();
      heartbeatAfter(kHeartbeatPump);
    }
    void stop() {
      stopped_ = true;
      timer_.cancel();
      notifier_.reset();
    }

   private:
    // Runs `step` on the pump if it is still there, keeping it alive meanwhile.
    static void later(const std::weak_ptr<Pump>& weak, void (Pump::*step)()) {
      if (const auto self = weak.lock(); self && !self->stopped_) (self.get()->*step)();
    }
    // The notifier saw something.
    void run() {
      const auto now = appScheduler().now();
      closeRuns_ = now - lastNotified_ < kPumpFrame ? closeRuns_ + 1 : 0;
      lastNotified_ = now;
      if (!pumped()) return;
      if (closeRuns_ < 2) return heartbeatAfter(kHeartbeatPump);
      closeRuns_ = 0;
      notifier_->setEnabled(false);
      nextLook_ = lastRun_ + kPumpFrame + kPumpFrame / 2;
      lookLater();
    }
    void look() {
      if (!alive_()) return;
      if (!readable()) {
        notifier_->setEnabled(true);
        return heartbeatAfter(lastRun_ + kHeartbeatPump - appScheduler().now());
      }
      if (!pumped()) return;
      // On the same grid, a frame skipped if this thread was held that long.
      do nextLook_ += kPumpFrame;
      while (nextLook_ <= appScheduler().now());
      lookLater();
    }
    void lookLater() {
      timer_ = appScheduler().callAfter(nextLook_ - appScheduler().now(),
                                        [self = weak_from_this()] { later(self, &Pump::look); });
    }
    // A whole period without a pump.
    void heartbeat() {
      if (pumped()) heartbeatAfter(kHeartbeatPump);
    }
    // Pumps once; false when the pump stopped meanwhile (a logout, or a library call
    // that ended it).
    bool pumped() {
      if (!alive_()) return false;
      lastRun_ = appScheduler().now();
      update_();
      return !stopped_;
    }
    void heartbeatAfter(Scheduler::Duration delay) {
      timer_ = appScheduler().callAfter(std::max(delay, Scheduler::Duration(0)),
                                        [self = weak_from_this()] { later(self, &Pump::heartbeat); });
    }
    bool readable() const {
      pollfd entry{descriptor_, POLLIN, 0};
      return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
    }

    int descriptor_;
    std::function<bool()> alive_;
    std::function<void()> update_;
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier*)> notifier_{nullptr, nullptr};
    Subscription timer_;
    Scheduler::Duration lastRun_{0};
    Scheduler::Duration nextLook_{0};
    // The notifier's last pump, and its pumps in a row each within a frame of the one before.
    Scheduler::Duration lastNotified_{-kHeartbeatPump};
    int closeRuns_ = 0;
    bool stopped_ = false;
  };
  auto pump = std::make_shared<Pump>(descriptor, alive, update);
  pump->start();
  pumpTimer_ = Subscription([pump] { pump->stop(); });
}

void KestrelDeviceScreenBloc::installClientHandlers() {
  client_->onConnected = [this] { onClientConnected(); };
  client_->onError = [this](ClientError error) { onClientConnectError(error); };
  client_->onDisconnected = [this](DisconnectReason reason) { onClientDisconnected(reason); };
  client_->onTokenRefreshRequested = [this] { onClientTokenHandler(); };
}

void KestrelDeviceScreenBloc::setAccessToken(const std::optional<QString>& accessToken) {
  if (!accessToken) return;
  try {
    client_->refreshToken(*accessToken);
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 refreshToken: %1").arg(errorText(error)));
  }
}

void KestrelDeviceScreenBloc::withdrawAccessToken() {
  if (!client_->hasHandle()) return;
  try {
    client_->refreshToken(QString());
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 refreshToken: %1").arg(errorText(error)));
  }
}

void KestrelDeviceScreenBloc::onClientTokenHandler(AsyncDone done) {
  try {
    if (!tokenService_) {
      console(QStringLiteral("🔌 No token store: the library's token is not refreshed."));
      return complete(done);
    }
    const auto refresh = tokenService_->getRefreshToken();
    if (!refresh || refresh->isEmpty()) {
      console(QStringLiteral("🔌 Refresh token is null or empty. Cannot refresh."));
      return complete(done);
    }
    // The app's one pair: refreshed together with any refresh the backend client runs,
    // stored for the app, and its access token handed to the library.
    tokenService_->refreshShared(
        [this, alive = aliveToken(), tokens = tokenService_, done](api::RefreshOutcome outcome) {
          if (!alive.alive()) return complete(done);
          if (outcome.status == api::RefreshOutcome::Status::unreachable) {
            // Only the error's kind, method, path and status: never a token.
            console(QStringLiteral("🔌 Error refreshing token: %1").arg(outcome.error));
            return complete(done);
          }
          if (!outcome.refreshed()) {
            console(QStringLiteral("🔌 Refresh failed: Invalid response from server"));
            return complete(done);
          }
          setAccessToken(tokens->getAccessToken());
          complete(done);
        });
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 Error refreshing token: %1").arg(errorText(error)));
    complete(done);
  }
}

void KestrelDeviceScreenBloc::onClientConnected() {
  // The library connected with the pair of the sign-in, which is fresh: it is refreshed
  // when the library asks and on the refresh timer, not here.
  try {
    connection_.installLocator(*client_);
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 No device locator: %1").arg(errorText(error)));
  }
}

void KestrelDeviceScreenBloc::onClientConnectError(ClientError error) {
  console(QStringLiteral("🔌 Client error %1").arg(enumText(error)));
  if (error == ClientError::deviceError) onRecordingStopped();
  if (error == ClientError::recordingFallsBehind) onRecordingFallsBehind();
}

QString KestrelDeviceScreenBloc::recordingSession() const {
  try {
    return sessionStart_.uuid();
  } catch (const std::exception&) {
    return {};
  }
}

void KestrelDeviceScreenBloc::onRecordingStopped() {
  // Without a session nothing is recorded, so nothing stopped.
  if (!sessionStart_.session()) return;
  const QString session = recordingSession();
  // The library stops a session's recording once and reports it again on later write
  // attempts: the user hears of it once per session.
  if (recordingStopTold_ == session) return;
  recordingStopTold_ = session;
  bool full = false;
  try {
    full = settings_.recordingDiskFull ? settings_.recordingDiskFull() : recordingDiskLooksFull();
  } catch (const std::exception&) {
  }
  showBciLocalNotification(
      notificationText(full ? &S::notification_recordingStoppedNoSpace : &S::notification_recordingStoppedWriteFailed));
}

void KestrelDeviceScreenBloc::onRecordingFallsBehind() {
  // The recording goes on without the blocks the disk could not take; the library
  // says so once a session, and the user hears of it once a session.
  if (!sessionStart_.session()) return;
  const QString session = recordingSession();
  if (recordingBehindTold_ == session) return;
  recordingBehindTold_ = session;
  showBciLocalNotification(notificationText(&S::notification_recordingFallsBehind));
}

void KestrelDeviceScreenBloc::onClientDisconnected(DisconnectReason reason) {
  console(QStringLiteral("🔌 Client disconnected: %1").arg(enumText(reason)));
  resetDevice();
  deleteDevices({});
}

// ---- Search and lock --------------------------------------------------------------------

void KestrelDeviceScreenBloc::onClickedRequestDevices(bool search, const std::optional<QString>& deviceId,
                                                      AsyncDone done) {
  try {
    if (search) emitNew(make<SearchDeviceScreenState>());
    connection_.dropDevice();
    connection_.ensureLocator(*client_);
    if (deviceId) {
      const auto& devices = reports_.devices();
      const auto entry = std::ranges::find_if(devices, [&](const DeviceInfo& info) { return info.id == *deviceId; });
      if (entry == devices.end()) throw std::runtime_error("No device " + deviceId->toStdString() + " in the list");
      connection_.await(*entry);
    }
    if (search) connection_.requestDevices();
  } catch (const std::exception& error) {
    console(QStringLiteral("err:  %1").arg(errorText(error)));
    emitNew(make<DeviceNotConnectedState>());
  }
  complete(done);
}

void KestrelDeviceScreenBloc::onDevicesListReceived(const std::vector<DeviceInfo>& list) {
  reports_.setDevices(list);
  if (!connection_.model().id.isEmpty()) return;
  auto state = make<DataSearchDeviceScreenState>();
  state->devices = reports_.devices();
  emitNew(state);
}

void KestrelDeviceScreenBloc::funlockDevice(const DeviceInfo& info, AsyncDone done) {
  try {
    auto connecting = make<DeviceConnectionState>();
    connecting->devices = reports_.devices();
    emitNew(connecting);
    connection_.lock(info);
  } catch (const std::exception& error) {
    console(QStringLiteral("🔌 Lock failed: %1").arg(errorText(error)));
    emitNew(make<DeviceNotConnectedState>());
  }
  complete(done);
}

// Given up after 15 s without a connected report.
void KestrelDeviceScreenBloc::onLockTimedOut(const std::shared_ptr<Device>& made) {
  // An error state already current is not emitted again.
  if (!stateAs<ErrorDeviceConnectionState>(state().get())) emitNew(make<ErrorDeviceConnectionState>());
  connection_.abandonLock(made);
  emitNew(make<DataSearchDeviceScreenState>());
  emitNew(make<DeviceNotConnectedState>());
}

// ---- Connection state -------------------------------------------------------------------

void KestrelDeviceScreenBloc::deviceConnectionCallback(int connection, AsyncDone done) {
  reports_.setConnectionState(connection);
  auto received = make<DeviceConnectionReceivedState>();
  received->connectionState = connection;
  emitNew(received);
  if (connection == 1) return onDeviceConnected(done);
  onDeviceLost(connection, done);
}

void KestrelDeviceScreenBloc::onDeviceConnected(AsyncDone done) {
  if (!connection_.device()) return complete(done);
  switchMode(DeviceMode::idle);
  switchMode(DeviceMode::stopPPG);
  _initTray([this, alive = aliveToken(), done](AsyncResult) {
    if (!alive.alive()) return complete(done);
    connection_.stopLockWatch(true);
    _initDeviceResistanceCallback();
    _initBatteryCallback();
    resistanceSwitch_ = appScheduler().callAfter(1400ms, [this] { switchMode(DeviceMode::resistance); });
    complete(done);
  });
}

// The device loss, in order: the course and the user indexes, then (with a device held)
// the device's state, tray, metrics, session and player, then the device and locator and
// the productivity cycle. The statistics request starts first but nothing waits on it:
// without a network it is held until the network returns, and the loss must not be.
void KestrelDeviceScreenBloc::onDeviceLost(int connection, AsyncDone done) {
  connection_.stopLockWatch(false);
  if (statisticsCubit) statisticsCubit->getLastIapfs({});
  if (courseScreenBloc) {
    courseScreenBloc->deviceDisconnected();
    courseScreenBloc->setTrainingRelaxBaseline(0);
  }
  calibration_.clearIaf();
  if (!connection_.device()) {
    showBciLocalNotification(notificationText(&S::notification_failedToConnectToDevice));
    return finishDeviceLoss(connection, done);
  }
  resetAfterDisconnect();
  _resetTray([this, alive = aliveToken(), connection, done](AsyncResult) {
    if (!alive.alive()) return complete(done);
    stopLostDevicesSession();
    finishDeviceLoss(connection, done);
  });
}

void KestrelDeviceScreenBloc::stopLostDevicesSession() {
  sessionStart_.dropMetrics();
  if (sessionStart_.stopSession()) dbTimer.cancel();
  if (connection_.device() && connection_.device()->handle() != 0) {
    audioPlayer->release();
    // The released player has no source any more: the next calibration gets a new one.
    audioPlayer = settings_.makeAudioPlayer();
    showBciLocalNotification(notificationText(&S::notification_deviceDisconnected));
  } else {
    showBciLocalNotification(notificationText(&S::notification_failedToConnectToDevice));
  }
}

void KestrelDeviceScreenBloc::finishDeviceLoss(int connection, AsyncDone done) {
  isCourseRunning = false;
  connection_.dropDeviceAndLocator();
  resetProductivityCycle();
  if (connection == 2) emitNew(make<ErrorDeviceConnectionState>());
  emitNew(make<DeviceNotConnectedState>());
  complete(done);
}

void KestrelDeviceScreenBloc::resetProductivityCycle() {
  productivityTimer.cancel();
  productivityFinishPending = true;
  isProductivityCycleActive = false;
  isCollectingFatigueAfter = false;
  isCollectingFatigueBefore = false;
  fatigueAccumulation = 0;
}

void KestrelDeviceScreenBloc::switchMode(DeviceMode mode) {
  const auto& device = connection_.device();
  if (!device) return;
  reports_.clearBatterySamples();
  console(QStringLiteral("🔌 switchMode %1").arg(enumText(mode)));
  logged([&] { device->switchDeviceMode(mode); });
}

void KestrelDeviceScreenBloc::_initDeviceResistanceCallback() {
  const auto& device = connection_.device();
  if (!device) return;
  device->onResistances = [this](const std::vector<Resistance>& list) { _onDevicesListResistance(list); };
}

void KestrelDeviceScreenBloc::_initBatteryCallback() {
  const auto& device = connection_.device();
  if (!device) return;
  device->onBatteryCharge = [this](int percent) { _onDeviceBatteryReceived(percent); };
}

// ---- Resistances and battery ------------------------------------------------------------

void KestrelDeviceScreenBloc::_onDevicesListResistance(std::vector<Resistance> list) {
  reports_.addResistances(std::move(list), connection_.model().name == QStringLiteral("Headband"));
  QStringList line;
  for (const auto& entry : reports_.resistances()) {
    const double kiloOhms = std::isnan(entry.ohms) ? 0 : std::clamp(entry.ohms / 1000, 0.0, 3000.0);
    line << QStringLiteral("%1 %2%3")
                .arg(entry.channelName)
                .arg(std::floor(kiloOhms))
                .arg(kiloOhms < 1000 ? QStringLiteral("✅") : QStringLiteral("❌"));
  }
  console(QStringLiteral("🔌 Resistances: %1").arg(line.join(QStringLiteral(", "))));
  emitResistanceState();
}

void KestrelDeviceScreenBloc::emitResistanceState() {
  auto state = make<DataResistanceScreenState>();
  state->resistances = reports_.resistances();
  state->batteryLevel = reports_.batteryLevel();
  state->contactFlags = reports_.electrodeContacts();
  emitNew(state);
}

void KestrelDeviceScreenBloc::_onDeviceBatteryReceived(int percent) {
  if (!reports_.addBatterySample(percent)) return;
  _checkBatteryNotificationThreshold();
  _buildTrayMenu({});
  auto battery = make<DeviceBatteryUpdatedState>();
  battery->resistances = reports_.resistances();
  battery->batteryLevel = reports_.batteryLevel();
  battery->firmwareVersion = firmwareVersion();
  emitNew(battery);
  emitResistanceState();
}

std::optional<QString> KestrelDeviceScreenBloc::firmwareVersion() const {
  const auto& device = connection_.device();
  if (!device) return std::nullopt;
  try {
    return device->getFirmwareVersion();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KestrelDeviceScreenBloc::_checkBatteryNotificationThreshold() {
  if (!reports_.takeLowBatteryNotice()) return;
  showBciLocalNotification(notificationText(&S::notification_lowBattery));
}

// ---- Taking things down -----------------------------------------------------------------

void KestrelDeviceScreenBloc::resetDevice(AsyncDone done) {
  connection_.reset();
  onClickedRequestDevices(true, std::nullopt, std::move(done));
}

void KestrelDeviceScreenBloc::deleteDevices(AsyncDone done) {
  try {
    selectedDeviceIndex = -1;
    calibration_.clearIaf();
    resetAfterDisconnect();
    sessionStart_.dropMetrics();
    sessionStart_.dropSession();
    emitNew(make<LoadingDeviceScreenState>());
    connection_.disconnectDevice();
  } catch (const std::exception& error) {
    console(QStringLiteral("err delete bloc: %1").arg(errorText(error)));
  }
  complete(done);
}

void KestrelDeviceScreenBloc::resetAfterDisconnect() {
  sessionStart_.dropProcessors();
  live_.resetHeartRate();
  reports_.clear();
  resetFatigueScreen();
  endMeasurement();
}

void KestrelDeviceScreenBloc::endMeasurement() {
  replaceSeries();
  calibration_.resetSignalWatch();
  calibration_.clearIapf();
  isMonitoringStarted = false;
  isBaselineCalibrated = false;
  isCourseRunning = false;
  sessionStart_.stopWatch();
}

void KestrelDeviceScreenBloc::replaceSeries() {
  chartWindows_.replaceSeries();
  notifyReadings({Reading::chart});
}

void KestrelDeviceScreenBloc::disconnectDevice(AsyncDone done) {
  selectedDeviceIndex = -1;
  isMonitoringStarted = false;
  isBaselineCalibrated = false;
  reports_.clearContacts();
  deleteDevices(std::move(done));
}

std::optional<DeviceInfo> KestrelDeviceScreenBloc::connectedDeviceInfo() const {
  const auto& device = connection_.device();
  if (!device) return std::nullopt;
  return device->info();
}

void KestrelDeviceScreenBloc::changeTab(int index) {
  currentTab_ = index;
  if (!connection_.device())
    emitNew(make<LoadingDeviceScreenState>());
  else
    emitNew(make<DataNfbState>());
}

void KestrelDeviceScreenBloc::stopMonitoring() {
  clearEmotions();
  clearTrackingsBuffers();
  chartWindows_.clearStatePoints();
  if (courseScreenBloc) courseScreenBloc->setTrainingRelaxBaseline(0);
  isCourseRunning = false;
  resetProductivityCycle();
  calibration_.resetSignalWatch();
  calibration_.clearIapf();
  calibration_.clearIaf();
  isMonitoringStarted = false;
  isBaselineCalibrated = false;
  sessionStart_.stopWatch();
  if (connection_.device()) switchMode(DeviceMode::resistance);
  // The destroyed wrapper stays held with an empty handle.
  sessionStart_.destroyMetrics();
  if (sessionStart_.stopSession()) dbTimer.cancel();
  emitNew(make<DataNfbState>());
}
