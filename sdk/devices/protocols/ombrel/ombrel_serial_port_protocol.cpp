// Framing, command exchange, construction, teardown and the accessors.

#include "devices/protocols/ombrel/ombrel_serial_port_protocol.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "devices/protocols/detached_worker.h"
#include "devices/protocols/ombrel/ombrel_protocol_impl.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/sdk_logger.h"

namespace TsDevice::Ombrel {

namespace {

// Largest payload of one frame. With the 11 header bytes and the checksum byte the longest frame
// is 1012 + 11 + 1 = 1024 bytes.
constexpr std::size_t kMaxPayload = 1012;
// Marker (1), address (4), frame constant 00 00 00 01 (4) and payload length (2); the payload
// starts at this offset from the marker.
constexpr std::size_t kHeaderSize = 11;
constexpr std::uint8_t kMarker = 0xA0;
// As an expected length it passes the size limit and switches off the length comparison in
// exchangeFrame.
constexpr std::uint16_t kAnyLength = 0xFFFF;
constexpr double kWriteTimeout = 0.5;  // seconds
constexpr double kReadTimeout = 2.0;
// Discarding a line: each read waits this long for a first byte, at most this many reads.
constexpr double kDrainTimeout = 0.1;
// Bounds the drain, so a line that keeps delivering bytes cannot hold exchangeFrame in its loop
// forever.
constexpr int kMaxDrainReads = 64;
constexpr std::size_t kRingCapacity = 2048;
// The command whose requests and replies both carry a position in bytes 2-5, which lets
// dropStaleFrame tell an old reply from the wanted one.
constexpr std::uint8_t kDataRead = 0x28;
// Requests whose replies may still come; beyond this the count stays.
constexpr int kMaxUnanswered = 8;
constexpr auto kResetPause = std::chrono::milliseconds(500);
// Attempts in total, the first one included.
constexpr int kIdentifyAttempts = 3;

// High byte first. Bits above the low 16 are cut off by the casts, which put32 relies on when it
// passes the whole value for the lower half.
void put16(OmbrelSerialPortProtocol::Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// High half first: 0x12345678 goes out as 12 34 56 78.
void put32(OmbrelSerialPortProtocol::Bytes& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value);
}

// Reads big-endian, the reverse of put32. There is no bounds check: the caller must have made sure
// that four bytes exist from `at` on.
std::uint32_t get32(const OmbrelSerialPortProtocol::Bytes& in, std::size_t at) {
  return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) | (std::uint32_t{in[at + 2]} << 8) |
         std::uint32_t{in[at + 3]};
}

// The start of the reply frame: the first 0xA0 whose bytes 5-8 after it are the
// frame constant 00 00 00 01, so an address beginning with 0xA0 is no marker.
// Without one, the last 0xA0 of the first run of them.
std::size_t findMarker(const OmbrelSerialPortProtocol::Bytes& reply) {
  // Written as i + 8 < size, not i < size - 8, because the unsigned subtraction would wrap for
  // replies shorter than 8 bytes.
  for (std::size_t i = 0; i + 8 < reply.size(); ++i) {
    if (reply[i] == kMarker && reply[i + 5] == 0 && reply[i + 6] == 0 && reply[i + 7] == 0 && reply[i + 8] == 1) {
      return i;
    }
  }
  std::size_t i = 0;
  while (i < reply.size() && reply[i] != kMarker) ++i;
  // The size itself means "no marker"; exchangeFrame's test of marker + 1 against the size catches
  // that case too.
  if (i == reply.size()) return reply.size();
  while (i + 1 < reply.size() && reply[i + 1] == kMarker) ++i;
  // For A0 A0 A0 05 this is index 2.
  return i;
}

// How many frame headers (a marker followed by the frame constant) `bytes` holds.
std::size_t countFrameStarts(const OmbrelSerialPortProtocol::Bytes& bytes) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    // The comparison adds 1 or 0. A header cut off before its ninth byte is not counted.
    count += bytes[i] == kMarker && bytes[i + 5] == 0 && bytes[i + 6] == 0 && bytes[i + 7] == 0 && bytes[i + 8] == 1;
  }
  return count;
}

}  // namespace

// ---- Impl: frames and commands ----

OmbrelSerialPortProtocol::Impl::Impl(std::shared_ptr<SerialPortUSB::ISPChannel> ioChannel)
    : channel(std::move(ioChannel)),
      dataReady(std::make_shared<Utility::CvWait>()),
      signalBuffer(std::make_shared<Utility::RBuffer<_OmbrelSignalData>>(kRingCapacity)),
      resistBuffer(std::make_shared<Utility::RBuffer<_OmbrelResistData>>(kRingCapacity)),
      signalData(Utility::kBusCapacity),
      resistData(Utility::kBusCapacity),
      ampModeChanged(Utility::kBusCapacity),
      clock(kestrel::event::GetQueueClock()) {}

// Builds the frame, sends it, reads until a reply that is not stale is in, then strips header and
// checksum from `reply`. It keeps three pieces of state between calls: lineDirty asks the next
// call to drain the line first, lineFault tells identify that a retry makes sense, and unanswered
// counts replies that may still arrive late.
OpResult OmbrelSerialPortProtocol::Impl::exchangeFrame(const Bytes& payload, Bytes& reply, std::uint16_t expected) {
  // Cleared before the argument checks, so a request refused without touching the line does not
  // look like a line failure and is not repeated by identify.
  lineFault = false;
  if (payload.size() > kMaxPayload || (expected > kMaxPayload && expected != kAnyLength)) {
    return failure(ErrorCode::kTooLong, "The size of the send buffer [dataTx] has been exceeded");
  }
  if (deviceNetAdr == 1) return failure(ErrorCode::kBadAddress, "Device address [deviceNetAdr] wrong");
  if (!channel) return failure(ErrorCode::kCommand, "IO Channel [ioChannel] is NULL");

  if (lineDirty) {
    // Whatever a failed exchange left behind (a late or partial reply), or an
    // earlier owner of the port, must not answer this request.
    Bytes junk;
    // Junk is appended at its own end, so a read that adds nothing leaves the size unchanged and
    // ends the loop, as a failed read does.
    for (int i = 0; i < kMaxDrainReads; ++i) {
      const auto before = junk.size();
      if (!channel->read(junk, junk.size(), -1, kDrainTimeout) || junk.size() == before) break;
    }
    // Late replies discarded here are owed no longer.
    unanswered = std::max<int>(0, unanswered - static_cast<int>(countFrameStarts(junk)));
    // Cleared only after the drain; a failure further down sets it again.
    lineDirty = false;
  }

  // For the payload 08 00 to address 0xFFFFFFFF the frame is A0, FF FF FF FF, 00 00 00 01, 00 02,
  // 08 00, F8: 14 bytes, just what is reserved here.
  Bytes frame;
  frame.reserve(payload.size() + kHeaderSize + 1);
  frame.push_back(kMarker);
  put32(frame, deviceNetAdr);
  put32(frame, 1);
  put16(frame, static_cast<std::uint32_t>(payload.size()));
  std::uint8_t sum = 0;
  for (const auto byte : payload) sum = static_cast<std::uint8_t>(sum + byte);
  frame.insert(frame.end(), payload.begin(), payload.end());
  // The two's complement of the payload sum, so payload plus checksum add up to 0 modulo 256. The
  // header is not covered by it.
  frame.push_back(static_cast<std::uint8_t>(-sum));

  reply.clear();
  // Used for every failure from the write on: from there bytes may be left on the line, so the
  // next exchange has to drain it.
  auto failed = [this](std::int32_t code, const char* message) {
    lineDirty = true;
    lineFault = true;
    return failure(code, message);
  };
  if (!channel->write(frame, kWriteTimeout)) return failed(ErrorCode::kLineIo, "Failed to send data [dataTx]");
  // Payload plus 11 header bytes and the checksum; an expected payload of 2 makes 14 bytes.
  // Computed as size_t, since 0xFFFF + 12 does not fit 16 bits.
  const std::size_t count = static_cast<std::size_t>(expected) + 12;
  for (;;) {
    // Bytes that followed a dropped stale frame stay in `reply` and count towards this one: with
    // 14 due and 5 there, 9 are asked for. The min keeps the unsigned difference from wrapping
    // when more than `count` bytes are held.
    const auto wanted = static_cast<std::int32_t>(count - std::min(count, reply.size()));
    if (!channel->read(reply, reply.size(), wanted, kReadTimeout)) {
      // Nothing came: the device may still answer, after the next request went out.
      if (reply.empty() && unanswered < kMaxUnanswered) ++unanswered;
      return failed(ErrorCode::kLineIo, "Failed to read data [dataRx]");
    }
    // With no reply owed, the frame is taken as it is. Each dropped frame lowers `unanswered`, so
    // the loop comes to an end.
    if (unanswered == 0 || !dropStaleFrame(payload, reply)) break;
  }

  const std::size_t marker = findMarker(reply);
  // Holds for an empty reply, for one without a marker and for a marker that is the very last
  // byte.
  if (marker + 1 >= reply.size()) {
    return failed(ErrorCode::kNoMarker, "Failed read data [dataRx] [Marker position incorrect]");
  }
  // Stays 0 when the header is incomplete; the checks below then refuse the reply, because no
  // checksum byte is left after the erase.
  std::size_t length = 0;
  if (reply.size() - marker >= kHeaderSize) {
    length = (std::size_t{reply[marker + 9]} << 8) | reply[marker + 10];
  }
  // A payload of 2 bytes, command and status alone, passes whatever length was expected.
  // sendCommand then refuses it if it needed more, and as lineFault stays false, identify does not
  // ask again.
  if (expected != kAnyLength && length != expected && length != 2) {
    return failed(ErrorCode::kBadLength, "Invalid data format");
  }
  // The min keeps the erase inside the buffer when the reply ends within its header.
  reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), marker + kHeaderSize)));
  // length + 1 bytes must be there, as the checksum sits at index `length`.
  if (length >= reply.size()) {
    return failed(ErrorCode::kBadLength, "Invalid data format. Incorrect size of the received data");
  }
  // Fetched before the resize below cuts it off.
  std::uint8_t check = reply[length];
  // Only the payload counts: bytes after the checksum belong to no reply.
  reply.resize(length);
  for (const auto byte : reply) check = static_cast<std::uint8_t>(check + byte);
  // A payload 28 00 with checksum D8 gives 0x28 + 0xD8 = 0x100, which is 0 in eight bits.
  if (check != 0) return failed(ErrorCode::kBadChecksum, "Invalid checksum.");
  return {};
}

// Returns true when it removed one late reply from the front of `received`, so the caller must
// read on; false leaves the judgement of the bytes to exchangeFrame. The request must not be
// empty, and `unanswered` must be above 0, because a drop decrements it.
bool OmbrelSerialPortProtocol::Impl::dropStaleFrame(const Bytes& request, Bytes& received) {
  const std::size_t marker = findMarker(received);
  // Only a whole header tells a frame: its constant, a possible length and the command byte.
  if (marker + kHeaderSize >= received.size() || received[marker + 5] != 0 || received[marker + 6] != 0 ||
      received[marker + 7] != 0 || received[marker + 8] != 1) {
    return false;
  }
  const std::size_t length = (std::size_t{received[marker + 9]} << 8) | received[marker + 10];
  if (length == 0 || length > kMaxPayload) return false;
  // Index just past the checksum byte of this frame.
  const std::size_t end = marker + kHeaderSize + length + 1;
  const std::uint8_t command = received[marker + kHeaderSize];
  // A reply echoes its command in the first payload byte, so another command there belongs to an
  // earlier request.
  bool stale = command != request[0];
  if (!stale) {
    // The same command asked again: a data read's reply tells its position, and
    // one from before the position asked for answers an earlier read.
    if (command != kDataRead || request.size() < 6 || length < 6) return false;
    // Command, status and the four position bytes must have arrived before the position can be
    // compared.
    if (received.size() < marker + kHeaderSize + 6) return false;
    const std::uint32_t asked = get32(request, 2);
    const std::uint32_t answered = get32(received, marker + kHeaderSize + 2);
    // The signed difference keeps the order right when the 32-bit position wraps: asked 5,
    // answered 0xFFFFFFFE gives -7, so it is stale. A reply with a non-zero status is not judged
    // by position and goes to the caller.
    stale = received[marker + kHeaderSize + 1] == 0 && static_cast<std::int32_t>(answered - asked) < 0;
    if (!stale) return false;
  }
  // The rest of the stale frame is still on its way: read it to drop it whole.
  if (received.size() < end &&
      !channel->read(received, received.size(), static_cast<std::int32_t>(end - received.size()), kReadTimeout)) {
    return false;
  }
  // Everything before the marker goes as well; what follows the frame is kept as the start of the
  // next one.
  received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(std::min(end, received.size())));
  --unanswered;
  return true;
}

// Adds the command rules to the bare exchange: payload byte 0 is the command echo and byte 1 the
// status. Exchange failures of all kinds come back as kCommand, so a caller that must tell a line
// failure from a refusal looks at lineFault.
OpResult OmbrelSerialPortProtocol::Impl::sendCommand(const Bytes& dataTx, Bytes& dataRx, std::uint16_t lenRx) {
  if (dataTx.size() < 2) return failure(ErrorCode::kCommand, "[sendCommand] Error in the size of the received data");
  // Copied so that clearing byte 1 leaves the caller's request untouched.
  Bytes request = dataTx;
  request[1] = 0;
  const auto exchanged = exchangeFrame(request, dataRx, lenRx);
  if (!exchanged.success || dataRx.size() < lenRx) {
    return failure(ErrorCode::kCommand, "[sendCommand] The size of the received data is not equal to [lenRx]");
  }
  // Needed for a lenRx below 2: bytes 0 and 1 are read next.
  if (dataRx.size() < 2) {
    return failure(ErrorCode::kCommand, "[sendCommand] The size of the received data is not equal to [lenRx]");
  }
  // Tested before the echo, so the status code of the device wins over a mismatch.
  if (dataRx[1] != 0) return failure(dataRx[1], "[sendCommand]. Recived error");
  if (dataRx[0] != dataTx[0]) return failure(ErrorCode::kCommand, "[sendCommand] [POS_TYPE]: Incorrect");
  return {};
}

OpResult OmbrelSerialPortProtocol::Impl::execSimpleCommand(std::uint8_t code) {
  Bytes reply;
  return sendCommand({code, 0}, reply, 2);
}

// Asks with address 0xFFFFFFFF, since the real one is known only from the reply: bytes 2-5 hold
// the address, byte 6 the type. After a failure the address stays 0xFFFFFFFF and the type 0,
// whatever was known before.
OpResult OmbrelSerialPortProtocol::Impl::discoverDevice() {
  deviceNetAdr = 0xFFFFFFFF;
  typeCode = 0;
  Bytes reply;
  auto result = sendCommand({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}, reply, 7);
  if (result.success) {
    deviceNetAdr = get32(reply, 2);
    typeCode = reply[6];
  }
  return result;
}

OpResult OmbrelSerialPortProtocol::Impl::readVersion() {
  Bytes reply;
  auto result = sendCommand({0x08, 0}, reply, 4);
  // A failed read leaves the previous value, as in readConfiguration and readSeriesResistance.
  if (result.success) version = reply[3];
  return result;
}

OpResult OmbrelSerialPortProtocol::Impl::readConfiguration() {
  Bytes reply;
  auto result = sendCommand({0x10, 0}, reply, 8);
  if (result.success) {
    hardwareRevision = reply[3];
    channelCount = reply[4];
    // High byte first: 01 F4 is 500 samples per second.
    samplingRate = static_cast<std::uint16_t>((reply[5] << 8) | reply[6]);
  }
  return result;
}

OpResult OmbrelSerialPortProtocol::Impl::readSeriesResistance() {
  Bytes reply;
  auto result = sendCommand({0x11, 0}, reply, 4);
  // Two values are told apart: 12 5C (4700) gives 4700 ohms, anything else 1000.
  if (result.success) seriesResistance = ((reply[2] << 8) | reply[3]) == 4700 ? 4700.0 : 1000.0;
  return result;
}

OpResult OmbrelSerialPortProtocol::Impl::readStatus(std::uint32_t& out) {
  Bytes reply;
  auto result = sendCommand({0x40, 0}, reply, 6);
  // The 0 after a failure looks like a real status word, so callers must check the result before
  // they use `out`.
  out = result.success ? get32(reply, 2) : 0;
  return result;
}

// ---- Impl: construction and teardown ----

namespace {

// Bridges the two error styles: commands return their failures, construction throws them with the
// same message and code.
void raiseOnFailure(const OpResult& result) {
  if (!result.success) throw Utility::rt_exception(result.message, result.code);
}

}  // namespace

// Runs the start-up sequence before any worker exists, so it needs no lock. The order matters: the
// type decides on the reset, and the description must be found before the capability sets are
// filled from it. The first step that finally fails throws and ends the sequence.
void OmbrelSerialPortProtocol::Impl::identify() {
  // On a busy computer a reply can come only after the read gave up on it. An
  // identification command whose exchange failed on the line is asked again, a
  // bounded number of times; an error the device reports is final.
  const auto ask = [this](const auto& command) {
    OpResult result;
    for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
      result = command();
      // lineFault is cleared at the start of each exchange, so it speaks of the latest one.
      if (result.success || !lineFault) break;
    }
    raiseOnFailure(result);
  };
  ask([this] { return discoverDevice(); });
  // Command 0x04 is followed by a pause and a second discovery, because address and type are taken
  // anew after it. This happens once; a device that still reports 1 or 3 goes on to the lookup
  // with that type.
  if (typeCode == 1 || typeCode == 3) {
    ask([this] { return execSimpleCommand(0x04); });
    sleepFor(kResetPause);
    ask([this] { return discoverDevice(); });
  }
  ask([this] { return readConfiguration(); });
  ask([this] { return readVersion(); });
  deviceInfo = DeviceInfo::lookup(typeCode);
  if (!deviceInfo) {
    throw Utility::rt_exception("Unsupported device type code [" + std::to_string(typeCode) + "]");
  }
  ask([this] { return readSeriesResistance(); });
  ask([this] { return readStatus(status); });
  ask([this] { return readChannelsConfig(); });

  // The base set for every type; entry 14 is added below when the device has a stimulator of
  // either kind.
  supportedParameters = {{0, 0},  {1, 2},  {2, 0},  {3, 0},  {5, 0},  {6, 0}, {7, 0},
                         {16, 0}, {21, 0}, {22, 0}, {31, 0}, {36, 1}, {37, 1}};
  if (has(DeviceInfo::SignalMeasure)) {
    supportedCommands.insert({0, 1, 2, 3});
    supportedFeatures.insert({0, 4});
  }
  // Outside the conditions: every supported type gets it.
  supportedCommands.insert(21);
  if (has(DeviceInfo::PhotoStimul)) {
    supportedCommands.insert({27, 28});
    supportedFeatures.insert(7);
  }
  if (has(DeviceInfo::AcousticStimul)) {
    supportedCommands.insert({29, 30});
    supportedFeatures.insert(8);
  }
  if (has(DeviceInfo::PhotoStimul) || has(DeviceInfo::AcousticStimul)) supportedParameters[14] = 1;
  if (has(DeviceInfo::Calibration)) supportedCommands.insert({34, 35});
}

// The worker's lambda holds a shared reference to this object, so the object must already be owned
// by a shared_ptr; that rules out a call from the Impl constructor.
void OmbrelSerialPortProtocol::Impl::startCallbackWorker() {
  // Set before the thread starts, so the loop cannot see the old value.
  callbackRunning = true;
  auto control = std::make_shared<WorkerControl>();
  callbackDone = Utility::startDetachedWorker(
      [self = shared_from_this(), control] { self->callbackWorkerLoop(control); }, control->thread);
  // Assigned last: shutdown takes a null callbackWorker to mean that there is no worker to stop.
  callbackWorker = control;
}

// Acquisition is stopped first, while the callback worker still runs, then that worker is told to
// end. Exceptions are swallowed because this runs from the destructor, and a failed stop must not
// keep the worker from being ended.
void OmbrelSerialPortProtocol::Impl::shutdown() noexcept {
  try {
    stop();
  } catch (...) {
  }
  callbackRunning = false;
  if (!callbackWorker) return;
  // Cleared before the notify, so a worker woken by it finds the flag already down.
  callbackWorker->alive = false;
  dataReady->notify();
  try {
    waitExit(*callbackWorker, kWorkerStopWait);
  } catch (...) {
  }
}

// Waits on the queue clock rather than the system's sleep. The deadline is fixed once, and the
// loop goes back to waiting after an early wake-up.
void OmbrelSerialPortProtocol::Impl::sleepFor(std::chrono::nanoseconds duration) {
  std::mutex mutex;
  std::condition_variable cv;
  clock.AddWaiter(mutex, cv);
  const auto due = clock.MonotonicNow() + duration;
  {
    std::unique_lock lock(mutex);
    while (clock.MonotonicNow() < due) clock.WaitUntil(cv, lock, due);
  }
  // The condition variable is local, so it has to be unregistered before the return destroys it.
  clock.RemoveWaiter(cv);
}

// Returns when the worker is done or the time is up, without saying which; a caller that cares
// must look at control.done.
void OmbrelSerialPortProtocol::Impl::waitExit(WorkerControl& control, std::chrono::nanoseconds timeout) {
  // Stopped from its own delivery (the sensor's last reference dropped in a
  // subscriber): the worker holds what it uses and ends once that returns.
  if (std::this_thread::get_id() == control.thread) return;
  clock.AddWaiter(control.mutex, control.exited);
  const auto due = clock.MonotonicNow() + timeout;
  {
    // `done` is read under the mutex that goes with `exited`; the test before the first wait
    // covers a worker that has already finished.
    std::unique_lock lock(control.mutex);
    while (!control.done && clock.MonotonicNow() < due) clock.WaitUntil(control.exited, lock, due);
  }
  clock.RemoveWaiter(control.exited);
}

// ---- The protocol object ----

OmbrelSerialPortProtocol::OmbrelSerialPortProtocol(std::shared_ptr<SerialPortUSB::ISPChannel> channel) {
  static constexpr char kWhat[] = "Failed create [Ombrel Serial Port Protocol]";
  try {
    // Kept in a local until every step has succeeded. If one throws, the destructor of the
    // protocol object does not run, so shutdown is not called on a half-built state.
    auto impl = std::make_shared<Impl>(std::move(channel));
    impl->identify();
    impl->startCallbackWorker();
    impl_ = std::move(impl);
    Utility::logTrace("[OmbrelSerialPortProtocol]:[created]");
  } catch (const Utility::rt_exception& e) {
    Utility::logRtException("Failed create [Ombrel Serial Port Protocol]: [{}] Code: [{}]", e.what(), e.code());
    // Passed on unchanged to keep the code; the handlers below turn anything else into an
    // rt_exception, so callers have one type to catch.
    throw;
  } catch (const std::exception& e) {
    spdlog::error("{}: {}", kWhat, e.what());
    throw Utility::rt_exception(std::string(kWhat) + ": " + e.what());
  } catch (...) {
    Utility::logError("Failed create [Ombrel Serial Port Protocol].");
    throw Utility::rt_exception("Failed create Cannot create [Ombrel Serial Port Protocol].");
  }
}

OmbrelSerialPortProtocol::~OmbrelSerialPortProtocol() {
  // impl_ is set here, because a constructor that failed has no destructor call and the object
  // cannot be copied or moved from.
  impl_->shutdown();
  Utility::logTrace("[OmbrelSerialPortProtocol]:[deleted]");
}

// This and the command wrappers below take no lock themselves; the sequence of several commands is
// what the caller has to protect.
OpResult OmbrelSerialPortProtocol::exchangeFrame(const Bytes& payload, Bytes& reply, const std::uint16_t& expected) {
  return impl_->exchangeFrame(payload, reply, expected);
}
OpResult OmbrelSerialPortProtocol::sendCommand(const Bytes& dataTx, Bytes& dataRx, const std::uint16_t& lenRx) {
  return impl_->sendCommand(dataTx, dataRx, lenRx);
}
OpResult OmbrelSerialPortProtocol::execSimpleCommand(std::uint8_t code) { return impl_->execSimpleCommand(code); }
OpResult OmbrelSerialPortProtocol::discoverDevice() { return impl_->discoverDevice(); }
OpResult OmbrelSerialPortProtocol::readVersion() { return impl_->readVersion(); }
OpResult OmbrelSerialPortProtocol::readConfiguration() { return impl_->readConfiguration(); }
OpResult OmbrelSerialPortProtocol::readSeriesResistance() { return impl_->readSeriesResistance(); }
OpResult OmbrelSerialPortProtocol::readStatus(std::uint32_t& out) { return impl_->readStatus(out); }

OpResult OmbrelSerialPortProtocol::startSignal() { return impl_->startSignal(); }
OpResult OmbrelSerialPortProtocol::startResist() { return impl_->startResist(); }
OpResult OmbrelSerialPortProtocol::stop() { return impl_->stop(); }

// The command lock is taken here, before the parameters are copied; readStimulParams takes
// stimulLock inside it. Keep that order wherever both are needed. The start works on its own copy,
// so a later writeStimulParams does not change it.
OpResult OmbrelSerialPortProtocol::startPhotoStimul() {
  std::unique_lock lock(impl_->commandLock);
  OmbrelStimulationParam params;
  readStimulParams(params);
  return impl_->startStimul(StimulOutput::Light, params);
}

OpResult OmbrelSerialPortProtocol::startAcousticStimul() {
  std::unique_lock lock(impl_->commandLock);
  OmbrelStimulationParam params;
  readStimulParams(params);
  return impl_->startStimul(StimulOutput::Sound, params);
}

OpResult OmbrelSerialPortProtocol::stopStimul() {
  std::unique_lock lock(impl_->commandLock);
  return impl_->stopStimul();
}

OpResult OmbrelSerialPortProtocol::startCalibrateSignal() { return impl_->startCalibrateSignal(); }
OpResult OmbrelSerialPortProtocol::stopCalibrateSignal() { return impl_->stopCalibrateSignal(); }

std::uint8_t OmbrelSerialPortProtocol::typeCode() const { return impl_->typeCode; }

OpResult OmbrelSerialPortProtocol::readDeviceName(std::string& out) const {
  out = impl_->deviceInfo->name();
  return {};
}

OpResult OmbrelSerialPortProtocol::readSerialNumber(std::string& out) const {
  out = std::to_string(impl_->deviceNetAdr);
  return {};
}

OpResult OmbrelSerialPortProtocol::readFirmwareMode(std::int32_t& out) const {
  // Types 1 and 3 are those identify sends 0x04 to, so 0 means the device still reported one of
  // them in the second discovery.
  out = impl_->typeCode == 1 || impl_->typeCode == 3 ? 0 : 1;
  return {};
}

// Each doubling of the rate raises the code by one, from 125 as 3 to 8000 as 9. An unlisted rate
// gives 255 and still succeeds.
OpResult OmbrelSerialPortProtocol::readSamplingFrequency(std::uint8_t& out) const {
  switch (impl_->samplingRate) {
    case 125: out = 3; break;
    case 250: out = 4; break;
    case 500: out = 5; break;
    case 1000: out = 6; break;
    case 2000: out = 7; break;
    case 4000: out = 8; break;
    case 8000: out = 9; break;
    default: out = 255; break;
  }
  return {};
}

OpResult OmbrelSerialPortProtocol::readHardwareRevision(std::int32_t& out) const {
  out = impl_->hardwareRevision;
  return {};
}

OpResult OmbrelSerialPortProtocol::readVersionByte(std::int32_t& out) const {
  out = impl_->version;
  return {};
}

OpResult OmbrelSerialPortProtocol::readModelCode(std::uint8_t& out) const {
  const auto code = impl_->typeCode;
  // The three codes that share model code 20 are told apart by readModelIndex.
  out = code == 16 || code == 17 || code == 20 ? 20 : 0;
  return {};
}

OpResult OmbrelSerialPortProtocol::readModelIndex(std::uint8_t& out) const {
  switch (impl_->typeCode) {
    case 20: out = 1; break;
    case 17: out = 2; break;
    case 16: out = 3; break;
    default: out = 0; break;
  }
  return {};
}

OpResult OmbrelSerialPortProtocol::readAmpMode(std::uint8_t& out) const {
  // Idle is tested first, so resistMode has no say while nothing is acquired. The values match
  // those published on ampModeChanged.
  out = !impl_->acquiring ? 2 : (impl_->resistMode ? 4 : 3);
  return {};
}

OpResult OmbrelSerialPortProtocol::readGain(std::uint8_t& out) const {
  // A code, not the factor: signal runs at gain 6 and reads as 4 here. It follows resistMode
  // alone, whether or not acquisition runs.
  out = impl_->resistMode ? 2 : 4;
  return {};
}

OpResult OmbrelSerialPortProtocol::readChannels(std::vector<EEGChannelInfo>& out) const {
  out = impl_->deviceInfo->channels();
  return {};
}

OpResult OmbrelSerialPortProtocol::readStimulParams(OmbrelStimulationParam& out) const {
  std::lock_guard lock(impl_->stimulLock);
  out = impl_->stimulParams;
  return {};
}

// Stores the record without sending anything; the next start picks it up. It does not take the
// command lock, so it need not wait for a running command sequence.
OpResult OmbrelSerialPortProtocol::writeStimulParams(const OmbrelStimulationParam& params) {
  std::lock_guard lock(impl_->stimulLock);
  impl_->stimulParams = params;
  return {};
}

OpResult OmbrelSerialPortProtocol::readDeviceFlag1(std::uint8_t& out) const {
  // Shared, so readers do not block each other, only a running exclusive operation.
  std::shared_lock lock(impl_->commandLock);
  out = impl_->deviceFlag1 ? 1 : 0;
  return {};
}

OpResult OmbrelSerialPortProtocol::readDeviceFlag2(std::uint8_t& out) const {
  std::shared_lock lock(impl_->commandLock);
  out = impl_->deviceFlag2 ? 1 : 0;
  return {};
}

OpResult OmbrelSerialPortProtocol::writeDeviceFlag1(std::uint8_t value) {
  // Taken before the other flag is read: otherwise two writers of different flags could each send
  // back an outdated value of the other's.
  std::unique_lock lock(impl_->commandLock);
  return impl_->writeDeviceFlags(value != 0, impl_->deviceFlag2);
}

OpResult OmbrelSerialPortProtocol::writeDeviceFlag2(std::uint8_t value) {
  std::unique_lock lock(impl_->commandLock);
  return impl_->writeDeviceFlags(impl_->deviceFlag1, value != 0);
}

// Copies made without a lock: identify fills these containers before impl_ is set.
std::set<std::int32_t> OmbrelSerialPortProtocol::supportedCommands() const { return impl_->supportedCommands; }
std::set<std::int32_t> OmbrelSerialPortProtocol::supportedFeatures() const { return impl_->supportedFeatures; }
std::unordered_map<std::int32_t, std::int32_t> OmbrelSerialPortProtocol::supportedParameters() const {
  return impl_->supportedParameters;
}

std::vector<OmbrelSerialPortProtocol::ADS1299Channel> OmbrelSerialPortProtocol::channelRegisters() const {
  // Locked, unlike the capability sets, because the registers can change while the object is in
  // use.
  std::shared_lock lock(impl_->commandLock);
  return impl_->channels;
}

std::shared_ptr<const DeviceInfo> OmbrelSerialPortProtocol::deviceInfo() const { return impl_->deviceInfo; }
// The three bus pointers point into the shared state and give no ownership; do not use them after
// the protocol object is gone.
OmbrelSerialPortProtocol::SignalBus* OmbrelSerialPortProtocol::signalData() { return &impl_->signalData; }
OmbrelSerialPortProtocol::ResistBus* OmbrelSerialPortProtocol::resistData() { return &impl_->resistData; }
OmbrelSerialPortProtocol::AmpModeBus* OmbrelSerialPortProtocol::ampModeChanged() { return &impl_->ampModeChanged; }

// ---- ADS1299 channel register ----

OmbrelSerialPortProtocol::ADS1299Channel OmbrelSerialPortProtocol::ADS1299Channel::decode(std::uint8_t reg) {
  ADS1299Channel channel;
  channel.mux = reg & 0x07;
  channel.gain = reg & 0x70;
  channel.srb2 = (reg & 0x08) != 0;
  channel.powerDown = (reg & 0x80) != 0;
  return channel;
}

std::uint8_t OmbrelSerialPortProtocol::ADS1299Channel::encode() const {
  // The masks keep an out-of-range field from spilling into its neighbours: a mux of 9 is written
  // as 1 and does not set the srb2 bit.
  return static_cast<std::uint8_t>((mux & 0x07) | (gain & 0x70) | (srb2 ? 0x08 : 0) | (powerDown ? 0x80 : 0));
}

bool OmbrelSerialPortProtocol::ADS1299Channel::operator==(const ADS1299Channel& other) const {
  // Compares the fields unmasked, so a mux of 9 and one of 1 differ here although both encode to
  // the same bits.
  return mux == other.mux && gain == other.gain && srb2 == other.srb2 && powerDown == other.powerDown;
}

}  // namespace TsDevice::Ombrel
