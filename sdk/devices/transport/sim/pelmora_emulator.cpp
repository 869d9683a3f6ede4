/*
 * Simulates an EEG-style amplifier as a Bluetooth LE peripheral, with measuring, resistance checks
 * and a small file store behind its characteristics. Reads and writes from the radio reach
 * handlers that change state under mutex_, while one worker thread turns clock time into sample
 * packets and notifies them. Notifications go out only after mutex_ is released. The handlers
 * outlive nothing on their own: they go through a shared Alive record that the destructor empties
 * before it stops the thread. Tests set faults and signal values with the setters, advance the
 * clock, then call settle to wait until the thread has caught up.
 */
#include "devices/transport/sim/pelmora_emulator.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "Include/Core/queue_clock.h"

namespace TsDevice::BLE::Sim {

using namespace Platform;

namespace {

// Amplifier states in the status record's first byte.
constexpr std::uint8_t kStateMeasuring = 2;
constexpr double kFullScaleVolts = 9.0;  // ±4.5 V reference, 24 bits
// 2^24 codes across the 9 V span, so one count is about 0.536 µV before gain.
constexpr double kCounts = 16777216.0;
constexpr double kLeadOffAmps = 2.4e-8;              // 24 nA
constexpr double kSeriesOhms = 1000.0;               // protection resistor in the lead
constexpr double kToneScale = 1.1;                   // tone amplitude per lead-off volt
constexpr double kTonePhase = 0.3;                   // radians; any phase gives the same amplitude
// Bit n stands for the nth present channel, not for channel n. This mask holds positions 0 to 7
// and 19 to 21, the next one 8 to 15, 22 and 23; positions 16 to 18 belong to neither.
constexpr std::uint32_t kReferentGroup1 = 0x3800FF;  // positions in the channel list
constexpr std::uint32_t kReferentGroup2 = 0xC0FF00;

// The 80-byte image is an 8-byte head followed by three 24-byte blocks, so block(2, 23) is 79, its
// last byte. Callers keep chip below 3 and offset below 24.
std::size_t block(std::size_t chip, std::size_t offset) { return 8 + chip * 24 + offset; }

// The default image: 500 samples per second, every channel a plain electrode
// input at gain 24, one referent.
std::array<std::uint8_t, 80> defaultImage() {
  std::array<std::uint8_t, 80> image{};
  image[0] = 2;
  image[1] = image[2] = image[3] = 0xFF;
  image[4] = 1;
  for (std::size_t chip = 0; chip < 3; ++chip) {
    image[block(chip, 0)] = 0xD5;
    image[block(chip, 1)] = 0xD0;
    image[block(chip, 2)] = chip == 0 ? 0xEC : 0xE0;
    image[block(chip, 3)] = 0x07;
    // The gain code sits in bits 4 to 6: 0x60 gives code 6, which imageGain looks up as 24.
    for (std::size_t ch = 0; ch < 8; ++ch) image[block(chip, 4 + ch)] = 0x60;
    image[block(chip, 23)] = 0x02;
  }
  return image;
}

// Only the first block's low three bits set the rate, for all channels alike. The default 0xD5
// holds 5 there and takes the default case, 500 per second.
double imageRate(const std::array<std::uint8_t, 80>& image) {
  switch (image[block(0, 0)] & 0x07) {
    case 6: return 250.0;
    case 4: return 1000.0;
    default: return 500.0;
  }
}

double imageGain(const std::array<std::uint8_t, 80>& image, std::size_t channel) {
  static constexpr double kGains[8] = {1, 2, 4, 6, 8, 12, 24, 1};
  return kGains[(image[block(channel / 8, 4 + channel % 8)] >> 4) & 0x07];
}

// One byte per block with one bit per channel. The default image leaves it zero, so resistance
// modes add no tone until a config write sets these bits.
bool imageLeadOff(const std::array<std::uint8_t, 80>& image, std::size_t channel) {
  return ((image[block(channel / 8, 14)] >> (channel % 8)) & 1) != 0;
}

bool imagePresent(const std::array<std::uint8_t, 80>& image, std::size_t channel) {
  return ((image[1 + channel / 8] >> (channel % 8)) & 1) != 0;
}

// The drive current flows through electrode and series resistor together. At 5000 ohms that is
// 6000 × 24 nA = 144 µV, and divided by 1.1 about 131 µV.
double toneAmplitude(double ohms) { return (ohms + kSeriesOhms) * kLeadOffAmps / kToneScale; }

// Appends one sample as a 24-bit two's complement number, least significant byte first. 50 µV at
// gain 24 gives 2236.96, floored to 2236 (0x8BC), and goes out as BC 08 00. Input beyond full
// scale sticks at the end codes; without the clamp, masking to 24 bits would wrap it to the
// opposite sign.
void put24(Bytes& out, double volts, double gain) {
  auto counts = static_cast<std::int64_t>(std::floor(volts * gain * kCounts / kFullScaleVolts));
  counts = std::clamp<std::int64_t>(counts, -8388608, 8388607);
  const auto raw = static_cast<std::uint32_t>(counts) & 0xFFFFFFu;
  out.push_back(static_cast<std::uint8_t>(raw));
  out.push_back(static_cast<std::uint8_t>(raw >> 8));
  out.push_back(static_cast<std::uint8_t>(raw >> 16));
}

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

}  // namespace

PelmoraEmulator::PelmoraEmulator() : PelmoraEmulator(processRadio(), Options{}) {}

// The order of the body matters. The handlers check alive_->self, so it is set before the
// peripheral becomes reachable through the radio. The condition variable is registered with the
// clock before the thread starts waiting on it.
PelmoraEmulator::PelmoraEmulator(SimRadio& radio, Options options)
    : clock_(kestrel::event::GetQueueClock()),
      alive_(std::make_shared<Alive>()),
      peripheral_(std::make_shared<SimPeripheral>(options.address, options.name)),
      image_(defaultImage()),
      battery_(options.battery),
      storageKiB_(options.storageKiB) {
  ohms_.fill(5000.0);
  alive_->self = this;
  addServices(options);
  radio.addPeripheral(peripheral_);
  clock_.AddWaiter(mutex_, wakeup_);
  thread_ = std::thread([this] { run(); });
}

// Taking alive_->mutex waits for a handler that is still running, and clearing self turns away
// later ones, so none touches the object from here on. The waiter is removed only after the join,
// since the thread may be waiting through the clock until then.
PelmoraEmulator::~PelmoraEmulator() {
  {
    std::lock_guard lock(alive_->mutex);
    alive_->self = nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.notify_all();
  thread_.join();
  clock_.RemoveWaiter(wakeup_);
}

// Builds the GATT table, then the advertisement. Characteristics named in options.omitted are left
// out, and options.properties replaces the default property bits. The texts that name
// characteristics also serve as keys for read counts and write failures.
void PelmoraEmulator::addServices(const Options& options) {
  auto add = [&](const char* service, const char* characteristic, std::uint32_t properties, std::function<Bytes()> read,
                 std::function<std::int32_t(const Bytes&)> write) {
    if (options.omitted.count(characteristic) != 0) return;
    if (const auto found = options.properties.find(characteristic); found != options.properties.end()) {
      properties = found->second;
    }
    const std::string name = characteristic;
    SimPeripheral::ReadHandler reader;
    if (read) {
      reader = [alive = alive_, name, read] {
        // Held for the whole call so that the destructor cannot finish meanwhile. The lock order
        // is alive->mutex first, mutex_ second; taking them the other way round could deadlock.
        std::lock_guard lock(alive->mutex);
        if (alive->self == nullptr) return Bytes{};
        {
          // This inner scope must end before read() runs, because several read functions lock
          // mutex_ themselves and it is not recursive.
          std::lock_guard state(alive->self->mutex_);
          ++alive->self->reads_[name];
        }
        return read();
      };
    }
    SimPeripheral::WriteHandler writer = [alive = alive_, name, write](const Bytes& bytes) -> std::int32_t {
      std::lock_guard lock(alive->mutex);
      if (alive->self == nullptr) return Unreachable;
      // Planned failures come before the action, so a refused write changes nothing but the
      // failure count. Without an action, the write is simply accepted.
      if (const auto refused = alive->self->failWrite(name.c_str()); refused != Success) return refused;
      return write ? write(bytes) : Success;
    };
    peripheral_->addCharacteristic(guidFromText(service), guidFromText(characteristic), properties, std::move(reader),
                                   std::move(writer));
  };
  // The value is captured by copy because options need not outlive the constructor, while the
  // handlers do.
  auto fixed = [](Bytes value) { return [value] { return value; }; };

  add(kInfoService, kSerialNumber, ReadBit, fixed(text(options.serial)), {});
  add(kInfoService, kModelNumber, ReadBit, fixed(text(options.model)), {});
  add(kInfoService, kHardwareRevision, ReadBit, fixed(text(options.hardware)), {});
  add(kInfoService, kFirmwareRevision, ReadBit, fixed(text(options.firmware)), {});
  add(kBatteryService, kBatteryLevel, ReadBit | NotifyBit,
      [this] {
        std::lock_guard lock(mutex_);
        return Bytes{battery_};
      },
      {});
  add(kAcsService, kAcsStatus, ReadBit | NotifyBit, [this] { return readStatus(); }, {});
  add(
      kAcsService, kAcsConfig, ReadBit | WriteBit,
      [this] {
        std::lock_guard lock(mutex_);
        return Bytes(image_.begin(), image_.end());
      },
      [this](const Bytes& bytes) { return onConfig(bytes); });
  add(kAcsService, kAcsCommand, WriteBit, {}, [this](const Bytes& bytes) { return onCommand(bytes); });
  add(kAcsService, kAcsData, NotifyBit, {}, {});
  add(kFsService, kFsStatus, ReadBit | NotifyBit,
      [this] {
        std::lock_guard lock(mutex_);
        return fsStatusRecord();
      },
      {});
  add(kFsService, kFsRequest, WriteBit, {}, [this](const Bytes& bytes) { return onFsRequest(bytes); });
  add(kFsService, kFsReply, NotifyBit, {}, {});
  add(kFsService, kFsData, NotifyBit, {}, {});

  // The maker's section: length, version 1, serial (3 bytes, least significant
  // first), family marker, model byte, flags, checksum making the sum 0.
  Bytes section{0x08, 0x01};
  // The length byte 0x08 counts what follows it: version, three serial bytes, marker, model, flags
  // and checksum.
  for (int i = 0; i < 3; ++i) section.push_back(static_cast<std::uint8_t>(options.advertisedSerial >> (8 * i)));
  section.insert(section.end(), {'d', options.modelByte, 0x00});
  unsigned sum = 0;
  for (const auto byte : section) sum += byte;
  // The cast folds 0x100 to 0 when the sum's low byte is already 0. With serial and model byte
  // both 0 the sum is 0x6D, so the checksum is 0x93.
  section.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  Advertisement advertisement;
  advertisement.rssi = -60;
  advertisement.localName = options.name;
  advertisement.flags = 0x06;
  advertisement.serviceUuids = {guidFromText(kAcsService)};
  advertisement.manufacturerData.push_back({0xFFFF, section});
  peripheral_->setAdvertisement(std::move(advertisement));
}

std::string PelmoraEmulator::addressText() const {
  const std::uint64_t a = peripheral_->address();
  // Six hex pairs and five colons make 17 characters, plus the terminating zero. The address's
  // highest byte is printed first.
  char textBuffer[18];
  std::snprintf(textBuffer, sizeof(textBuffer), "%02X:%02X:%02X:%02X:%02X:%02X",
                static_cast<unsigned>((a >> 40) & 0xFF), static_cast<unsigned>((a >> 32) & 0xFF),
                static_cast<unsigned>((a >> 24) & 0xFF), static_cast<unsigned>((a >> 16) & 0xFF),
                static_cast<unsigned>((a >> 8) & 0xFF), static_cast<unsigned>(a & 0xFF));
  return textBuffer;
}

// ---------------------------------------------------------------- GATT answers

Bytes PelmoraEmulator::readStatus() {
  std::lock_guard lock(mutex_);
  auto record = [this](std::uint8_t state) {
    Bytes r(20, 0);
    r[0] = state;
    r[1] = resistMode_;
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<std::uint8_t>(startArgument_ >> (8 * i));
    return r;
  };
  // A longer multiple of 20 yields several records: the earlier ones carry the previous state and
  // the last one the current state. A length of 60 gives old, old, now, so a reader that looks
  // only at the first record sees a stale state.
  if (statusLength_ > 20 && statusLength_ % 20 == 0) {
    Bytes out;
    for (std::size_t i = 0; i + 20 < statusLength_; i += 20) {
      const auto old = record(previousState_);
      out.insert(out.end(), old.begin(), old.end());
    }
    const auto now = record(state_);
    out.insert(out.end(), now.begin(), now.end());
    return out;
  }
  // Other lengths cut the single record or pad it with zeros: 12 keeps its first 12 bytes, 30 adds
  // ten zeros.
  auto out = record(state_);
  out.resize(statusLength_, 0);
  return out;
}

// Accepts only a complete image and stores it without looking at the contents. The signal code
// reads image_ afresh for each packet, so a new gain or channel mask shows from the next packet
// on.
std::int32_t PelmoraEmulator::onConfig(const Bytes& bytes) {
  if (bytes.size() != image_.size()) return ProtocolError;
  std::lock_guard lock(mutex_);
  std::copy(bytes.begin(), bytes.end(), image_.begin());
  return Success;
}

// The first byte selects the command, and each command demands its exact length. A refused command
// returns before it has changed anything. Accepted ones wake the thread, which must recompute when
// its next packet is due.
std::int32_t PelmoraEmulator::onCommand(const Bytes& bytes) {
  if (bytes.empty()) return ProtocolError;
  {
    std::lock_guard lock(mutex_);
    auto moveTo = [this](std::uint8_t state) {
      // While held, commands still succeed and their arguments are still recorded, but the state
      // stays as it is.
      if (hold_) return;
      previousState_ = state_;
      state_ = state;
    };
    switch (bytes[0]) {
      case 0x01:
        if (bytes.size() != 1) return ProtocolError;
        moveTo(0);
        break;
      case 0x02:
        if (bytes.size() != 1) return ProtocolError;
        moveTo(1);
        break;
      case 0x03:
        if (bytes.size() != 5) return ProtocolError;
        // Least significant byte first: 01 02 00 00 reads as 513. The top byte is widened to
        // unsigned before the shift, since 0x80 << 24 does not fit in an int.
        startArgument_ = bytes[1] | (bytes[2] << 8) | (bytes[3] << 16) | (std::uint32_t{bytes[4]} << 24);
        // The time base restarts only on a real entry into measuring, so a second start command
        // leaves sample numbering running. This check must precede moveTo, which overwrites the
        // state it tests.
        if (!hold_ && state_ != kStateMeasuring) {
          startedAt_ = clock_.MonotonicNow();
          sent_ = 0;
        }
        moveTo(kStateMeasuring);
        break;
      case 0x05:
        if (bytes.size() != 2 || bytes[1] > 2) return ProtocolError;
        resistMode_ = bytes[1];
        break;
      case 0x06:
        if (bytes.size() != 2) return ProtocolError;
        // There is one slot: a second marker sent before the next packet is built replaces the
        // first.
        pendingMarker_ = bytes[1];
        break;
      default: return ProtocolError;
    }
  }
  wakeup_.notify_all();
  return Success;
}

// Uses up one planned failure per call. It takes and releases mutex_ itself, so it must be called
// without that lock, and before the write action that locks it again.
std::int32_t PelmoraEmulator::failWrite(const char* characteristic) {
  std::lock_guard lock(mutex_);
  auto found = failedWrites_.find(characteristic);
  if (found == failedWrites_.end() || found->second == 0) return Success;
  --found->second;
  return ProtocolError;
}

// ---------------------------------------------------------------- knobs

void PelmoraEmulator::setBattery(std::uint8_t percent) {
  {
    std::lock_guard lock(mutex_);
    battery_ = percent;
  }
  peripheral_->notify(guidFromText(kBatteryLevel), {percent});
}

void PelmoraEmulator::failReads(const char* characteristic, int count) {
  peripheral_->failReads(guidFromText(characteristic), count);
}

// The count is stored under the text itself, so the spelling must equal the one used in
// addServices. Reads differ: their failures are left to the peripheral and looked up by GUID.
void PelmoraEmulator::failWrites(const char* characteristic, int count) {
  std::lock_guard lock(mutex_);
  failedWrites_[characteristic] = count;
}

void PelmoraEmulator::holdState(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

void PelmoraEmulator::setStatusLength(std::size_t length) {
  std::lock_guard lock(mutex_);
  statusLength_ = length;
}

void PelmoraEmulator::setPacketShortfall(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  shortfall_ = bytes;
}

void PelmoraEmulator::setChannelOhms(std::size_t channel, double ohms) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for a channel outside the array instead of writing past it.
  ohms_.at(channel) = ohms;
}

void PelmoraEmulator::setReferentOhms(double group1, double group2, double common) {
  std::lock_guard lock(mutex_);
  referentOhms_[0] = group1;
  referentOhms_[1] = group2;
  referentOhms_[2] = common;
}

void PelmoraEmulator::dropLink() { peripheral_->dropLink(); }

std::vector<Bytes> PelmoraEmulator::writes(const char* characteristic) const {
  return peripheral_->writes(guidFromText(characteristic));
}

int PelmoraEmulator::reads(const char* characteristic) const {
  std::lock_guard lock(mutex_);
  // A characteristic that has not been read has no entry and counts as 0. The lookup is by exact
  // text, like the one for failed writes.
  const auto found = reads_.find(characteristic);
  return found == reads_.end() ? 0 : found->second;
}

std::uint8_t PelmoraEmulator::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint8_t PelmoraEmulator::resistMode() const {
  std::lock_guard lock(mutex_);
  return resistMode_;
}

std::uint32_t PelmoraEmulator::startArgument() const {
  std::lock_guard lock(mutex_);
  return startArgument_;
}

std::uint64_t PelmoraEmulator::samplesSent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

// Length of one resistance phase, half a second of samples: 250 at 500 per second. It has to agree
// with perPhase in packet().
std::uint64_t PelmoraEmulator::phaseSamples() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::uint64_t>(imageRate(image_) / 2);
}

// ---------------------------------------------------------------- file store

namespace {

// Reads four bytes, least significant first, without a bounds check. Callers must have verified
// that at + 4 lies within the data.
std::uint32_t le32At(const Bytes& bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

void appendLe(Bytes& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The store's own CRC-32 (reflected 0xEDB88320, bit by bit).
std::uint32_t storeCrc(const std::uint8_t* data, std::size_t length) {
  // Starting from all ones and inverting at the end gives the common CRC-32: the text "123456789"
  // yields 0xCBF43926, and empty data yields 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// '*' any run of characters, '?' one character; letters compare without case.
bool matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  // The star first tries to match nothing, then swallows one character and tries again, so "a*1"
  // matches "AB11". The recursion ends because each step shortens the pattern or the name.
  if (*pattern == '*') return matches(pattern + 1, name) || (*name != '\0' && matches(pattern, name + 1));
  if (*name == '\0') return false;
  if (*pattern != '?' &&
      std::toupper(static_cast<unsigned char>(*pattern)) != std::toupper(static_cast<unsigned char>(*name))) {
    return false;
  }
  return matches(pattern + 1, name + 1);
}

// Result codes of the store (its medium's codes and the service's refusal).
constexpr std::uint8_t kDenied = 132;
constexpr std::uint8_t kNoFile = 136;
constexpr std::uint8_t kWriteProtected = 142;
constexpr std::uint8_t kInvalidParameter = 151;
constexpr std::size_t kStreamFrameData = 100;
constexpr std::size_t kListingFramesPerNotification = 4;

}  // namespace

// Does not lock; the caller must hold mutex_. Bytes 0 to 3 hold mode, detail, streaming and the
// autosave flag, 4 to 7 the file count, 8 to 11 the used KiB, and the rest stay zero. Usage is
// summed first and rounded down once: two files of 600 bytes report 1 KiB.
Bytes PelmoraEmulator::fsStatusRecord() const {
  Bytes record(20, 0);
  record[0] = fsMode_;
  record[1] = fsDetail_;
  record[2] = fsStreaming_;
  record[3] = stopBeforeAutosave_ ? 1 : 0;
  std::uint64_t used = 0;
  for (const auto& [name, file] : files_) used += file.bytes.size();
  for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<std::uint8_t>(files_.size() >> (8 * i));
  for (int i = 0; i < 4; ++i) record[8 + i] = static_cast<std::uint8_t>((used / 1024) >> (8 * i));
  return record;
}

std::int32_t PelmoraEmulator::onFsRequest(const Bytes& bytes) {
  // Layout: id in bytes 0 to 3, command in 4, name in 6 to 18, payload length in 19, payload from
  // 20. The first test makes byte 19 readable for the second. Bytes after the payload are ignored.
  if (bytes.size() < 20 || bytes.size() < 20u + bytes[19]) return ProtocolError;
  const std::uint8_t command = bytes[4];
  // The name ends at its first zero, or fills all 13 bytes if there is none.
  const auto nameEnd = std::find(bytes.begin() + 6, bytes.begin() + 19, std::uint8_t{0});
  const std::string name(bytes.begin() + 6, nameEnd);
  const Bytes payload(bytes.begin() + 20, bytes.begin() + 20 + bytes[19]);
  Bytes reply;
  std::vector<Bytes> frames;
  Bytes before;
  Bytes after;
  bool drop = false;
  {
    std::lock_guard lock(mutex_);
    before = fsStatusRecord();
    Bytes answer;
    // A refusal by the store travels in the reply's result byte; the GATT write itself still
    // succeeds.
    std::uint8_t result = fsAnswer(command, name, payload, answer, frames);
    // The command has already run, so a forced result code changes only what is reported, not what
    // happened to the files.
    if (resultCode_ != 0) {
      result = resultCode_;
      answer.clear();
      frames.clear();
    }
    // Applied after the forced result, so error replies get the set length too. The length byte
    // below is taken from the resized answer and matches it.
    if (const auto cut = replyLengths_.find(command); cut != replyLengths_.end()) answer.resize(cut->second, 0);
    appendLe(reply, foreignReplyId_ ? le32At(bytes, 0) + 1 : le32At(bytes, 0), 4);
    reply.push_back(command);
    reply.push_back(result);
    reply.insert(reply.end(), bytes.begin() + 6, bytes.begin() + 19);
    reply.push_back(static_cast<std::uint8_t>(answer.size()));
    reply.insert(reply.end(), answer.begin(), answer.end());
    drop = droppedReplies_.count(command) != 0;
    after = fsStatusRecord();
  }
  // A new status goes out before the reply, so a stream is seen running before its frames.
  if (after != before) peripheral_->notify(guidFromText(kFsStatus), after);
  // Dropping a reply suppresses this notification alone; status changes and data frames still go
  // out.
  if (!drop) peripheral_->notify(guidFromText(kFsReply), reply);
  for (const auto& frame : frames) peripheral_->notify(guidFromText(kFsData), frame);
  if (command == 18 && !frames.empty()) {
    // The stream is over once its frames are out.
    {
      std::lock_guard lock(mutex_);
      fsStreaming_ = 0;
    }
    // Compared with the status already sent, so the subscriber sees streaming go to 1 and then
    // back to 0.
    notifyFsStatusIfChanged(after);
  }
  return Success;
}

// Runs one store command with mutex_ held by the caller and returns the result code, 0 for
// success. Mode 0 allows reading and changing, mode 3 reading only, and other modes refuse both.
// Bulk data goes into frames, which the caller sends after the reply.
std::uint8_t PelmoraEmulator::fsAnswer(std::uint8_t command, const std::string& name, const Bytes& payload,
                                       Bytes& reply, std::vector<Bytes>& frames) {
  const bool readable = fsMode_ == 0 || fsMode_ == 3;
  const std::uint8_t changeRefusal = fsMode_ == 3 ? kWriteProtected : kDenied;
  // Looked up once for all commands; those that work without a single file ignore it.
  auto found = files_.find(name);
  switch (command) {
    case 1: fsMode_ = 1; return 0;
    case 2:
      if (payload.size() != 4) return kInvalidParameter;
      // The stamp holds the date in its upper 16 bits and the time in its lower 16. Files written
      // later take both from here.
      fsStamp_ = le32At(payload, 0);
      fsMode_ = 0;
      return 0;
    case 3: {
      if (!readable) return kDenied;
      if (found == files_.end()) return kNoFile;
      const auto& file = found->second;
      appendLe(reply, static_cast<std::uint32_t>(file.bytes.size()), 4);
      appendLe(reply, file.date, 2);
      appendLe(reply, file.time, 2);
      reply.push_back(file.attributes);
      Bytes field(13, 0);
      std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 12), field.begin());
      reply.insert(reply.end(), field.begin(), field.end());
      return 0;
    }
    case 4: {
      if (fsMode_ != 0) return changeRefusal;
      // Eight bytes precede the data, of which only the position is used, so nine is the smallest
      // write that carries anything.
      if (payload.size() < 9) return kInvalidParameter;
      const std::uint32_t position = le32At(payload, 0);
      // Position 0 starts the file afresh and discards old contents. Later positions may overlap
      // or touch the end but not leave a gap.
      if (position == 0) {
        found = files_.insert_or_assign(name, StoredFile{}).first;
      } else if (found == files_.end()) {
        return kNoFile;
      } else if (position > found->second.bytes.size()) {
        return kInvalidParameter;
      }
      auto& file = found->second;
      const std::size_t n = payload.size() - 8;
      // Grows the file but does not shorten it: 50 bytes at position 80 of a 100-byte file make it
      // 130, while 10 bytes there leave it at 100.
      if (file.bytes.size() < position + n) file.bytes.resize(position + n);
      std::copy(payload.begin() + 8, payload.end(), file.bytes.begin() + position);
      file.date = static_cast<std::uint16_t>(fsStamp_ >> 16);
      file.time = static_cast<std::uint16_t>(fsStamp_);
      return 0;
    }
    case 5: {
      if (!readable) return kDenied;
      if (found == files_.end()) return kNoFile;
      if (payload.size() != 8) return kInvalidParameter;
      const auto& bytes = found->second.bytes;
      const std::uint32_t position = le32At(payload, 0);
      if (position > bytes.size()) return kInvalidParameter;
      // The smallest of the request, the rest of the file and 130 wins. At position 260 of a
      // 300-byte file, a request for 130 returns 40. Reading exactly at the end succeeds with 0
      // bytes.
      const std::size_t n = std::min<std::size_t>({le32At(payload, 4), bytes.size() - position, 130});
      appendLe(reply, position, 4);
      appendLe(reply, static_cast<std::uint32_t>(n), 4);
      reply.insert(reply.end(), bytes.begin() + position, bytes.begin() + position + n);
      return 0;
    }
    case 6:
      if (fsMode_ != 0) return changeRefusal;
      if (found == files_.end()) return kNoFile;
      files_.erase(found);
      return 0;
    case 7:
      if (fsMode_ != 0) return changeRefusal;
      // The name serves as a pattern here. Matching no file still counts as success.
      std::erase_if(files_, [&name](const auto& entry) { return matches(name.c_str(), entry.first.c_str()); });
      return 0;
    case 8: {
      if (!readable) return kDenied;
      if (found == files_.end()) return kNoFile;
      if (payload.size() != 8) return kInvalidParameter;
      const auto& bytes = found->second.bytes;
      const std::uint32_t offset = le32At(payload, 0);
      const std::uint32_t size = le32At(payload, 4);
      // Written as a subtraction because offset + size could wrap around in 32 bits and slip past
      // the test. The first half keeps the subtraction from going below zero.
      if (offset > bytes.size() || size > bytes.size() - offset) return kInvalidParameter;
      appendLe(reply, offset, 4);
      appendLe(reply, size, 4);
      appendLe(reply, storeCrc(bytes.data() + offset, size), 4);
      return 0;
    }
    case 9: {
      if (!readable) return kDenied;
      std::uint64_t used = 0;
      // Each file is rounded up to whole KiB, unlike in the status record: two files of 600 bytes
      // take 2 here. The min below keeps the free space at 0 when the files exceed the capacity.
      for (const auto& [fileName, file] : files_) used += (file.bytes.size() + 1023) / 1024;
      appendLe(reply, storageKiB_, 4);
      appendLe(reply, static_cast<std::uint32_t>(storageKiB_ - std::min<std::uint64_t>(used, storageKiB_)), 4);
      return 0;
    }
    case 16:
      fsStreaming_ = 0;
      fsDetail_ = 0;
      // An empty name is what tells duePackets to stop appending; the file itself stays in the
      // store.
      autosaveName_.clear();
      return 0;
    case 17:
      if (fsMode_ != 0) return changeRefusal;
      if (name.empty()) return kInvalidParameter;
      // Replaces an existing file of that name with an empty one. From then on duePackets appends
      // each packet it builds.
      files_.insert_or_assign(
          name, StoredFile{{}, static_cast<std::uint16_t>(fsStamp_ >> 16), static_cast<std::uint16_t>(fsStamp_), 0x20});
      autosaveName_ = name;
      fsStreaming_ = 1;
      fsDetail_ = 2;
      return 0;
    case 18: {
      if (!readable) return kDenied;
      if (found == files_.end()) return kNoFile;
      if (payload.size() != 12) return kInvalidParameter;
      const auto& bytes = found->second.bytes;
      const std::uint32_t offset = le32At(payload, 0);
      const std::uint32_t size = le32At(payload, 4);
      const std::uint32_t tag = le32At(payload, 8);
      if (offset > bytes.size() || size > bytes.size() - offset) return kInvalidParameter;
      // Cuts the range into frames of at most 100 data bytes: 250 bytes from offset 0 become 100,
      // 100 and 50. A size of 0 yields no frames and leaves the streaming flag alone.
      for (std::uint32_t p = offset; p < offset + size;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(offset + size - p, kStreamFrameData));
        // The second byte is the whole frame's length, 12 header bytes plus data, at most 112 and
        // so within one byte.
        Bytes frame{2, static_cast<std::uint8_t>(n + 12), static_cast<std::uint8_t>(n), 0};
        appendLe(frame, tag, 4);
        // This is the position after the frame's data, counted from the start of the file: 100,
        // 200 and 250 in the example above.
        appendLe(frame, p + n, 4);
        frame.insert(frame.end(), bytes.begin() + p, bytes.begin() + p + n);
        frames.push_back(std::move(frame));
        p += n;
      }
      if (!frames.empty()) fsStreaming_ = 1;
      return 0;
    }
    case 19: {
      if (!readable) return kDenied;
      auto listingFrame = [](const std::string& fileName, const StoredFile* file) {
        // 26 is the record's full length: 4 lead bytes, 4 size, 2 date, 2 time, 1 attributes and
        // 13 name. The name is cut to 12 characters so that a closing zero remains.
        Bytes frame{1, 26, 0, 0};
        appendLe(frame, file ? static_cast<std::uint32_t>(file->bytes.size()) : 0, 4);
        appendLe(frame, file ? file->date : 0, 2);
        appendLe(frame, file ? file->time : 0, 2);
        frame.push_back(file ? file->attributes : 0);
        Bytes field(13, 0);
        std::copy_n(fileName.begin(), std::min<std::size_t>(fileName.size(), 12), field.begin());
        frame.insert(frame.end(), field.begin(), field.end());
        return frame;
      };
      std::vector<Bytes> entries;
      for (const auto& [fileName, file] : files_) entries.push_back(listingFrame(fileName, &file));
      // A record with an empty name and zero fields closes the listing, even for an empty store.
      // Leaving it out keeps the client waiting for an end.
      if (!endlessListing_) entries.push_back(listingFrame({}, nullptr));
      // Five files and the closing record make six entries, sent as one notification of four and
      // one of two.
      for (std::size_t i = 0; i < entries.size(); i += kListingFramesPerNotification) {
        Bytes notification;
        for (std::size_t j = i; j < std::min(entries.size(), i + kListingFramesPerNotification); ++j) {
          notification.insert(notification.end(), entries[j].begin(), entries[j].end());
        }
        frames.push_back(std::move(notification));
      }
      return 0;
    }
    default: return 130;
  }
}

// Stores the file whatever the mode, replaces one of the same name and sends no status
// notification.
void PelmoraEmulator::putFile(const std::string& name, StoredFile file) {
  std::lock_guard lock(mutex_);
  files_[name] = std::move(file);
}

std::map<std::string, PelmoraEmulator::StoredFile> PelmoraEmulator::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

// Must be called without mutex_, which it takes for the new record and releases before notifying.
// The caller passes a record taken before its change.
void PelmoraEmulator::notifyFsStatusIfChanged(const Bytes& before) {
  Bytes after;
  {
    std::lock_guard lock(mutex_);
    after = fsStatusRecord();
  }
  if (after != before) peripheral_->notify(guidFromText(kFsStatus), after);
}

void PelmoraEmulator::setStorageMode(std::uint8_t mode) {
  Bytes before;
  {
    std::lock_guard lock(mutex_);
    before = fsStatusRecord();
    fsMode_ = mode;
  }
  notifyFsStatusIfChanged(before);
}

void PelmoraEmulator::setStopBeforeAutosave(bool stop) {
  Bytes before;
  {
    std::lock_guard lock(mutex_);
    before = fsStatusRecord();
    stopBeforeAutosave_ = stop;
  }
  notifyFsStatusIfChanged(before);
}

void PelmoraEmulator::setResultCode(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  resultCode_ = code;
}

void PelmoraEmulator::setForeignReplyId(bool foreign) {
  std::lock_guard lock(mutex_);
  foreignReplyId_ = foreign;
}

void PelmoraEmulator::setEndlessListing(bool endless) {
  std::lock_guard lock(mutex_);
  endlessListing_ = endless;
}

void PelmoraEmulator::dropReplies(std::uint8_t command, bool drop) {
  std::lock_guard lock(mutex_);
  if (drop) {
    droppedReplies_.insert(command);
  } else {
    droppedReplies_.erase(command);
  }
}

void PelmoraEmulator::setReplyLength(std::uint8_t command, std::size_t length) {
  std::lock_guard lock(mutex_);
  replyLengths_[command] = length;
}

std::array<std::uint8_t, 4> PelmoraEmulator::storageStatus() const {
  std::lock_guard lock(mutex_);
  // The same four values that open fsStatusRecord, in the same order.
  return {fsMode_, fsDetail_, fsStreaming_, static_cast<std::uint8_t>(stopBeforeAutosave_ ? 1 : 0)};
}

std::uint32_t PelmoraEmulator::storageStamp() const {
  std::lock_guard lock(mutex_);
  return fsStamp_;
}

// ---------------------------------------------------------------- signal

double PelmoraEmulator::sineVolts(std::size_t channel, std::uint64_t index, double fs) {
  constexpr double kPi = 3.14159265358979323846;
  // Channels differ in amplitude and frequency so that mixed-up channels show: channel 0 is 50 µV
  // at 2 Hz, channel 5 is 62.5 µV at 7 Hz. The value depends on the arguments alone, so a test can
  // work out any sample from its index.
  const double amplitude = 50e-6 * (1.0 + 0.25 * static_cast<double>(channel % 4));
  const double frequency = 2.0 + static_cast<double>(channel);
  return amplitude * std::sin(2.0 * kPi * frequency * static_cast<double>(index) / fs);
}

double PelmoraEmulator::toneVolts(std::size_t channel, std::size_t position, std::uint64_t index,
                                  std::uint8_t phase) const {
  // Phase 0 measures the channel's own electrode, phase 1 the referent of its group, phase 2 the
  // common one. In phase 1, positions in neither group keep their own electrode's value.
  double ohms = ohms_[channel];
  if (phase == 1) {
    if ((kReferentGroup1 >> position) & 1u) ohms = referentOhms_[0];
    if ((kReferentGroup2 >> position) & 1u) ohms = referentOhms_[1];
  } else if (phase == 2) {
    ohms = referentOhms_[2];
  }
  // sin((index + 1)·π/2 + phase offset), exact at the quarter-rate steps.
  static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
  static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
  // The tone runs at a quarter of the sample rate, 125 Hz at 500 per second, so four table entries
  // cover a cycle. The sum below is the sine addition formula; sample 0 has step 1 and gives
  // amplitude × cos(0.3).
  const std::size_t step = (index + 1) % 4;
  return toneAmplitude(ohms) * (kSin[step] * std::cos(kTonePhase) + kCos[step] * std::sin(kTonePhase));
}

// Builds the packet that starts at sample sent_; the caller holds mutex_ and advances sent_
// afterwards. A 12-byte header is followed, for each sample, by a status byte and 3 bytes per
// present channel. The default image gives 12 + 2 × 73 = 158 bytes.
Bytes PelmoraEmulator::packet(std::size_t samples) {
  const double fs = imageRate(image_);
  std::vector<std::size_t> present;
  for (std::size_t c = 0; c < 24; ++c) {
    if (imagePresent(image_, c)) present.push_back(c);
  }
  Bytes out;
  out.reserve(12 + samples * (3 * present.size() + 1));
  // Number of the packet's first sample, low 32 bits only.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(sent_ >> (8 * i)));
  out.push_back(static_cast<std::uint8_t>(samples));
  out.push_back(resistMode_);
  out.push_back(image_[1]);
  out.push_back(image_[2]);
  out.push_back(image_[3]);
  out.insert(out.end(), 3, 0);
  const std::uint64_t perPhase = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(fs / 2));
  for (std::size_t s = 0; s < samples; ++s) {
    const std::uint64_t index = sent_ + s;
    // The three phases take turns of half a second. At 500 per second, sample 600 falls in 600 /
    // 250 = 2, and sample 750 is back in phase 0.
    const auto phase = static_cast<std::uint8_t>((index / perPhase) % 3);
    std::uint8_t status = resistMode_ == 2 ? static_cast<std::uint8_t>(0x08 | phase) : 0;
    // A marker takes over the whole status byte of one sample, phase bits included, and is then
    // cleared. The tone below still follows the real phase.
    if (pendingMarker_ >= 0) {
      status = static_cast<std::uint8_t>(pendingMarker_);
      pendingMarker_ = -1;
    }
    out.push_back(status);
    for (std::size_t j = 0; j < present.size(); ++j) {
      const std::size_t c = present[j];
      double volts = sineVolts(c, index, fs);
      if (resistMode_ != 0 && imageLeadOff(image_, c)) {
        // Passes j, the place among present channels, for the group masks, and c for the
        // electrode. With channel 0 absent, channel 8 has position 7 and falls into group 1.
        volts += toneVolts(c, j, index, resistMode_ == 2 ? phase : 0);
      }
      put24(out, volts, imageGain(image_, c));
    }
  }
  // Cuts the tail while the header still announces the full sample count. A shortfall larger than
  // the packet leaves it empty.
  out.resize(out.size() - std::min(shortfall_, out.size()));
  return out;
}

// Builds all packets due by now, several at once after a long clock step. The caller holds mutex_
// and sends them after releasing it.
std::vector<Bytes> PelmoraEmulator::duePackets(std::chrono::nanoseconds now) {
  std::vector<Bytes> packets;
  if (state_ != kStateMeasuring) return packets;
  const double fs = imageRate(image_);
  // An image byte of 0 counts as 1; otherwise sent_ would not advance and the loop below would not
  // end.
  const std::size_t perPacket = std::max<std::size_t>(1, image_[0]);
  // Sample k is taken k sample periods after the start (the first at once); a
  // packet goes out when its newest sample has been taken.
  const auto due = static_cast<std::uint64_t>(static_cast<double>((now - startedAt_).count()) * fs / 1e9) + 1;
  while (due >= sent_ + perPacket) {
    packets.push_back(packet(perPacket));
    sent_ += perPacket;
    if (!autosaveName_.empty()) {
      // Saves exactly the bytes that are notified, with any shortfall already applied. The index
      // operator creates the file again if it was deleted in the meantime.
      auto& saved = files_[autosaveName_].bytes;
      saved.insert(saved.end(), packets.back().begin(), packets.back().end());
    }
  }
  return packets;
}

void PelmoraEmulator::run() {
  // Linux limits thread names to 15 characters and refuses longer ones.
  pthread_setname_np(pthread_self(), "PelmoraEmu");
  const auto data = guidFromText(kAcsData);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = clock_.MonotonicNow();
    const auto packets = duePackets(now);
    if (!packets.empty()) {
      // Released while notifying so that other threads can use the emulator meanwhile. State read
      // before this point may be out of date after the lock is taken again.
      lock.unlock();
      for (const auto& bytes : packets) peripheral_->notify(data, bytes);
      lock.lock();
    }
    // Set only after sending, and to the time read before the packets were built. This is the
    // promise settle relies on: what was due by caughtUp_ has been notified.
    caughtUp_ = std::max(caughtUp_, now);
    settled_.notify_all();
    // Outside measuring there is no deadline, and the thread sleeps until a command, settle or the
    // destructor wakes it.
    auto wakeAt = std::chrono::nanoseconds::max();
    if (state_ == kStateMeasuring) {
      const double fs = imageRate(image_);
      const std::size_t perPacket = std::max<std::size_t>(1, image_[0]);
      // The time of the next packet's newest sample, the counterpart of the test in duePackets:
      // with nothing sent and two samples per packet, sample 1 at 2 ms. Rounding up avoids waking
      // just before it.
      wakeAt = startedAt_ + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                std::ceil(static_cast<double>(sent_ + perPacket - 1) * 1e9 / fs)));
    }
    // The lock was let go while notifying: a stop or an advance may have come meanwhile.
    if (stopping_) break;
    // A wake-up sent while the lock was released is lost, so compare the clock again before
    // waiting. Otherwise settle could wait for a time this thread has not noticed.
    if (clock_.MonotonicNow() > caughtUp_) continue;
    clock_.WaitUntil(wakeup_, lock, wakeAt);
  }
}

// Blocks until the thread has sent what was due at the time of the call. Call it without mutex_
// and not from a notification the worker thread delivers, because that thread would then wait for
// itself.
void PelmoraEmulator::settle() {
  const auto target = clock_.MonotonicNow();
  std::unique_lock lock(mutex_);
  wakeup_.notify_all();
  settled_.wait(lock, [&] { return caughtUp_ >= target || stopping_; });
}

}  // namespace TsDevice::BLE::Sim
