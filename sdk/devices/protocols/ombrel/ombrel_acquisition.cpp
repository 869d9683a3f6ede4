// Acquisition: signal and lead-off modes, channel registers, data reads, the
// resistance computation and the two workers.

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "devices/protocols/detached_worker.h"
#include "devices/protocols/ombrel/ombrel_protocol_impl.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/sdk_logger.h"

namespace TsDevice::Ombrel {

namespace {

// Data worker poll period. A type that returns 10 records per read gets at most 500 records a
// second on this schedule, so the period and recordsPerRead together bound the throughput.
constexpr auto kPollPeriod = std::chrono::milliseconds(20);
constexpr auto kSettle = std::chrono::milliseconds(20);
constexpr std::int64_t kCallbackWaitMs = 50;
constexpr std::size_t kPublishBatch = 64;
constexpr std::uint8_t kGainSignal = 0x30;  // gain 6
constexpr std::uint8_t kGainResist = 0x10;  // gain 2
constexpr double kLeadOffCurrent = 6e-6;    // amperes
constexpr double kSaturation = 0.75;        // volts

OpResult noFeature(const char* what) { return failure(ErrorCode::kNoFeature, what); }

// Payload size of the register commands for n channels: per block of eight,
// three bytes then the registers.
std::size_t registerPayloadSize(std::size_t n) { return 2 + n + (3 * n) / 8; }
// Registers come in blocks of eight with three other bytes before each block: entries 0 to 7 land
// at 5 to 12, entry 8 at 16. With 24 channels the last index is 34 and the payload size is 35, an
// exact fit; with 4 channels the size is 7, so only entries 0 and 1 fit.
std::size_t registerIndex(std::size_t entry) { return 5 + 11 * (entry / 8) + entry % 8; }

}  // namespace

// Switches to signal mode, also directly from resist mode. The whole sequence runs under
// commandLock, so no other command can slip between its steps. A call while signal mode already
// runs succeeds without touching the device or notifying.
OpResult OmbrelSerialPortProtocol::Impl::startSignal() {
  std::unique_lock lock(commandLock);
  if (dataProcessRunning && !resistMode) return {};
  // The worker must not read while gain and registers change. The flag is cleared only after the
  // last setup step, so a failed start leaves a running worker idle.
  paused = true;
  if (!has(DeviceInfo::SignalMeasure)) return noFeature("Failed start signal. Device has no feature [SignalMeasure]");
  if (auto r = startAcquisition(); !r.success) return r;
  if (auto r = configureChannels(kGainSignal, false); !r.success) return r;
  if (auto r = writeDeviceFlags(deviceFlag1, deviceFlag2); !r.success) return r;
  if (auto r = readChannelsConfig(); !r.success) return r;
  sleepFor(kSettle);
  resistMode = false;
  paused = false;
  auto result = startDataProcess();
  if (result.success) {
    // Subscribers run on this thread and may call back into the protocol. commandLock is not
    // recursive, so it has to be released before the notification.
    lock.unlock();
    ampModeChanged.notify(DevAmpStatus::Signal);
  }
  return result;
}

OpResult OmbrelSerialPortProtocol::Impl::startResist() {
  std::unique_lock lock(commandLock);
  if (dataProcessRunning && resistMode) return {};
  paused = true;
  if (!has(DeviceInfo::SignalMeasure)) return noFeature("Failed start resist. Device has no feature [SignalMeasure]");
  if (auto r = startAcquisition(); !r.success) return r;
  if (auto r = configureChannels(kGainResist, false); !r.success) return r;
  if (auto r = writeDeviceFlags(deviceFlag1, deviceFlag2); !r.success) return r;
  if (auto r = readChannelsConfig(); !r.success) return r;
  // Comes after the channel registers are written and read back, and before the settle pause, so
  // the first polled records already belong to lead-off operation.
  if (auto r = startLeadOffDetect(); !r.success) return r;
  sleepFor(kSettle);
  // Drops half-finished runs and done flags of an earlier resist session, which would otherwise be
  // combined with new samples. It is done before the mode flag and the worker are released.
  resistState = {};
  resistMode = true;
  paused = false;
  auto result = startDataProcess();
  if (result.success) {
    lock.unlock();
    ampModeChanged.notify(DevAmpStatus::Resist);
  }
  return result;
}

// Ends either mode. Results of the device commands are ignored so that teardown goes on when the
// device does not answer; the returned result is that of the worker stop alone.
OpResult OmbrelSerialPortProtocol::Impl::stop() {
  std::unique_lock lock(commandLock);
  if (!resistMode && !dataProcessRunning && !acquiring) return {};
  resistMode = false;
  paused = true;
  stopLeadOffDetect();
  execSimpleCommand(0x21);
  acquiring = false;
  stopStimul();
  // Waits for the worker while commandLock is still held. This cannot deadlock, because the worker
  // only tries that lock and skips its cycle when it is taken.
  auto result = stopDataProcess();
  lock.unlock();
  // The stopped amplifier reports 2.
  ampModeChanged.notify(static_cast<DevAmpStatus>(2));
  return result;
}

// Sends 0x21, the code stop() also uses, before 0x20, with a status read after each. Once
// acquiring is set, a change of mode skips this, so the read position carries on across the
// change.
OpResult OmbrelSerialPortProtocol::Impl::startAcquisition() {
  if (acquiring) return {};
  for (const std::uint8_t code : {0x21, 0x20}) {
    if (auto r = execSimpleCommand(code); !r.success) return r;
    if (auto r = readStatus(status); !r.success) return r;
  }
  // The next data request asks for position 0. Without the reset, the position of the previous run
  // would be compared with the device's and give a false loss count.
  dataBlock.position = 0;
  dataBlock.lost = 0;
  acquiring = true;
  return {};
}

// Gives a register to each of the channelCount entries the device has, which may be more than its
// type describes. With 24 entries and 16 descriptors, entries 16 to 23 are powered down with mux
// 1, as is any entry whose descriptor has no name.
OpResult OmbrelSerialPortProtocol::Impl::configureChannels(std::uint8_t gainBits, bool shortInputs) {
  const auto descriptors = deviceInfo->channels();
  std::vector<ADS1299Channel> list(channelCount);
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& entry = list[i];
    entry.gain = gainBits;
    if (i < descriptors.size() && !descriptors[i].name.empty()) {
      entry.mux = shortInputs ? 1 : 0;
    } else {
      entry.mux = 1;
      entry.powerDown = true;
    }
  }
  return channelsConfig(list);
}

// Only a missing feature is reported as a failure here. The start methods therefore read the
// registers again themselves and stop if that read fails.
OpResult OmbrelSerialPortProtocol::Impl::channelsConfig(const std::vector<ADS1299Channel>& list) {
  if (!has(DeviceInfo::SignalMeasure))
    return noFeature("Failed [channelsConfig]. Device has no feature [SignalMeasure]");
  writeChannelsConfig(list);
  readChannelsConfig();
  readStatus(status);
  return {};
}

void OmbrelSerialPortProtocol::Impl::writeChannelsConfig(const std::vector<ADS1299Channel>& list) {
  Bytes payload(registerPayloadSize(list.size()), 0);
  payload[0] = 0x23;
  // A count that is not a multiple of eight gives a shorter payload; registers
  // that do not fit are not sent.
  for (std::size_t i = 0; i < list.size() && registerIndex(i) < payload.size(); ++i) {
    payload[registerIndex(i)] = list[i].encode();
  }
  Bytes reply;
  // The cached list changes only when the device acknowledged the write. The address test skips
  // copying the list onto itself when a caller passes the member.
  if (sendCommand(payload, reply, 2).success && &list != &channels) channels = list;
}

OpResult OmbrelSerialPortProtocol::Impl::readChannelsConfig() {
  const std::size_t n = channelCount;
  Bytes reply;
  auto result = sendCommand({0x22, 0}, reply, static_cast<std::uint16_t>(registerPayloadSize(n)));
  if (!result.success) return result;
  // Cleared only after a successful reply, so a failed read keeps the previous list. The reply
  // uses the same layout as the write payload, hence the shared index function.
  channels.clear();
  for (std::size_t i = 0; i < n && registerIndex(i) < reply.size(); ++i) {
    channels.push_back(ADS1299Channel::decode(reply[registerIndex(i)]));
  }
  return result;
}

OpResult OmbrelSerialPortProtocol::Impl::startLeadOffDetect() {
  return leadOffCommand(0x26, "Failed [startLeadOffDetect]. Device has no feature [SignalMeasure]");
}

OpResult OmbrelSerialPortProtocol::Impl::stopLeadOffDetect() {
  return leadOffCommand(0x27, "Failed [stopLeadOffDetect]. Device has no feature [SignalMeasure]");
}

OpResult OmbrelSerialPortProtocol::Impl::leadOffCommand(std::uint8_t code, const char* refusal) {
  if (!has(DeviceInfo::SignalMeasure)) return noFeature(refusal);
  auto result = execSimpleCommand(code);
  if (result.success) readStatus(status);
  return result;
}

OpResult OmbrelSerialPortProtocol::Impl::startDataProcess() {
  if (dataProcessRunning) return {};
  // Set before the thread starts and taken back if starting throws, so that a later start is not
  // turned away by a flag with no worker behind it.
  dataProcessRunning = true;
  // Each worker gets its own control. One that outlives its stop wait still sees its own alive
  // flag as false and cannot be revived by a later start.
  auto control = std::make_shared<WorkerControl>();
  try {
    dataProcessDone = Utility::startDetachedWorker(
        [self = shared_from_this(), control] { self->dataWorkerLoop(control); }, control->thread);
  } catch (...) {
    dataProcessRunning = false;
    throw;
  }
  dataWorker = std::move(control);
  return {};
}

OpResult OmbrelSerialPortProtocol::Impl::stopDataProcess() {
  if (!dataProcessRunning) return {};
  dataProcessRunning = false;
  try {
    if (auto control = std::exchange(dataWorker, nullptr)) {
      control->alive = false;
      {
        // The worker tests alive and begins its wait under this mutex. Taking it before notifying
        // means the wake cannot fall between that test and the wait, where it would be lost.
        std::lock_guard guard(control->mutex);
        control->wake.notify_all();
      }
      waitExit(*control, kWorkerStopWait);
    }
  } catch (const std::exception& e) {
    spdlog::error("Failed[stopDataProcess]: {}", e.what());
    return {false, ErrorCode::kCommand, std::string("Failed [stopDataProcess]: ") + e.what()};
  } catch (...) {
    Utility::logError("Failed[stopDataProcess].");
    return {false, ErrorCode::kCommand, "Failed [stopDataProcess]."};
  }
  return {};
}

// Requests count records from block.position and decodes them to volts. The vectors and loss count
// are emptied first, while position moves only on success, so after a failed exchange the next
// call asks for the same records again.
OpResult OmbrelSerialPortProtocol::Impl::readDataBlock(std::uint8_t count, DataBlock& block) {
  block.samples.clear();
  block.markers.clear();
  block.lost = 0;
  Bytes request{0x28, 0};
  for (int shift = 24; shift >= 0; shift -= 8) request.push_back(static_cast<std::uint8_t>(block.position >> shift));
  request.push_back(count);
  Bytes reply;
  // Seven header bytes precede the records. For type 16 this is 25 x 10 + 7 = 257 bytes.
  const auto lenRx = static_cast<std::uint16_t>(deviceInfo->recordSize() * count + 7);
  if (auto r = sendCommand(request, reply, lenRx); !r.success) return r;

  const std::uint32_t devicePosition = (std::uint32_t{reply[2]} << 24) | (std::uint32_t{reply[3]} << 16) |
                                       (std::uint32_t{reply[4]} << 8) | std::uint32_t{reply[5]};
  // The subtraction is modulo 2^32, so it survives the wrap of the device counter: from 0xFFFFFFFE
  // to 2 is a gap of 4. The type's limit caps the result.
  block.lost = std::min<std::uint64_t>(deviceInfo->maxLostRecords(),
                                       static_cast<std::uint32_t>(devicePosition - block.position));
  const std::size_t r = valuesPerRecord();
  const std::size_t width = static_cast<std::size_t>(deviceInfo->bytesPerValue());
  // One marker byte plus the values. The added 1 also keeps the division below valid for a type
  // without channels.
  const std::size_t stride = width * r + 1;
  const std::size_t records = (reply.size() - 7) / stride;
  const double scale = deviceInfo->scale();
  block.samples.reserve(records * r);
  block.markers.reserve(records);
  for (std::size_t k = 0; k < records; ++k) {
    const std::size_t at = 7 + k * stride;
    block.markers.push_back(reply[at]);
    for (std::size_t c = 0; c < r; ++c) {
      // Most significant byte first, placed at the top of 32 bits.
      std::uint32_t raw = 0;
      for (std::size_t b = 0; b < width && b < 4; ++b)
        raw |= std::uint32_t{reply[at + 1 + c * width + b]} << (24 - 8 * b);
      // Filling from the top puts the sample's sign bit in bit 31, so the cast sign-extends it.
      // Three bytes FF FF FF become 0xFFFFFF00, which is -256, and the scale holds the matching
      // 1/256.
      block.samples.push_back(static_cast<std::int32_t>(raw) * scale);
    }
  }
  // Example: asked for 100, answered from 130 with 10 records, the loss is 30 and the next request
  // starts at 140.
  block.position = static_cast<std::uint32_t>(block.position + records + block.lost);
  return {};
}

void OmbrelSerialPortProtocol::Impl::processSignal() {
  // Saved because the read advances the position. The first record gets start plus the loss, so
  // subscribers see dropped records as a jump in the numbering.
  const std::uint32_t start = dataBlock.position;
  if (!readDataBlock(static_cast<std::uint8_t>(deviceInfo->recordsPerRead()), dataBlock).success) return;
  std::uint32_t packNum = static_cast<std::uint32_t>(start + dataBlock.lost);
  const std::size_t r = valuesPerRecord();
  // With zero values per record the loop condition below would hold forever.
  if (r > 0) {
    std::vector<_OmbrelSignalData> records;
    records.reserve(dataBlock.markers.size());
    for (std::size_t g = 0; (g + 1) * r <= dataBlock.samples.size(); ++g) {
      const auto first = dataBlock.samples.begin() + static_cast<std::ptrdiff_t>(g * r);
      records.push_back(
          {packNum++, dataBlock.markers[g], std::vector<double>(first, first + static_cast<std::ptrdiff_t>(r))});
    }
    signalBuffer->write(records.data(), records.size());
  }
  dataReady->notify();
}

// Feeds each read into the lead-off computation and publishes one group of R results when every
// channel has finished. Until then finished channels keep their flag, and a further run just
// replaces their value.
void OmbrelSerialPortProtocol::Impl::processResist() {
  if (!readDataBlock(static_cast<std::uint8_t>(deviceInfo->recordsPerRead()), dataBlock).success) return;
  computeResistance(dataBlock);
  auto& state = resistState;
  // The empty test also covers a type without channels, for which the grouping loop would not end.
  if (state.done.empty() || std::find(state.done.begin(), state.done.end(), false) != state.done.end()) return;
  const std::size_t r = valuesPerRecord();
  std::vector<_OmbrelResistData> groups;
  for (std::size_t g = 0; (g + 1) * r <= state.results.size(); ++g) {
    const auto first = state.results.begin() + static_cast<std::ptrdiff_t>(g * r);
    groups.push_back({std::vector<double>(first, first + static_cast<std::ptrdiff_t>(r))});
  }
  resistBuffer->write(groups.data(), groups.size());
  dataReady->notify();
  state.counters.clear();
  state.buffers.clear();
  state.done.clear();
}

// Finds, for each channel, an unbroken run of records whose marker names its column, then turns
// the run into a resistance. Counters and buffers persist between calls, because a run of 15 or 30
// records can span several reads of 10.
void OmbrelSerialPortProtocol::Impl::computeResistance(const DataBlock& block) {
  const std::size_t r = valuesPerRecord();
  auto& state = resistState;
  state.counters.resize(r, 0);
  state.buffers.resize(r);
  state.results.resize(r, 0.0);
  state.done.resize(r, false);
  const bool newBoard = hardwareRevision >= 7;
  const std::uint64_t runLength = newBoard ? 30 : 15;
  const auto descriptors = deviceInfo->channels();
  const std::size_t records = block.markers.size();
  for (std::size_t j = 0; j < r; ++j) {
    const std::size_t c = descriptors[j].column;
    if (c >= r) continue;  // no value of this column in a record
    auto& counter = state.counters[j];
    auto& buffer = state.buffers[j];
    for (std::size_t k = 0; k < records && (k + 1) * r <= block.samples.size(); ++k) {
      const double v = block.samples[k * r + c];
      // The upper six marker bits carry the column: markers 0x0C to 0x0F all select column 3.
      if ((block.markers[k] >> 2) == c) {
        // A restarted run overwrites the old samples in place, so a buffer never grows beyond the
        // run length.
        if (counter < buffer.size()) {
          buffer[counter] = v;
        } else {
          buffer.push_back(v);
        }
        ++counter;
      } else {
        counter = 0;
      }
      if (counter != runLength) continue;
      double s1 = 0;
      double s2 = 0;
      bool saturated = false;
      // The first five samples of the run are left out and the next ten summed. Newer boards
      // subtract a second window, 20 to 29, again leaving out the five before it.
      for (std::size_t i = 5; i < 15; ++i) {
        s1 += buffer[i];
        saturated = saturated || buffer[i] >= kSaturation || buffer[i] <= -kSaturation;
      }
      if (newBoard) {
        for (std::size_t i = 20; i < 30; ++i) s2 += buffer[i];
      }
      // A saturated channel still counts as done with an infinite result; otherwise one such
      // channel would hold back the whole group.
      double result = std::numeric_limits<double>::infinity();
      if (!saturated) {
        // Example for an older board: ten samples of 0.02 V give s1 = 0.2 and x = 0.02 / 6e-6 x 3
        // = 10000. With a seriesResistance of 1000 the result is (10000 - 2000) x 0.5 = 4000. On
        // newer boards the halving restores the same x when the second window mirrors the first.
        double x = (s1 - s2) / 10 / kLeadOffCurrent * 3;
        if (newBoard) x *= 0.5;
        result = std::abs(x - 2 * seriesResistance) * 0.5;
      }
      state.results[j] = result;
      state.done[j] = true;
      counter = 0;
    }
  }
}

// Polls the device until its control is cleared. Exceptions are caught inside the loop, since one
// leaving the thread function would end the process; a failed poll costs only its own cycle.
void OmbrelSerialPortProtocol::Impl::dataWorkerLoop(const std::shared_ptr<WorkerControl>& control) {
  ::pthread_setname_np(::pthread_self(), "OmbrelData");
  clock.AddWaiter(control->mutex, control->wake);
  auto next = clock.MonotonicNow();
  while (control->alive) {
    {
      std::unique_lock lock(control->mutex);
      while (control->alive && clock.MonotonicNow() < next) clock.WaitUntil(control->wake, lock, next);
    }
    if (!control->alive) break;
    next += kPollPeriod;  // a fixed schedule: a late cycle is followed by the next at once
    if (paused) continue;
    // Never blocks: a command in progress costs one cycle, and a stop that holds the lock while
    // waiting for this thread can still see it end.
    std::unique_lock lock(commandLock, std::try_to_lock);
    if (!lock.owns_lock()) continue;
    try {
      if (resistMode) {
        processResist();
      } else {
        processSignal();
      }
    } catch (const Utility::rt_exception& e) {
      spdlog::warn("Process data error: [{}] code: [{}]", e.what(), e.code());
    } catch (const std::exception& e) {
      spdlog::warn("Process data error: {}", e.what());
    } catch (...) {
      spdlog::warn("Process data error.");
    }
  }
  clock.RemoveWaiter(control->wake);
  // Setting done under the mutex keeps a waiter from missing the change between its check and its
  // wait.
  std::lock_guard lock(control->mutex);
  control->done = true;
  control->exited.notify_all();
}

namespace {

// Publishes what a ring buffer holds beyond `position`, at most one batch.
template <class Record, class Bus>
void publishFrom(const Utility::RBuffer<Record>& buffer, std::size_t& position, Bus& bus) {
  const std::size_t written = buffer.totalCount();
  // A reader that fell behind by more than the capacity jumps to the oldest record still held:
  // capacity 100, 250 written and position 100 resume at 150.
  if (written - position > buffer.capacity()) position = written - buffer.capacity();
  if (written == position) return;
  std::vector<Record> batch(kPublishBatch);
  const std::size_t n = buffer.read(batch.data(), position, batch.size());
  // Advanced before the notification, so a batch whose subscriber throws is not delivered a second
  // time.
  position += n;
  if (n == 0) return;
  batch.resize(n);
  bus.notify(batch);
}

}  // namespace

// Delivers records to subscribers without holding commandLock, so a slow subscriber delays
// delivery but not polling. Each pass sends at most one batch per buffer, and a backlog is worked
// off over several passes.
void OmbrelSerialPortProtocol::Impl::callbackWorkerLoop(const std::shared_ptr<WorkerControl>& control) {
  ::pthread_setname_np(::pthread_self(), "OmbrelCallback");
  std::size_t signalPosition = 0;
  std::size_t resistPosition = 0;
  while (callbackRunning && control->alive) {
    dataReady->waitFor(kCallbackWaitMs);
    try {
      publishFrom(*signalBuffer, signalPosition, signalData);
      publishFrom(*resistBuffer, resistPosition, resistData);
    } catch (const Utility::rt_exception& e) {
      spdlog::warn("Process callback error: [{}] code: [{}]", e.what(), e.code());
    } catch (const std::exception& e) {
      spdlog::warn("Process callback error: {}", e.what());
    } catch (...) {
      spdlog::warn("Process callback error.");
    }
  }
  std::lock_guard lock(control->mutex);
  control->done = true;
  control->exited.notify_all();
}

}  // namespace TsDevice::Ombrel
