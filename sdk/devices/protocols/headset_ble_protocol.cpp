/*
 * Runs a Bluetooth LE headset: sends command frames, follows the device's status packs and
 * delivers EEG, resistance, motion and PPG records to event buses. open() reads the device
 * information, finds the characteristics and starts a detached worker. Status notifications update
 * mode and battery, and hand command replies to execCmd(), which blocks its caller. The worker
 * drains the channel buffers and publishes according to the mode. Worker and status handler share
 * HeadsetState through shared pointers, so it can outlive the protocol object. Mode and stream
 * commands are serialized by commandLock_.
 */
#include "devices/protocols/headset_ble_protocol.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "Include/Core/queue_clock.h"
#include "devices/protocols/detached_worker.h"
#include "devices/protocols/device_information.h"
#include "devices/protocols/rt_exception.h"
#include "devices/transport/ble/ble_platform.h"

namespace TsDevice {

// Codes 0 to 3 fit the one error byte of a status pack; 513 to 517 do not, so they can only be set
// on this side. Any other code gives "UNKNOWN" rather than null, so the result can be appended to
// a string.
const char* errorCodeToString(std::int32_t code) {
  switch (code) {
    case 0: return "TDR_ERROR_NOERROR";
    case 1: return "TDR_ERROR_CMD_PARAM";
    case 2: return "TDR_ERROR_CMD_NOT_SUPPORT";
    case 3: return "TDR_ERROR_BUSSY";
    case 513: return "ERR_DATA_SEND";
    case 514: return "ERR_UNSUPPORTED_COMMAND";
    case 515: return "ERR_UNSUPPORTED_PARAM";
    case 516: return "ERR_UNSUPPORTED_PARAM_ACCESS";
    case 517: return "ERR_WRONG_PARAM_VALUE";
    default: return "UNKNOWN";
  }
}

// Error 0 becomes the default OpResult, which stands for success. Error 3, for example, gives a
// failed result with code 3 and the text "Device error: [TDR_ERROR_BUSSY]".
OpResult toOpResult(const OpCmdRes& result) {
  if (result.error == 0) return {};
  return {false, result.error, std::string("Device error: [") + errorCodeToString(result.error) + "]"};
}

namespace Tindra {

namespace {

constexpr auto kWriteRetryPause = std::chrono::milliseconds(250);
constexpr auto kReplySlice = std::chrono::milliseconds(100);
// 31 slices of 100 ms make a reply wait of about 3.1 s. Slicing it lets execCmd() notice a
// disconnection within about 100 ms instead of at the end.
constexpr int kReplySlices = 31;
// Far longer than the worker's 50 ms wake interval, so it runs out only when a pass is held up,
// for instance by a slow subscriber.
constexpr auto kWorkerStopWait = std::chrono::milliseconds(2000);
// The worker's record vectors have exactly this size and drain() writes into them without
// checking, so a larger batch needs larger vectors.
constexpr std::size_t kBatch = 64;

// The index must be a single digit and the suffix two characters, or the text loses its 8-4-4-4-12
// UUID shape. Index 1 is the service, 2 to 8 are its characteristics.
Utility::UUID familyUuid(int index, const std::string& suffix) {
  return Utility::UUID(fmt::format("7E40000{}-B534-F393-68A9-E50E24DCCA{}", index, suffix));
}

// A channel that gives no info counts as lacking the mode, so setupGatt() refuses it instead of
// dereferencing null.
bool hasMode(const std::shared_ptr<BLE::IBLEChannel>& channel, std::int32_t mode) {
  const auto info = channel->channelInfo();
  return info && info->hasMode(mode);
}

// Reads the newest records of `channel` from `index` on, at most kBatch; after
// an overrun it jumps to the newest kBatch and sets `lost`.
template <class Channel, class Record>
std::size_t drain(const Channel& channel, std::uint64_t& index, std::vector<Record>& out, bool* lost = nullptr) {
  const std::uint64_t total = channel.totalCount();
  if (total <= index) return 0;
  const std::uint64_t pending = total - index;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pending, kBatch));
  // More records are pending than the buffer holds, so the oldest are overwritten. With a capacity
  // of 500, a total of 1000 and an index of 100, 900 are pending: n is 64 and reading resumes at
  // 936.
  if (pending > channel.capacity()) {
    index = total - n;
    if (lost != nullptr) *lost = true;
  }
  const std::size_t read = channel.readData(out.data(), index, n);
  // Advances by what was really read, not by n, so records that a short read left out are tried
  // again on the next call.
  index += read;
  return read;
}

// Looks at the first `count` records only: the vectors keep their full batch size, and what lies
// beyond holds leftovers of earlier passes. Records with fewer than four values are dropped, so
// the result may be empty.
template <class Record>
std::vector<Record> withValues(const std::vector<Record>& records, std::size_t count,
                               std::size_t (*values)(const Record&)) {
  std::vector<Record> kept;
  kept.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (values(records[i]) >= 4) kept.push_back(records[i]);
  }
  return kept;
}

std::size_t signalValues(const _SignalData& record) { return record.Samples.size(); }
std::size_t resistValues(const _ResistData& record) { return record.Values.size(); }

}  // namespace

// ---------------------------------------------------------------- shared state

std::string HeadsetState::serial() const {
  // The serial number field may be filled to its last byte without a terminator, so the length is
  // bounded by the field size.
  const auto record = info.load();
  return std::string(record.serialNumber, strnlen(record.serialNumber, sizeof record.serialNumber));
}

// Splits the bytes into 4-byte packs: battery, error, mode, command id. All full packs go to the
// buffer, but the last alone sets the state. Nine bytes give two packs, a warning and one ignored
// byte. Called from the status notification and from readStatus(), not from the worker.
void HeadsetState::parseStatusPacks(const std::vector<std::uint8_t>& bytes) {
  const std::size_t count = bytes.size() / 4;
  std::vector<DevStatusPack> packs(count);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(packs[i].bytes.data(), bytes.data() + 4 * i, 4);
  statusBuffer.write(packs.data(), count);
  if (bytes.size() % 4 != 0) spdlog::warn("Error data length status. Device: [{}]", serial());
  if (count > 1) spdlog::trace("Recived more then one pack status: [{}]", count);
  // Without a full pack, battery and mode keep their values and no reply is reported.
  if (count == 0) {
    wake->notify();
    return;
  }
  const auto& last = packs.back().bytes;
  battery.store(last[0]);
  // Bits outside the family's mask are not part of the mode: with a mask of 0x0F, 0x13 would be
  // mode 3.
  const std::uint8_t newMode = last[2] & modeMask;
  const std::uint8_t previous = mode.exchange(newMode);
  // Leaving mode 3 or 4, also for one another, ends the signal notifications. signalCharacteristic
  // is null for the headphones, which stop theirs in restCommand().
  if (newMode != previous && (previous == 3 || previous == 4) && signalCharacteristic) {
    try {
      signalCharacteristic->stopNotify();
    } catch (const std::exception& e) {
      // The format text is picked at run time in setupGatt(), so it needs fmt::runtime; any
      // replacement must keep exactly two placeholders.
      spdlog::error(fmt::runtime(stopRxError), serial(), e.what());
    }
  }
  // Must follow the stop above: this wakes execCmd(), whose caller may start the signal
  // notifications again for the new mode, and a later stop would switch them off. A pack {90, 0,
  // 3, 3} reports battery 90, no error, mode 3, reply to command 3.
  cmdResultBus.notify(OpCmdRes{newMode, last[1], last[3]});
  wake->notify();
}

// Leaves `apply` for the worker, to run once the status reports `target`. A newer call replaces
// the older one.
void HeadsetState::armLateSwitch(std::uint8_t target, std::function<void()> apply) {
  {
    std::lock_guard lock(lateSwitchMutex);
    lateSwitch = std::move(apply);
    lateSwitchMode = target;
    // The atomic flag lets the worker skip the mutex on passes with nothing armed.
    lateSwitchArmed.store(true);
  }
  // The status may already be in.
  wake->notify();
}

void HeadsetState::dropLateSwitch() {
  // Declared before the lock, so it is destroyed after the unlock: whatever the callback captured
  // is released outside the mutex.
  std::function<void()> dropped;
  std::lock_guard lock(lateSwitchMutex);
  dropped.swap(lateSwitch);
  lateSwitchArmed.store(false);
}

void HeadsetState::runLateSwitch() {
  // Held while apply() runs, so dropLateSwitch() returns only when a running switch has finished.
  // For the same reason apply() must not arm or drop a switch itself.
  std::lock_guard lock(lateSwitchMutex);
  if (!lateSwitch || mode.load() != lateSwitchMode) return;
  std::function<void()> apply;
  // Taken out before the call, so the switch runs once even if apply() throws.
  apply.swap(lateSwitch);
  lateSwitchArmed.store(false);
  apply();
}

// The worker's loop. It keeps its own read index per channel and its own view of the mode, taken
// from the buffered packs, and calls the subscribers on this thread. A slow subscriber therefore
// delays all streams.
void HeadsetState::processChannels() {
  std::vector<_SignalData> signals(kBatch);
  std::vector<_ResistData> resists(kBatch);
  std::vector<_IMUData> motions(kBatch);
  std::vector<_FPGData> ppgs(kBatch);
  std::uint64_t signalIndex = 0;
  std::uint64_t resistIndex = 0;
  std::uint64_t imuIndex = 0;
  std::uint64_t fpgIndex = 0;
  std::size_t statusSeen = 0;
  std::uint8_t lastMode = 0;
  std::vector<double> values;
  while (running.load()) {
    // Returns on a wake-up or after the interval, so a cleared `running` is seen even when no data
    // arrives.
    wake->waitFor(50);
    try {
      if (!running.load()) break;
      const std::size_t statusTotal = statusBuffer.totalCount();
      if (statusTotal > statusSeen) {
        DevStatusPack pack;
        // Only the newest pack is published; older ones that arrived since the last pass are
        // skipped. lastMode starts at 0, so the first non-zero mode is reported as a change.
        statusBuffer.read(&pack, statusTotal - 1, 1);
        statusSeen = statusTotal;
        batteryBus.notify(pack.bytes[0]);
        const std::uint8_t newMode = pack.bytes[2] & modeMask;
        if (newMode != lastMode) {
          // Records of a resistance block left unfinished must not open the next one.
          if (lastMode == 4 && converter) converter->reset();
          lastMode = newMode;
          ampStatusBus.notify(static_cast<DevAmpStatus>(newMode));
        }
      }
      if (lateSwitchArmed.load()) runLateSwitch();
      if (!running.load()) break;

      // Every record that arrived since the last pass, a batch at a time: a burst
      // left for the next wake would only grow until the buffer overruns.
      for (;;) {
        bool lost = false;
        const std::size_t n = drain(*signal, signalIndex, signals, &lost);
        if (n == 0) break;
        // Records between the open resistance block and these are gone: the block's
        // values would mix samples of two blocks.
        if (lost && converter) converter->reset();
        // In other modes the records are still drained, so the index moves on and stale samples do
        // not appear when streaming starts.
        const bool publish = lastMode == 3 || (smartBand && lastMode == 5);
        if (publish) {
          const auto kept = withValues(signals, n, &signalValues);
          if (!kept.empty()) signalBus.notify(kept);
        } else if (lastMode == 4 && converter) {
          values.clear();
          // process() collects samples over several batches and reports when values are ready.
          // With fewer than four values nothing is published.
          if (converter->process(signals.data(), n, values) && values.size() >= 4) {
            const std::size_t channels = converter->getParam().channelsCount;
            _ResistData record;
            record.PackNum = signals[n - 1].PackNum;
            // Takes the last set of channel values: if 14 values came out for 7 channels, the
            // first 7 are passed over and the newest 7 are sent.
            record.Values.assign(values.end() - static_cast<std::ptrdiff_t>(std::min(channels, values.size())),
                                 values.end());
            resistBus.notify(std::vector<_ResistData>{std::move(record)});
          }
        }
        // A short batch means the buffer is drained. Checking `running` here keeps a long backlog
        // from delaying the shutdown.
        if (n < kBatch || !running.load()) break;
      }
      if (resist) {
        // Drained before the mode is checked, so readings that arrive outside modes 4 and 5 are
        // discarded. Like motion and PPG, this takes one batch per pass and leaves the rest for
        // the next.
        if (const std::size_t n = drain(*resist, resistIndex, resists); n > 0 && (lastMode == 4 || lastMode == 5)) {
          const auto kept = withValues(resists, n, &resistValues);
          if (!kept.empty()) resistBus.notify(kept);
        }
      }
      if (imu) {
        if (const std::size_t n = drain(*imu, imuIndex, motions); n > 0) {
          memsBus.notify(std::vector<_IMUData>(motions.begin(), motions.begin() + static_cast<std::ptrdiff_t>(n)));
        }
      }
      if (fpg) {
        if (const std::size_t n = drain(*fpg, fpgIndex, ppgs); n > 0) {
          fpgBus.notify(std::vector<_FPGData>(ppgs.begin(), ppgs.begin() + static_cast<std::ptrdiff_t>(n)));
        }
      }
    } catch (const Utility::rt_exception& e) {
      // An exception ends this pass only; the loop goes on with the next wake-up. Records already
      // drained in the failed pass are not delivered again.
      spdlog::warn("Process channel pack error: [{}] code: [{}]", e.what(), e.code());
    } catch (const std::exception& e) {
      spdlog::warn("Process channel pack error: {}", e.what());
    } catch (...) {
      spdlog::warn("Process channel pack error.");
    }
  }
  // Set under doneMutex so that the wait in stopWorker() cannot miss it. After this the worker no
  // longer uses the channels.
  std::lock_guard lock(doneMutex);
  done = true;
  doneCv.notify_all();
}

// ---------------------------------------------------------------- protocol

HeadsetBleProtocol::HeadsetBleProtocol(BLE::ChannelMap deviceInformation, std::uint8_t modeMask)
    : deviceInformation_(std::move(deviceInformation)), state_(std::make_shared<HeadsetState>(modeMask)) {}

HeadsetBleProtocol::~HeadsetBleProtocol() {
  // Waits for a switch the worker runs now; none runs after.
  state_->dropLateSwitch();
  // Both flags are set before any waiting: the first ends the worker's loop, the second cuts short
  // reads and reply waits that check for a disconnection.
  state_->running.store(false);
  state_->disconnected.store(true);
  if (status_) {
    try {
      status_->stopNotify();
    } catch (const std::exception& e) {
      spdlog::warn("Stopping the status notifications failed: {}", e.what());
    }
    if (const auto bus = status_->eventBus().lock()) bus->unsubscribe(statusHandler_);
  }
  statusHandler_.reset();
  // If the worker is still running it may be using these channels, so they are left to go with the
  // state it holds.
  if (stopWorker()) {
    // Released here, not by the worker's last reference: a channel stops its
    // notifications as it goes.
    state_->converter.reset();
    state_->fpg.reset();
    state_->imu.reset();
    state_->resist.reset();
    state_->signal.reset();
  }
}

// Returns true when no worker is left, false when it still runs. The caller must clear `running`
// first, or the worker does not end.
bool HeadsetBleProtocol::stopWorker() {
  if (!workerStarted_) return true;
  state_->wake->notify();
  // Released by the worker's own delivery (its last reference dropped in a
  // subscriber): the worker holds the state and ends after this returns.
  if (std::this_thread::get_id() == workerThread_) {
    std::lock_guard lock(state_->doneMutex);
    if (!state_->done) return false;
  }
  // The wait runs on the queue clock but asks no test clock to move for it: the
  // worker ends by itself within one of its 50 ms cycles.
  auto& state = *state_;
  const auto& clock = kestrel::event::GetQueueClock();
  clock.AddWaiter(state.doneMutex, state.doneCv);
  const auto due = clock.MonotonicNow() + kWorkerStopWait;
  bool ended = false;
  {
    std::unique_lock lock(state.doneMutex);
    while (!(ended = state.done) && clock.MonotonicNow() < due) clock.WaitUntil(state.doneCv, lock, due);
  }
  clock.RemoveWaiter(state.doneCv);
  if (!ended) spdlog::warn("The headset worker did not end in time; it ends on its own");
  // After a timeout the flag stays set, so a later call waits again; after a normal end it returns
  // at once.
  workerStarted_ = !ended;
  return ended;
}

// The order matters: information selects the profile, the profile selects the characteristics, and
// the status is read before the worker starts so that mode and battery are known. On failure
// notifications and worker are stopped and an rt_exception leaves.
void HeadsetBleProtocol::open(const std::shared_ptr<BLE::IBLEDevice>& device, const HeadsetFamily& family) {
  try {
    if (deviceInformation_.empty()) throw Utility::rt_exception("DeviceInfo Service cannot be empty.");
    DeviceInfoRecord record{};
    readDeviceInformation(deviceInformation_, record, state_->disconnected);
    state_->info.store(record);
    setupGatt(device, family);
    readStatus();
    fillSupportedSets();
    // Captures the shared state and not `this`, so a notification still being delivered during
    // destruction meets live data.
    statusHandler_ = std::make_shared<BLE::IBLEChannel::NotificationBus::Function>(
        [state = state_](const std::vector<std::uint8_t>& bytes) { state->parseStatusPacks(bytes); });
    if (const auto bus = status_->eventBus().lock()) bus->subscribe(statusHandler_);
    status_->startNotify();
    state_->running.store(true);
    Utility::startDetachedWorker([state = state_] { state->processChannels(); }, workerThread_);
    workerStarted_ = true;
    if (family.afterWorkerStarted) family.afterWorkerStarted();
    const auto current = mode();
    // The device may still be streaming from an earlier connection. This needs the status
    // subscription above, because the reply arrives through it.
    if (current == 3 || current == 4 || current == 5) setPowerDownMode();
  } catch (...) {
    if (status_) {
      try {
        status_->stopNotify();
      } catch (...) {
      }
    }
    state_->running.store(false);
    stopWorker();
    // Rethrows to sort by type: an rt_exception passes unchanged and keeps its code, others are
    // wrapped with the family's prefix.
    try {
      throw;
    } catch (const Utility::rt_exception& e) {
      spdlog::error("{}: [{}] Code: [{}]", family.failurePrefix, e.what(), e.code());
      throw;
    } catch (const std::exception& e) {
      spdlog::error("{}: {}", family.failurePrefix, e.what());
      throw Utility::rt_exception(std::string(family.failurePrefix) + ": " + e.what());
    } catch (...) {
      spdlog::error("{}.", family.failurePrefix);
      throw Utility::rt_exception(family.unknownFailure);
    }
  }
}

void HeadsetBleProtocol::setupGatt(const std::shared_ptr<BLE::IBLEDevice>& device, const HeadsetFamily& family) {
  const auto record = state_->info.load();
  // The headphones are refused only when a whole version is zero, other families already when a
  // major number is. Firmware 0.3.1 passes for headphones and is refused elsewhere.
  const bool unknownVersion =
      family.headphones ? (record.firmwareMajor == 0 && record.firmwareMinor == 0 && record.firmwarePatch == 0) ||
                              (record.hardwareMajor == 0 && record.hardwareMinor == 0 && record.hardwarePatch == 0)
                        : record.firmwareMajor == 0 || record.hardwareMajor == 0;
  if (unknownVersion) throw Utility::rt_exception("Device unsupported. Failed recognized the device version");
  headphones_ = family.headphones;
  profile_ = family.profile(record);
  signalRate_ = 250;
  {
    std::lock_guard lock(paramsMutex_);
    imuParam_ = profile_.imu;
    fpgParam_ = profile_.fpg;
  }
  const auto service = familyUuid(1, profile_.suffix);
  const auto lookUp = [&](int index) {
    return BLE::findChannel(device->channels(), service, familyUuid(index, profile_.suffix));
  };
  status_ = lookUp(2);
  command_ = lookUp(3);
  signalCharacteristic_ = lookUp(4);
  if (profile_.smartBand) resistCharacteristic_ = lookUp(5);
  // The headphones have four characteristics: no envelope, motion or PPG.
  const auto envelope = headphones_ ? nullptr : lookUp(6);
  if (!headphones_) {
    imuCharacteristic_ = lookUp(7);
    fpgCharacteristic_ = lookUp(8);
  }

  if (!status_) throw Utility::rt_exception("Status Channel cannot be null.");
  if (!command_) throw Utility::rt_exception("Command Channel cannot be null.");
  if (!signalCharacteristic_) throw Utility::rt_exception("Data Channel cannot be null.");
  // Motion and PPG may be absent, which just leaves their functions out; status, command and
  // signal are required, and resistance is for the smart band profile.
  if (profile_.smartBand && !resistCharacteristic_) throw Utility::rt_exception("Resist Channel cannot be null.");
  if (!hasMode(status_, ChannelMode::Notify) || !hasMode(status_, ChannelMode::Read)) {
    throw Utility::rt_exception("Status characteristic must have both read and notify properties");
  }
  if (!hasMode(signalCharacteristic_, ChannelMode::Notify)) {
    throw Utility::rt_exception("Data characteristic must have notify properties");
  }
  if (resistCharacteristic_ && !hasMode(resistCharacteristic_, ChannelMode::Notify)) {
    throw Utility::rt_exception("Resist characteristic must have notify properties");
  }
  // The envelope is only checked here; no channel is made for it.
  if (envelope && !hasMode(envelope, ChannelMode::Notify)) {
    throw Utility::rt_exception("Envelope characteristic must have notify properties");
  }
  if (imuCharacteristic_ && !hasMode(imuCharacteristic_, ChannelMode::Notify)) {
    throw Utility::rt_exception("IMU characteristic must have notify properties");
  }
  if (fpgCharacteristic_ && !hasMode(fpgCharacteristic_, ChannelMode::Notify)) {
    throw Utility::rt_exception("FPG characteristic must have notify properties");
  }

  auto& state = *state_;
  state.smartBand = profile_.smartBand;
  state.stopRxError =
      profile_.smartBand ? "Error stop data Rx. Device: [{}][{}]" : "Error start data Rx. Device: [{}][{}]";
  if (!headphones_) state.signalCharacteristic = signalCharacteristic_;
  state.signal =
      std::make_shared<BLESignalChannel>(signalCharacteristic_, profile_.signal, state.wake, profile_.littleEndian);
  if (resistCharacteristic_) {
    state.resist = std::make_shared<BLEResistChannel>(resistCharacteristic_, profile_.resist, state.wake, true);
  }
  if (imuCharacteristic_) {
    state.imu = std::make_shared<BLEIMUChannel>(imuCharacteristic_, profile_.imu, state.wake, profile_.littleEndian);
  }
  if (fpgCharacteristic_) {
    state.fpg = std::make_shared<BLEFPGChannel>(fpgCharacteristic_, profile_.fpg, state.wake, profile_.littleEndian);
  }
  // Without a smart band profile there is no resistance characteristic, so the worker computes
  // resistance from the signal records in mode 4.
  if (!profile_.smartBand) state.converter = std::make_shared<SignalToResistConverter>(profile_.resist);
}

// Tries three times and throws if every read fails. A disconnection returns quietly, leaving mode
// and battery as they were.
void HeadsetBleProtocol::readStatus() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (state_->disconnected.load()) return;
    std::vector<std::uint8_t> bytes;
    if (status_->read(bytes)) {
      state_->parseStatusPacks(bytes);
      return;
    }
  }
  throw Utility::rt_exception("Can not read Status");
}

// Uses the profile and the channels that setupGatt() created, so it must run after it. Motion and
// PPG entries are added only if their channel exists.
void HeadsetBleProtocol::fillSupportedSets() {
  commands_ = {0, 1, 2, 3, 21, 22};
  features_ = {0, 4};
  parameters_ = {{0, 0}, {1, 2}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {16, 0}, {20, 2}, {21, 0}, {22, 0}};
  if (profile_.smartBand) commands_.insert({25, 26});
  if (profile_.parameter27) parameters_.emplace(27, 0);
  if (headphones_) {
    parameters_.erase(7);
    parameters_.emplace(30, 1);
  }
  if (state_->imu) {
    commands_.insert({4, 5});
    features_.insert(1);
    parameters_.insert({{11, 1}, {12, 1}, {28, 0}});
  }
  if (state_->fpg) {
    commands_.insert({23, 24});
    features_.insert(5);
    parameters_.insert({{23, 1}, {24, 1}, {29, 0}});
  }
}

// Sends the frame and waits for the status pack that names its first byte as command id. The
// callers here hold commandLock_, so two commands with one id cannot take each other's reply. A
// failed write or silence gives kErrorDataSend.
OpCmdRes HeadsetBleProtocol::execCmd(const std::vector<std::uint8_t>& frame, std::uint8_t retries) const {
  struct Reply {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<OpCmdRes> result;
  };
  const OpCmdRes failed{0, kErrorDataSend, 0};
  if (frame.empty()) return failed;
  auto reply = std::make_shared<Reply>();
  auto filter =
      std::make_shared<decltype(HeadsetState::cmdResultBus)::Function>([reply, id = frame[0]](const OpCmdRes& result) {
        if (result.cmdId != id) return;
        std::lock_guard lock(reply->mutex);
        if (reply->result) return;
        reply->result = result;
        reply->cv.notify_all();
      });
  // Subscribed before the write, or a quick reply could arrive unheard.
  state_->cmdResultBus.subscribe(filter);
  struct Unsubscribe {
    HeadsetState& state;
    const std::shared_ptr<decltype(HeadsetState::cmdResultBus)::Function>& filter;
    ~Unsubscribe() { state.cmdResultBus.unsubscribe(filter); }
  } unsubscribe{*state_, filter};

  int furtherWrites = 0;
  while (!command_->write(frame)) {
    // The first write is not counted: with `retries` 2 the frame is written at most three times,
    // 250 ms apart.
    if (furtherWrites >= retries || state_->disconnected.load()) return failed;
    BLE::Platform::sleepOnClock(kWriteRetryPause);
    ++furtherWrites;
  }
  for (int slice = 0; slice < kReplySlices; ++slice) {
    if (BLE::Platform::waitOnClock(reply->mutex, reply->cv, kReplySlice,
                                   [&reply] { return reply->result.has_value(); })) {
      std::lock_guard lock(reply->mutex);
      return *reply->result;
    }
    if (state_->disconnected.load()) break;
  }
  return failed;
}

std::uint8_t HeadsetBleProtocol::mode() const { return state_->mode.load(); }

// Sends nothing if the device is already in `target`. Otherwise `after` gets the reply, including
// one with a device error, so it must check the error itself.
OpResult HeadsetBleProtocol::modeCommand(std::uint8_t target, const std::vector<std::uint8_t>& frame,
                                         const std::function<void(const OpCmdRes&)>& after) {
  std::unique_lock lock(commandLock_);
  // A switch left by an earlier unanswered command must not change the streams in the middle of
  // this one.
  state_->dropLateSwitch();
  if (mode() == target) return {};
  const auto reply = execCmd(frame, kCommandRetries);
  if (after) {
    if (reply.error == kErrorDataSend) {
      // Unanswered (a status lost or late): if the device took the mode all the
      // same, its streams must follow, or it streams to notifications left off.
      state_->armLateSwitch(
          target, [after, acknowledged = OpCmdRes{target, kErrorNone, frame.front()}] { after(acknowledged); });
    } else {
      after(reply);
    }
  }
  return toOpResult(reply);
}

OpResult HeadsetBleProtocol::switchStreams(std::uint8_t target, std::uint8_t command, bool signal, bool resist) {
  // The callback may run later on the worker, so it copies the characteristic pointers and does
  // not use `this`. It needs a device with a resistance characteristic. Unwanted streams stop
  // before wanted ones start, and a device error changes neither.
  return modeCommand(target, {command},
                     [signalCharacteristic = signalCharacteristic_, resistCharacteristic = resistCharacteristic_,
                      signal, resist](const OpCmdRes& reply) {
                       if (reply.error != 0) return;
                       if (!signal) signalCharacteristic->stopNotify();
                       if (!resist) resistCharacteristic->stopNotify();
                       if (signal) signalCharacteristic->startNotify();
                       if (resist) resistCharacteristic->startNotify();
                     });
}

OpResult HeadsetBleProtocol::restCommand(std::uint8_t target) {
  std::unique_lock lock(commandLock_);
  state_->dropLateSwitch();
  if (mode() == target) return {};
  if (headphones_) {
    signalCharacteristic_->stopNotify();
    resistCharacteristic_->stopNotify();
  }
  // For the rest modes the command byte equals the mode number: 1 for power down, 2 for idle.
  return toOpResult(execCmd({target}, kCommandRetries));
}

OpResult HeadsetBleProtocol::setPowerDownMode() { return restCommand(1); }
OpResult HeadsetBleProtocol::setIdleMode() { return restCommand(2); }

OpResult HeadsetBleProtocol::streamCommand(bool imu, bool start) {
  const auto& characteristic = imu ? imuCharacteristic_ : fpgCharacteristic_;
  if (!characteristic) {
    return {false, kErrorUnsupportedCommand,
            imu ? (start ? "StartMEMS" : "StopMEMS") : (start ? "StartFPG" : "StopFPG")};
  }
  std::unique_lock lock(commandLock_);
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  {
    std::lock_guard params(paramsMutex_);
    high = imu ? imuParam_.accelSensitivity : fpgParam_.irAmplitude;
    low = imu ? imuParam_.gyroSensitivity : fpgParam_.redAmplitude;
  }
  // Bit 7 is the start flag, bits 3 to 5 the first setting, bits 0 to 2 the second. Start with 2
  // and 3 gives 0x80 | 0x10 | 0x03 = 0x93; stop with the same settings gives 0x13.
  const std::uint8_t settings = static_cast<std::uint8_t>((start ? 0x80 : 0x00) | (high & 7) << 3 | (low & 7));
  const auto reply = execCmd({static_cast<std::uint8_t>(imu ? 7 : 8), settings}, kCommandRetries);
  // Notifications follow only an acknowledged command; on an error or silence they stay as they
  // were.
  if (reply.error == 0) {
    if (start) {
      characteristic->startNotify();
    } else {
      characteristic->stopNotify();
    }
  }
  return toOpResult(reply);
}

OpResult HeadsetBleProtocol::startMEMS() { return streamCommand(true, true); }
OpResult HeadsetBleProtocol::stopMEMS() { return streamCommand(true, false); }
OpResult HeadsetBleProtocol::startFPG() { return streamCommand(false, true); }
OpResult HeadsetBleProtocol::stopFPG() { return streamCommand(false, false); }

OpResult HeadsetBleProtocol::ping(std::uint8_t value) {
  std::unique_lock<std::shared_mutex> lock;
  // Headphones pings wait for a running command; for other families the ping may go out between a
  // command and its reply. No answer is awaited, so success means only that the write worked.
  if (headphones_) lock = std::unique_lock(commandLock_);
  if (command_->write({6, value})) return {};
  return {false, kErrorDataSend, "Failed send ping"};
}

OpResult HeadsetBleProtocol::writeAccelerometerSensitivity(std::uint8_t code) {
  if (!state_->imu || code == 255) {
    return {false, kErrorUnsupportedParam, "Unsupported parameter [AccelerometerSensitivity]"};
  }
  IMUChannelParam copy;
  {
    // The scope ends before startMEMS(), which locks paramsMutex_ again through streamCommand().
    std::lock_guard lock(paramsMutex_);
    imuParam_.accelSensitivity = code;
    copy = imuParam_;
  }
  state_->imu->setParam(copy);
  // While streaming, the start command is sent again because it carries the settings. Otherwise
  // nothing is sent, and the code goes out with the next start or stop.
  return state_->imu->isNotifying() ? startMEMS() : OpResult{};
}

OpResult HeadsetBleProtocol::writeGyroscopeSensitivity(std::uint8_t code) {
  if (!state_->imu || code == 255) {
    return {false, kErrorUnsupportedParam, "Unsupported parameter [GyroscopeSensitivity]"};
  }
  IMUChannelParam copy;
  {
    std::lock_guard lock(paramsMutex_);
    imuParam_.gyroSensitivity = code;
    copy = imuParam_;
  }
  state_->imu->setParam(copy);
  return state_->imu->isNotifying() ? startMEMS() : OpResult{};
}

OpResult HeadsetBleProtocol::writeIrAmplitude(std::uint8_t code) {
  if (!state_->fpg || code == 255) return {false, kErrorUnsupportedParam, "Unsupported parameter [IrAmplitude]"};
  FPGChannelParam copy;
  {
    std::lock_guard lock(paramsMutex_);
    fpgParam_.irAmplitude = code;
    copy = fpgParam_;
  }
  state_->fpg->setParam(copy);
  // As for the motion settings: a running stream is restarted with the new amplitude, an idle one
  // takes it with its next command.
  return state_->fpg->isNotifying() ? startFPG() : OpResult{};
}

OpResult HeadsetBleProtocol::writeRedAmplitude(std::uint8_t code) {
  if (!state_->fpg || code == 255) return {false, kErrorUnsupportedParam, "Unsupported parameter [RedAmplitude]"};
  FPGChannelParam copy;
  {
    std::lock_guard lock(paramsMutex_);
    fpgParam_.redAmplitude = code;
    copy = fpgParam_;
  }
  state_->fpg->setParam(copy);
  return state_->fpg->isNotifying() ? startFPG() : OpResult{};
}

OpResult HeadsetBleProtocol::readAccelerometerSensitivity(std::uint8_t& code) const {
  std::lock_guard lock(paramsMutex_);
  code = imuParam_.accelSensitivity;
  return {};
}

OpResult HeadsetBleProtocol::readGyroscopeSensitivity(std::uint8_t& code) const {
  std::lock_guard lock(paramsMutex_);
  code = imuParam_.gyroSensitivity;
  return {};
}

OpResult HeadsetBleProtocol::readIrAmplitude(std::uint8_t& code) const {
  std::lock_guard lock(paramsMutex_);
  code = fpgParam_.irAmplitude;
  return {};
}

OpResult HeadsetBleProtocol::readRedAmplitude(std::uint8_t& code) const {
  std::lock_guard lock(paramsMutex_);
  code = fpgParam_.redAmplitude;
  return {};
}

OpResult HeadsetBleProtocol::readBatteryPower(std::int32_t& value) const {
  // Gives the value of the last status pack without asking the device.
  value = state_->battery.load();
  return {};
}

OpResult HeadsetBleProtocol::readAmpMode(std::uint8_t& value) const {
  value = mode();
  return {};
}

OpResult HeadsetBleProtocol::readSamplingFrequency(std::uint8_t& code) const {
  code = frequencyToCode(signalRate_);
  return {};
}

OpResult HeadsetBleProtocol::readSamplingFrequencyMEMS(std::uint8_t& code) const {
  // 255 means that the device has no motion channel; the write methods refuse the same value as a
  // setting.
  code = state_->imu ? 4 : 255;
  return {};
}

OpResult HeadsetBleProtocol::readSamplingFrequencyFPG(std::uint8_t& code) const {
  code = state_->fpg ? 2 : 255;
  return {};
}

OpResult HeadsetBleProtocol::readModelNumber(std::uint8_t& model) const {
  model = state_->info.load().modelMajor;
  return {};
}

OpResult HeadsetBleProtocol::readSerialNumber(std::string& serial) const {
  serial = state_->serial();
  return {};
}

OpResult HeadsetBleProtocol::readDeviceInfo(DeviceInfoRecord& record) const {
  record = state_->info.load();
  return {};
}

OpResult HeadsetBleProtocol::readGain(std::uint8_t& code) const {
  // A fixed answer; the device is not asked.
  code = 4;
  return {};
}

OpResult HeadsetBleProtocol::readParameter8(std::uint8_t& value) const {
  value = 0;
  return {};
}

// Takes no lock, so it can interrupt a command that holds commandLock_: its reply wait ends at the
// next 100 ms slice.
void HeadsetBleProtocol::markDisconnected() { state_->disconnected.store(true); }

bool HeadsetBleProtocol::refreshDeviceInfo() {
  std::unique_lock lock(commandLock_);
  // Nothing to do if the connection was not marked as lost. The flag is cleared before the reads
  // below, since readStatus() returns without reading while it is set.
  if (!state_->disconnected.exchange(false)) return true;
  DeviceInfoRecord record = state_->info.load();
  readDeviceInformation(deviceInformation_, record, state_->disconnected);
  state_->info.store(record);
  readStatus();
  return true;
}

}  // namespace Tindra
}  // namespace TsDevice
