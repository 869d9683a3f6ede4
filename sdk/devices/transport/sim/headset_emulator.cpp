/*
 * Plays a headset on the simulated radio: command writes change its state and are answered with a
 * status pack, while a stream thread sends the data packets that state calls for. Both sides meet
 * in Core, whose mutex guards the changing state. A command that starts a stream sets `nextDue`
 * and wakes run(), which waits on the platform clock, lets tick() build one period's packets and
 * moves `nextDue` on; a command that stops the last stream clears it. Packets and replies are
 * built under the mutex and handed to the peripheral after it is released.
 */
#include "devices/transport/sim/headset_emulator.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/sim/headphones_emulator.h"

namespace TsDevice::BLE::Sim {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double kPi = 3.14159265358979323846;
// Eight samples of kSamplePeriod (4 ms) fill one kPacketPeriod (32 ms); the three must change
// together.
constexpr int kSamplesPerPacket = 8;

// Appends `width` bytes of `value` in the packet's byte order.
void put(Bytes& out, std::uint32_t value, int width, bool littleEndian) {
  // Value 0x1388 in two bytes gives 13 88 with the big-endian shifts 8, 0 and 88 13 with the
  // little-endian shifts 0, 8.
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (littleEndian ? i : width - 1 - i);
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The text is a well-formed GUID only if `index` is a single digit and `suffix` two hexadecimal
// digits.
Guid familyGuid(int index, const std::string& suffix) {
  return guidFromText(fmt::format("7E40000{}-B534-F393-68A9-E50E24DCCA{}", index, suffix));
}

// Places a 16-bit Bluetooth id in the standard base UUID: 0x180A gives
// 0000180A-0000-1000-8000-00805F9B34FB.
Guid infoGuid(std::uint16_t id) { return guidFromText(fmt::format("0000{:04X}-0000-1000-8000-00805F9B34FB", id)); }

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads the leading digits only: "80.1" gives 80, and a text that starts with another character
// gives 0.
int modelMajor(const std::string& model) {
  int value = 0;
  for (const char c : model) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// State shared by the stream thread, the characteristic handlers and the public methods. It owns
// the peripheral, whose handlers hold only weak pointers back, so the two do not keep each other
// alive.
struct HeadsetEmulator::Core {
  explicit Core(HeadsetConfig given) : config(std::move(given)) {
    // The major model number picks the UUID family for the smart bands: a SmartBand2 with "73.1"
    // gets suffix 96, with "80.1" 95, and with any other number 90.
    const int model = modelMajor(config.modelNumber);
    switch (config.kind) {
      case HeadsetKind::Headband: suffix = "95"; break;
      case HeadsetKind::SmartBand: suffix = model == 80 ? "95" : "90"; break;
      case HeadsetKind::SmartBand2: suffix = model == 80 ? "95" : model == 73 ? "96" : "90"; break;
      case HeadsetKind::Headphones2:
      case HeadsetKind::Headphones: suffix = "96"; break;
    }
    // Copied because these change at run time, under `mutex`; `config` stays constant and may be
    // read without it.
    mode = config.initialMode;
    battery = config.battery;
    ohms = config.ohms;
  }

  bool smartBand() const { return config.kind == HeadsetKind::SmartBand || config.kind == HeadsetKind::SmartBand2; }
  bool headphones() const { return config.kind == HeadsetKind::Headphones || config.kind == HeadsetKind::Headphones2; }
  // A resistance characteristic of its own and the mode of signal and resistance.
  bool measuresResistance() const { return smartBand() || headphones(); }
  bool littleEndian() const { return config.kind == HeadsetKind::SmartBand2; }
  int counterWidth() const { return littleEndian() ? 4 : 2; }
  // The two-byte counter wraps: sample 65,536 is sent as 0, about 262 s into a 250 Hz stream.
  std::uint32_t counterValue(std::uint64_t n) const {
    return counterWidth() == 4 ? static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n & 0xFFFF);
  }

  // Called with `mutex` held.
  Bytes statusPack(std::uint8_t error, std::uint8_t commandId) const {
    // Smart bands report the mode with bit 3 set, so mode 4 reads 0x0C; `mode` itself stays 4.
    const std::uint8_t modeByte = smartBand() ? static_cast<std::uint8_t>(mode | 0x08) : mode;
    return {battery, error, modeByte, commandId};
  }

  // Records the frame, applies it, reschedules the stream and answers with a status notification.
  // The write itself succeeds even when the device refuses the command; the refusal shows only in
  // the pack's error byte.
  std::int32_t onWrite(const Bytes& frame) {
    Bytes reply;
    {
      std::lock_guard lock(mutex);
      commands.push_back(frame);
      if (frame.empty()) return Platform::Success;
      const std::uint8_t id = frame[0];
      if (id == 6) return Platform::Success;  // ping: no answer
      std::uint8_t error = faults.deviceError;
      // Has to be read before apply() changes the mode, or a start could not be told from a stream
      // already running.
      const bool wasStreaming = streaming();
      if (error == 0) error = apply(frame);
      // A change between two streaming states, such as mode 3 to 5, leaves `nextDue` alone, so the
      // packet rhythm goes on unbroken.
      if (!streaming()) {
        nextDue.reset();
      } else if (!wasStreaming) {
        // The first sample is taken now; a period's packets go out as soon as
        // their newest sample is taken, not a sample period after it.
        nextDue = Platform::monotonicNow() + kPacketPeriod - kSamplePeriod;
      }
      // Wakes run() whether it is idle or waiting for a due time that has just been replaced or
      // cleared.
      wakeup.notify_all();
      // The command has taken effect by now; only its answer is withheld, and `lastCommand` keeps
      // the id answered before.
      if (faults.silent) return Platform::Success;
      const std::uint8_t answeredId = faults.wrongId ? static_cast<std::uint8_t>(id ^ 0x40) : id;
      // Built before `lastCommand` is overwritten, so it names the previous command, though its
      // battery and mode are already the current ones.
      const Bytes stale = statusPack(0, lastCommand);
      lastCommand = answeredId;
      reply = statusPack(error, answeredId);
      if (faults.status == HeadsetFaults::StatusShape::Double) {
        reply.insert(reply.begin(), stale.begin(), stale.end());
      } else if (faults.status == HeadsetFaults::StatusShape::Partial) {
        reply.insert(reply.end(), {0xEE, 0xEE});
      }
    }
    // Sent with the mutex released, as the status characteristic's read handler takes the same
    // mutex.
    peripheral->notify(status, reply);
    return Platform::Success;
  }

  // Carries out an accepted command; returns the device's error code. `mutex` held.
  std::uint8_t apply(const Bytes& frame) {
    if (headphones()) return applyHeadphones(frame);
    const std::uint8_t setting = frame.size() > 1 ? frame[1] : 0;
    switch (frame[0]) {
      // Mode commands leave `imuOn` and `ppgOn` as they are, so command 1 does not end a running
      // motion or PPG stream.
      case 1: enterMode(1); return 0;
      case 2: enterMode(2); return 0;
      case 3: enterMode(3); return 0;
      case 4: enterMode(4); return 0;
      case 9:
        if (!smartBand()) return 2;
        enterMode(5);
        return 0;
      case 7:
        // A frame of the wrong length is refused before anything changes. Bit 7 is the switch and
        // bits 3 to 5 the code: 0x98 turns motion on with `accelCode` 3.
        if (frame.size() != 2) return 1;
        imuOn = (setting & 0x80) != 0;
        accelCode = (setting >> 3) & 7;
        return 0;
      case 8:
        if (frame.size() != 2) return 1;
        ppgOn = (setting & 0x80) != 0;
        return 0;
      case 0x0A:
        if (!smartBand()) return 2;
        if (frame.size() != 14) return 1;
        amplifier = frame;
        return 0;
      default: return 2;
    }
  }

  // Command 7 selects mode 5 here, where the bands use it for motion, and 8 carries the amplifier
  // settings. `frame` is not empty, since onWrite() has already returned for empty ones.
  std::uint8_t applyHeadphones(const Bytes& frame) {
    switch (frame[0]) {
      case 1:
      case 2:
      case 3:
      case 4: enterMode(frame[0]); return 0;
      case 7: enterMode(5); return 0;
      case 8:
        if (frame.size() != headphones_wire::amplifierCommandSize(config.kind)) return 1;
        amplifier = frame;
        return 0;
      default: return 2;
    }
  }

  void enterMode(std::uint8_t next) {
    // Entering mode 4 starts a new 256-sample block, so the first sample sent carries the 0xAA
    // marker; a repeated command 4 does not disturb the block under way.
    if (next == 4 && mode != 4) blockPosition = 0;
    mode = next;
  }

  // One headband sample while it measures resistance: channel c drives its test
  // current in run c of each 256-sample block, +V in samples 24-31 of the run and
  // -V in samples 56-63, with V = 2 I R (read at gain 3).
  std::int32_t resistRaw(std::size_t channel, std::uint64_t position) const {
    const std::uint64_t run = position / 64;
    const std::uint64_t at = position % 64;
    if (run != channel) return 0;
    const double volts = 2.0 * kHeadbandTestCurrent * ohms[channel];
    // For 5,000 ohms, V is 2 x 1.5e-7 x 5,000 = 1.5 mV, which at gain 3 reads 15,729 counts. On
    // channel 0 that value appears at positions 24-31 and its negative at 56-63; channel 1 has its
    // own at 88-95 and 120-127.
    const auto raw = static_cast<std::int32_t>(std::lround(volts * 8388607.0 * 3.0 / kVref));
    if (at >= 24 && at < 32) return raw;
    if (at >= 56) return -raw;
    return 0;
  }

  std::int32_t eegRaw(std::size_t channel, std::uint64_t n) const {
    // Runs inside tick() with `mutex` held, so a configured function must not call emulator
    // methods that lock it, such as mode().
    return config.eeg ? config.eeg(channel, n) : signalRaw(channel, n);
  }

  // The counter is the number of the packet's first sample. Eight samples of a marker and four
  // 3-byte channels make 104 bytes, so the packet has 106 with a two-byte counter and 108 with a
  // four-byte one.
  Bytes signalPacket() {
    Bytes out;
    put(out, counterValue(signalSample), counterWidth(), littleEndian());
    for (int k = 0; k < kSamplesPerPacket; ++k) {
      const bool pattern = config.kind == HeadsetKind::Headband && mode == 4;
      const std::uint64_t position = blockPosition % 256;
      // 256 samples are 32 packets, and a block starts on a packet boundary, so the marker falls
      // on the first sample of every 32nd packet.
      out.push_back(pattern && position == 0 ? 0xAA : 0x00);
      for (std::size_t c = 0; c < 4; ++c) {
        const std::int32_t raw = pattern ? resistRaw(c, position) : eegRaw(c, signalSample);
        // The mask keeps the low 24 bits of the two's complement: -15,729 becomes FF C2 8F in
        // big-endian order.
        put(out, static_cast<std::uint32_t>(raw) & 0xFFFFFF, 3, littleEndian());
      }
      // Not reset when a stream stops, so the counter goes on from where it was at the next start.
      ++signalSample;
      if (pattern) ++blockPosition;
    }
    return out;
  }

  // One packet per sample on the headphones.
  std::vector<Bytes> headphonesSignalPackets() {
    std::vector<Bytes> packets;
    std::vector<std::int32_t> counts(headphones_wire::channelCount(config.kind));
    // Eight packets leave together each period, with consecutive counters, rather than one every 4
    // ms.
    for (int k = 0; k < kSamplesPerPacket; ++k) {
      for (std::size_t c = 0; c < counts.size(); ++c) counts[c] = eegRaw(c, signalSample);
      packets.push_back(headphones_wire::signalPacket(static_cast<std::uint32_t>(signalSample), 0, counts));
      ++signalSample;
    }
    return packets;
  }

  Bytes resistPacket() {
    if (headphones()) return headphones_wire::resistPacket(static_cast<std::uint32_t>(resistPackets++), ohms);
    Bytes out;
    // Little-endian for both smart bands, although a SmartBand's other packets are big-endian. The
    // counter counts packets, not samples.
    put(out, static_cast<std::uint32_t>(resistPackets++), 4, true);
    for (const double value : ohms) put(out, static_cast<std::uint32_t>(std::lround(value)), 4, true);
    return out;
  }

  Bytes motionPacket() {
    Bytes out;
    put(out, counterValue(motionSample), counterWidth(), littleEndian());
    for (int k = 0; k < kSamplesPerPacket; ++k) {
      for (const std::int16_t value : motionRaw(motionSample)) {
        put(out, static_cast<std::uint16_t>(value), 2, littleEndian());
      }
      ++motionSample;
    }
    return out;
  }

  Bytes ppgPacket() {
    Bytes out;
    put(out, counterValue(ppgSample), counterWidth(), littleEndian());
    for (int k = 0; k < kSamplesPerPacket; ++k) {
      const auto [first, second] = config.ppg ? config.ppg(ppgSample) : ppgRaw(ppgSample);
      ++ppgSample;
      put(out, first, 3, littleEndian());
      put(out, second, 3, littleEndian());
    }
    return out;
  }

  // Whether any stream runs. `mutex` held.
  bool streaming() const { return mode == 3 || mode == 4 || mode == 5 || imuOn || ppgOn; }

  // The packets of one period, by characteristic.
  std::vector<std::pair<Guid, Bytes>> tick() {
    std::vector<std::pair<Guid, Bytes>> packets;
    // Held for the whole period, so a command cannot change the mode halfway through a packet.
    std::lock_guard lock(mutex);
    const bool signalOn = mode == 3 || mode == 5 || (config.kind == HeadsetKind::Headband && mode == 4);
    const bool resistOn = measuresResistance() && (mode == 4 || mode == 5);
    if (signalOn && headphones()) {
      for (auto& packet : headphonesSignalPackets()) packets.emplace_back(signal, std::move(packet));
    } else if (signalOn) {
      packets.emplace_back(signal, signalPacket());
    }
    if (resistOn) packets.emplace_back(resist, resistPacket());
    if (imuOn) packets.emplace_back(imu, motionPacket());
    if (ppgOn) {
      // In sample-milliseconds: one packet of 8 samples per 8,000 gathered.
      constexpr std::uint64_t kPacketCredit = 1000 * kSamplesPerPacket;
      // At 250 Hz each period earns 250 x 32 = 8,000, exactly one packet. At 100 Hz it earns
      // 3,200: the third period reaches 9,600, sends one and keeps 1,600, and the fifth reaches
      // 8,000 and sends the next.
      ppgCredit += std::uint64_t{config.ppgRate} * static_cast<std::uint64_t>(kPacketPeriod.count());
      for (; ppgCredit >= kPacketCredit; ppgCredit -= kPacketCredit) packets.emplace_back(ppg, ppgPacket());
    }
    if (faults.wrongLengths) {
      for (auto& packet : packets) packet.second.push_back(0);
    }
    return packets;
  }

  const HeadsetConfig config;
  std::string suffix;
  // These and `peripheral` are set in the emulator's constructor before the radio and the stream
  // thread see them, and are read without the mutex afterwards.
  Guid service{}, status{}, command{}, signal{}, resist{}, imu{}, ppg{};
  std::shared_ptr<SimPeripheral> peripheral;

  mutable std::mutex mutex;
  // Signals a change of `stopping` or `nextDue`, the two things run() waits on.
  std::condition_variable wakeup;
  bool stopping = false;
  HeadsetFaults faults;
  std::uint8_t mode = 1;
  std::uint8_t battery = 0;
  std::vector<double> ohms;
  // The id that status reads and unasked status packs carry; 0 until a command is answered.
  std::uint8_t lastCommand = 0;
  std::uint8_t accelCode = 1;
  bool imuOn = false;
  bool ppgOn = false;
  std::vector<Bytes> commands;
  Bytes amplifier;
  int infoReads = 0;
  std::uint64_t signalSample = 0;
  std::uint64_t motionSample = 0;
  std::uint64_t ppgSample = 0;
  // Sample-milliseconds not yet sent, carried from period to period and below 8,000 after each
  // tick with PPG on.
  std::uint64_t ppgCredit = 0;
  std::uint64_t resistPackets = 0;
  std::uint64_t blockPosition = 0;
  std::uint64_t periods = 0;
  std::optional<std::chrono::nanoseconds> nextDue;  // of the next period, while streaming
  std::condition_variable periodDone;
};

std::int32_t HeadsetEmulator::signalRaw(std::size_t channel, std::uint64_t n) {
  static constexpr std::array<double, 7> kAmplitude = {100'000, 200'000, 300'000, 400'000, 500'000, 600'000, 700'000};
  static constexpr std::array<double, 7> kHz = {10, 11, 12, 13, 14, 15, 16};
  // Wrapping after 1,000 s keeps `t` small, and the whole-number frequencies make the wave join
  // without a jump. Channel 0 at sample 6 has t = 0.024 s and gives 99,803.
  const double t = static_cast<double>(n % 250'000) / 250.0;
  return static_cast<std::int32_t>(std::lround(kAmplitude[channel] * std::sin(2 * kPi * kHz[channel] * t)));
}

// A 1 Hz sine on every axis, each one radian ahead of the axis before so that swapped axes show:
// at sample 0 the first is 0 and the second 6,732.
std::array<std::int16_t, 6> HeadsetEmulator::motionRaw(std::uint64_t n) {
  std::array<std::int16_t, 6> values{};
  const double t = static_cast<double>(n % 250'000) / 250.0;
  for (int axis = 0; axis < 6; ++axis) {
    const double amplitude = axis < 3 ? 8'000 : 16'000;
    values[axis] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * kPi * t + axis)));
  }
  return values;
}

std::pair<std::uint32_t, std::uint32_t> HeadsetEmulator::ppgRaw(std::uint64_t n) {
  // A ramp that restarts every 1,000 samples: sample 1,234 gives 100,234 and 200,468.
  const auto step = static_cast<std::uint32_t>(n % 1000);
  return {100'000 + step, 200'000 + 2 * step};
}

// `config` is moved into the core first, so everything after it reads `core_->config`; this relies
// on `core_` being declared before `peripheral_`.
HeadsetEmulator::HeadsetEmulator(SimRadio& radio, HeadsetConfig config)
    : core_(std::make_shared<Core>(std::move(config))),
      peripheral_(std::make_shared<SimPeripheral>(core_->config.address, core_->config.name)),
      radio_(radio) {
  auto& core = *core_;
  core.peripheral = peripheral_;
  const auto& cfg = core.config;
  const auto missing = [&cfg](int index) { return cfg.missing.count(index) != 0; };
  core.service = familyGuid(1, core.suffix);
  core.status = familyGuid(2, core.suffix);
  core.command = familyGuid(3, core.suffix);
  core.signal = familyGuid(4, core.suffix);
  core.resist = familyGuid(5, core.suffix);
  core.imu = familyGuid(7, core.suffix);
  core.ppg = familyGuid(8, core.suffix);

  if (!missing(0)) {
    const Guid infoService = infoGuid(0x180A);
    std::weak_ptr<Core> weak = core_;
    // The peripheral can outlive the emulator on the radio; once the core is gone the weak pointer
    // fails to lock and the read yields no bytes.
    peripheral_->addCharacteristic(infoService, infoGuid(0x2A24), Platform::ReadBit, [weak] {
      const auto strong = weak.lock();
      if (!strong) return Bytes{};
      std::lock_guard lock(strong->mutex);
      // Only this string counts reads; the other three are stored values without a handler.
      ++strong->infoReads;
      return textBytes(strong->config.modelNumber);
    });
    peripheral_->addCharacteristic(infoService, infoGuid(0x2A25), Platform::ReadBit);
    peripheral_->setValue(infoGuid(0x2A25), textBytes(cfg.serial));
    peripheral_->addCharacteristic(infoService, infoGuid(0x2A26), Platform::ReadBit);
    peripheral_->setValue(infoGuid(0x2A26), textBytes(cfg.firmware));
    peripheral_->addCharacteristic(infoService, infoGuid(0x2A27), Platform::ReadBit);
    peripheral_->setValue(infoGuid(0x2A27), textBytes(cfg.hardware));
  }
  std::weak_ptr<Core> weak = core_;
  if (!missing(2)) {
    peripheral_->addCharacteristic(core.service, core.status, Platform::ReadBit | Platform::NotifyBit, [weak] {
      const auto strong = weak.lock();
      if (!strong) return Bytes{};
      std::lock_guard lock(strong->mutex);
      // A read reports error 0 even after a refused command; the error code travels only in the
      // notification that answered it.
      return strong->statusPack(0, strong->lastCommand);
    });
  }
  if (!missing(3)) {
    peripheral_->addCharacteristic(core.service, core.command, Platform::WriteBit, {}, [weak](const Bytes& frame) {
      const auto strong = weak.lock();
      return strong ? strong->onWrite(frame) : std::int32_t{Platform::Unreachable};
    });
  }
  if (!missing(4)) peripheral_->addCharacteristic(core.service, core.signal, Platform::NotifyBit);
  if (core.measuresResistance() && !missing(5))
    peripheral_->addCharacteristic(core.service, core.resist, Platform::NotifyBit);
  if (!core.headphones()) {
    if (!missing(6)) peripheral_->addCharacteristic(core.service, familyGuid(6, core.suffix), Platform::NotifyBit);
    if (!missing(7)) peripheral_->addCharacteristic(core.service, core.imu, Platform::NotifyBit);
    if (!missing(8)) peripheral_->addCharacteristic(core.service, core.ppg, Platform::NotifyBit);
  }

  // The maker's section: length, version 1, serial (3 bytes, least significant
  // first), family marker, model byte, flags, checksum making the sum 0.
  Bytes section{0x08, 0x01};
  put(section, cfg.advertisedSerial & 0xFFFFFF, 3, true);
  section.insert(section.end(), {cfg.familyMarker, cfg.modelByte, 0x00});
  unsigned sum = 0;
  for (const auto byte : section) sum += byte;
  // Serial 4242 with 'P' and model byte 1 gives 08 01 92 10 00 50 01 00, which sums to 0xFC, so
  // the checksum is 04. A sum already ending in 00 gives 0x100, cut to 0 by the cast.
  section.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  Platform::Advertisement advertisement;
  advertisement.rssi = -55;
  advertisement.localName = cfg.name;
  advertisement.flags = 0x06;
  advertisement.serviceUuids = {core.service};
  advertisement.manufacturerData.push_back({0xFFFF, section});
  peripheral_->setAdvertisement(std::move(advertisement));

  // Comes after the characteristics and the advertisement are complete, and the thread starts last
  // because run() uses all of them.
  radio_.addPeripheral(peripheral_);
  thread_ = std::thread([this] { run(); });
}

HeadsetEmulator::~HeadsetEmulator() {
  {
    // Setting the flag under the mutex keeps run() from missing the wakeup between testing its
    // condition and going to sleep. The join then ensures that the thread has left the members
    // before they are destroyed.
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  core_->wakeup.notify_all();
  thread_.join();
}

void HeadsetEmulator::run() {
  auto& core = *core_;
  for (;;) {
    std::chrono::nanoseconds due{};
    {
      // An idle headset leaves the clock alone.
      std::unique_lock lock(core.mutex);
      core.wakeup.wait(lock, [&core] { return core.stopping || core.nextDue.has_value(); });
      if (core.stopping) return;
      due = *core.nextDue;
    }
    if (Platform::monotonicNow() < due) {
      // Ends at the due time or when a command moves or clears it; the loop then starts over and
      // reads the state afresh.
      Platform::waitOnClockUntil(core.mutex, core.wakeup, due,
                                 [&core, due] { return core.stopping || core.nextDue != due; });
      continue;
    }
    // tick() locks and releases the mutex itself. If a command has stopped the stream since the
    // check above, it returns no packets, yet the period still counts.
    for (const auto& [characteristic, bytes] : core.tick()) peripheral_->notify(characteristic, bytes);
    std::lock_guard lock(core.mutex);
    // Stepping from the due time, not from now, avoids drift: 28, 60, 92 ms after the start. A
    // late thread sends the overdue periods without waiting, and a due time changed by a command
    // meanwhile is left as it is.
    if (core.nextDue == due) *core.nextDue += kPacketPeriod;
    ++core.periods;
    core.periodDone.notify_all();
  }
}

std::uint64_t HeadsetEmulator::address() const { return peripheral_->address(); }
void HeadsetEmulator::advertise() { radio_.advertise(peripheral_); }

void HeadsetEmulator::setFaults(const HeadsetFaults& faults) {
  // Replaces the whole set of switches, so a default HeadsetFaults turns them all off.
  std::lock_guard lock(core_->mutex);
  core_->faults = faults;
}

void HeadsetEmulator::failNextWrites(int count) {
  // Scripted on the peripheral, without touching the core. `count` must not be negative, as it
  // becomes a vector size.
  peripheral_->script(Call::Write,
                      std::vector<Scripted>(static_cast<std::size_t>(count), Scripted::status(Platform::AccessDenied)));
}

void HeadsetEmulator::setBattery(std::uint8_t battery) {
  std::lock_guard lock(core_->mutex);
  // Shows in the next status pack; nothing is sent until a command, a read or announceStatus()
  // asks for one.
  core_->battery = battery;
}

void HeadsetEmulator::setResistances(std::vector<double> ohms) {
  std::lock_guard lock(core_->mutex);
  // The headband in mode 4 reads entries 0 to 3 by index; on the other kinds the length of the
  // list sets the length of the resistance packet.
  core_->ohms = std::move(ohms);
}

void HeadsetEmulator::announceStatus() {
  Bytes pack;
  {
    std::lock_guard lock(core_->mutex);
    pack = core_->statusPack(0, core_->lastCommand);
  }
  peripheral_->notify(core_->status, pack);
}

void HeadsetEmulator::dropLink() { peripheral_->dropLink(); }

void HeadsetEmulator::awaitPeriods(std::uint64_t count) const {
  std::unique_lock lock(core_->mutex);
  // `count` is a total since construction: to wait for two more periods, pass periods() + 2.
  // Periods pass only while something streams, so on an idle headset this blocks until a stream
  // has run long enough.
  core_->periodDone.wait(lock, [&] { return core_->periods >= count; });
}

std::uint64_t HeadsetEmulator::periods() const {
  std::lock_guard lock(core_->mutex);
  return core_->periods;
}

std::uint8_t HeadsetEmulator::mode() const {
  std::lock_guard lock(core_->mutex);
  // The plain mode, without the bit that smart bands add in their status packs.
  return core_->mode;
}

std::vector<std::vector<std::uint8_t>> HeadsetEmulator::commands() const {
  std::lock_guard lock(core_->mutex);
  // A copy that also holds empty frames, pings and refused commands, as onWrite() records before
  // it checks.
  return core_->commands;
}

int HeadsetEmulator::infoReads() const {
  std::lock_guard lock(core_->mutex);
  return core_->infoReads;
}

std::vector<std::uint8_t> HeadsetEmulator::amplifierSettings() const {
  std::lock_guard lock(core_->mutex);
  // The whole frame with its command byte; a refused one leaves the previous settings in place.
  return core_->amplifier;
}

}  // namespace TsDevice::BLE::Sim
