// The Pelmora protocol's construction and teardown: identification, the
// channels, the first reads, the handlers and the worker. The other jobs are in
// the files named in pelmora_ble_members.h.

#include "devices/protocols/pelmora/pelmora_ble_protocol.h"

#include <spdlog/spdlog.h>

#include <string>
#include <thread>

#include "devices/protocols/detached_worker.h"
#include "devices/protocols/device_information.h"
#include "devices/protocols/format_c_string.h"
#include "devices/protocols/pelmora/pelmora_ble_members.h"
#include "devices/protocols/rt_exception.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice::Pelmora {

using Utility::rt_exception;
using namespace std::chrono_literals;

namespace {

// Upper bound on how long the destructor blocks. A worker still busy after it finishes on its own
// reference to the members.
constexpr auto kStopTimeout = 2000ms;

// The vendor identifiers, formatted as the device family names them.
struct VendorUuids {
  Utility::UUID acsService, acsStatus, acsConfig, acsCommand, acsData;
  Utility::UUID fsService, fsStatus, fsRequest, fsReply, fsData;
};

// Builds the ten identifiers by putting the two family digits at the end of each pattern:
// "...E50E24DC72%s" with "97" gives "...E50E24DC7297". The two services differ only in DC72
// against DC82. The initialisers are matched to the fields by position and share one type, so a
// swapped pair would still compile and bind the wrong channel.
VendorUuids vendorUuids() {
  using kestrel::utils::FormatCString;
  const std::string family = "97";
  return {
      Utility::UUID(FormatCString("7E400001-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400002-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400003-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400004-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400005-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400001-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400002-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400003-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400004-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400005-B534-F393-68A9-E50E24DC82%s", family)),
  };
}

constexpr Utility::UUID kBatteryService = BLE::bluetoothBaseUuid(0x180F);
constexpr Utility::UUID kBatteryLevel = BLE::bluetoothBaseUuid(0x2A19);

// The channel must not be null, since it is dereferenced at once. A channel without info counts as
// lacking the mode.
bool has(const std::shared_ptr<BLE::IBLEChannel>& channel, std::int32_t mode) {
  const auto info = channel->channelInfo();
  return info && info->hasMode(mode);
}

// A null channel is skipped, which lets the optional file-system channels be passed without a
// check. If the event bus has already expired, the handler simply stays unsubscribed.
void subscribe(const std::shared_ptr<BLE::IBLEChannel>& channel,
               const std::shared_ptr<BLE::IBLEChannel::NotificationBus::Function>& handler) {
  if (!channel) return;
  if (const auto bus = channel->eventBus().lock()) bus->subscribe(handler);
}

}  // namespace

void stopNotifications(const std::shared_ptr<BLE::IBLEChannel>& channel) noexcept {
  if (!channel) return;
  // Nothing may escape here: the callers are the destructor and the constructor's catch block,
  // where a second exception would end the program or replace the one being reported.
  try {
    channel->stopNotify();
  } catch (...) {
    spdlog::warn("Stop notify failed: [{}]", channel->channelInfo() ? channel->channelInfo()->id() : "");
  }
}

// Creates the shared members and the handlers first, then leaves every step that talks to the
// device to construct(). Whatever construct() throws reaches the caller as an rt_exception, after
// the partial setup has been undone.
PelmoraBleProtocol::PelmoraBleProtocol(const std::shared_ptr<BLE::IBLEDevice>& device,
                                       BLE::ChannelMap deviceInfoService)
    : m_(std::make_shared<Members>(std::move(deviceInfoService))) {
  // The handlers capture this shared pointer and not `this`, so a notification still running while
  // the protocol is destroyed works on live state.
  const auto members = m_;
  auto bind = [&members](void (Members::*handler)(const Bytes&)) {
    return std::make_shared<BLE::IBLEChannel::NotificationBus::Function>(
        [members, handler](const Bytes& bytes) { ((*members).*handler)(bytes); });
  };
  batteryHandler_ = bind(&Members::onBattery);
  dataHandler_ = bind(&Members::onData);
  fsCommandHandler_ = bind(&Members::parseCommandReply);
  fsStatusHandler_ = bind(&Members::parseFSStatus);
  fsDataHandler_ = bind(&Members::parseFileStream);
  try {
    construct(device);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the teardown is repeated here. The
    // failure may have come before bindChannels() set the channels; null ones are ignored.
    stopNotifications(m_->batteryChannel);
    stopNotifications(m_->acsDataChannel);
    m_->running = false;
    // Releasing the handlers ends their subscriptions; no notification reaches
    // the half-built object.
    batteryHandler_.reset();
    dataHandler_.reset();
    fsCommandHandler_.reset();
    fsStatusHandler_.reset();
    fsDataHandler_.reset();
    try {
      // Rethrows the exception still being handled, to sort it by type. An rt_exception passes on
      // unchanged and keeps its code; anything else is wrapped in a new one with the creation
      // prefix.
      throw;
    } catch (const rt_exception& e) {
      Utility::logRtException("Failed create Pelmora BLE Protocol: [{}] Code: [{}]", e.what(), e.code());
      throw;
    } catch (const std::exception& e) {
      spdlog::error("Failed create Pelmora BLE Protocol: {}", e.what());
      throw rt_exception(std::string("Failed create Pelmora BLE Protocol: ") + e.what());
    } catch (...) {
      spdlog::error("Failed create Pelmora BLE Protocol.");
      throw rt_exception("Failed create Pelmora BLE Protocol.");
    }
  }
}

// Brings the device up in a fixed order: identification, channels, first reads, subscriptions,
// status, worker. Each step relies on the ones before it, and an exception from any of them
// abandons the construction.
void PelmoraBleProtocol::construct(const std::shared_ptr<BLE::IBLEDevice>& device) {
  Members& m = *m_;
  if (m.deviceInfoService.empty()) throw rt_exception("DeviceInfo Service cannot be empty.");
  DeviceInfoRecord record;
  const std::atomic<bool> noAbort{false};
  readDeviceInformation(m.deviceInfoService, record, noAbort);
  // Must be stored before bindChannels(), which reads the versions and the model from here.
  m.deviceInfo.store(record);
  bindChannels(device);
  m.fetchAdcConfig();
  m.fetchBatteryPower();
  subscribe(m.batteryChannel, batteryHandler_);
  m.batteryChannel->startNotify();
  // Subscribed before fetchStatus(), because a status record that reports a running measurement
  // turns the data notifications on, and packets arriving without a handler would be lost.
  subscribe(m.acsDataChannel, dataHandler_);
  subscribe(m.fsReplyChannel, fsCommandHandler_);
  subscribe(m.fsStatusChannel, fsStatusHandler_);
  subscribe(m.fsDataChannel, fsDataHandler_);
  m.fetchStatus();
  m.fetchFSStatus();
  m.supportedCommands = {0, 1, 2, 3, 25, 26, 21, 22, 31, 32, 33};
  m.supportedParameters = {{0, 0},  {1, 2},  {2, 0},  {3, 0},  {5, 0},  {6, 0},  {16, 0}, {20, 2},
                           {21, 0}, {22, 0}, {27, 0}, {30, 1}, {31, 0}, {33, 1}, {34, 0}, {35, 0}};
  m.supportedFeatures = {0, 4, 9};
  // Set before the worker starts: its loop runs until this flag is cleared, so a worker that found
  // it false would end at once.
  m.running = true;
  workerDone_ =
      Utility::startDetachedWorker([members = m_, mode = m.ampMode.load(),
                                    fsStatus = m.fsStatus.load()] { Members::workerLoop(members, mode, fsStatus); },
                                   workerThread_);
}

// Accepts only a device with nonzero hardware and firmware majors and model major 100; 101, for
// example, is rejected. Then looks up the nine channels and checks the five required ones.
void PelmoraBleProtocol::bindChannels(const std::shared_ptr<BLE::IBLEDevice>& device) {
  Members& m = *m_;
  const auto info = m.deviceInfo.load();
  if (info.hardwareMajor == 0 || info.firmwareMajor == 0) {
    throw rt_exception("Device unsupported. Failed recognized the device version");
  }
  if (info.modelMajor != 100) throw rt_exception("Device unsupported. Failed recognized the device Family");
  const auto ids = vendorUuids();
  auto lookup = [&device](const Utility::UUID& service, const Utility::UUID& characteristic) {
    return BLE::findChannel(device->channels(), service, characteristic);
  };
  m.batteryChannel = lookup(kBatteryService, kBatteryLevel);
  m.acsStatusChannel = lookup(ids.acsService, ids.acsStatus);
  m.acsConfigChannel = lookup(ids.acsService, ids.acsConfig);
  m.acsCommandChannel = lookup(ids.acsService, ids.acsCommand);
  m.acsDataChannel = lookup(ids.acsService, ids.acsData);
  // The four file-system channels may stay null: no check below covers them.
  m.fsStatusChannel = lookup(ids.fsService, ids.fsStatus);
  m.fsRequestChannel = lookup(ids.fsService, ids.fsRequest);
  m.fsReplyChannel = lookup(ids.fsService, ids.fsReply);
  m.fsDataChannel = lookup(ids.fsService, ids.fsData);

  // These checks must precede the mode checks, as has() dereferences its channel.
  if (!m.batteryChannel) throw rt_exception("Battery Channel cannot be null.");
  if (!m.acsStatusChannel) throw rt_exception("ACS Status Channel cannot be null.");
  if (!m.acsConfigChannel) throw rt_exception("ACS Config Channel cannot be null.");
  if (!m.acsCommandChannel) throw rt_exception("ACS Command Channel cannot be null.");
  if (!m.acsDataChannel) throw rt_exception("ACS Data Channel cannot be null.");

  using enum TsDevice::ChannelMode;
  if (!has(m.batteryChannel, Notify) || !has(m.batteryChannel, Read)) {
    throw rt_exception("Battery characteristic must have both read and notify properties");
  }
  if (!has(m.acsStatusChannel, Notify) || !has(m.acsStatusChannel, Read)) {
    throw rt_exception("ACS Status characteristic must have both read and notify properties");
  }
  if (!has(m.acsConfigChannel, Read) || !has(m.acsConfigChannel, Write)) {
    throw rt_exception("ACS Config characteristic must have both read and write properties");
  }
  if (!has(m.acsCommandChannel, Write)) throw rt_exception("ACS Command characteristic must have write property");
  if (!has(m.acsDataChannel, Notify)) throw rt_exception("ACS Data characteristic must have notify property");
}

PelmoraBleProtocol::~PelmoraBleProtocol() {
  // Cleared before the notify() below, so that the woken worker finds the flag already false. The
  // other order could wake it too early and leave it waiting again.
  m_->running = false;
  // Makes a read that is being retried give up instead of using its remaining attempts.
  m_->stopRequested = true;
  stopNotifications(m_->batteryChannel);
  stopNotifications(m_->acsDataChannel);
  m_->dataReady->notify();
  // Released from the worker's own delivery, the worker (which holds the
  // members) ends once that returns.
  if (workerDone_.valid() && std::this_thread::get_id() != workerThread_) workerDone_.wait_for(kStopTimeout);
  Utility::logTrace("[PelmoraBleProtocol]:[deleted]");
}

}  // namespace TsDevice::Pelmora
