/*
 * Plays the device end of a serial protocol, driven by the bytes that reach its peer. onBytes
 * collects them and cuts out frames, handle checks and logs a frame, answer changes the device
 * state and builds the reply payload, and replyTo frames that payload or spoils it with an
 * injected fault. Records are not stored: a data read computes them from the record number and the
 * settings in force at that moment. The script and the public methods share the state under
 * mutex_, so private helpers that touch it expect the lock to be held.
 */
#include "support/ombrel_emulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumaro::test {

namespace {

constexpr std::uint8_t kMarker = 0xA0;
constexpr std::uint32_t kBroadcast = 0xFFFFFFFF;
// One marker byte, four address bytes, four bytes that must read 0 0 0 1, and two length bytes. A
// checksum byte follows the payload, so a one-byte payload makes a frame of 13 bytes.
constexpr std::size_t kHeader = 11;
constexpr std::size_t kMaxPayload = 1012;
constexpr double kDefaultOhms = 2800;

void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}

// The caller must know that four bytes exist from `at` on: handle has a whole header by then, and
// dataReply first tests for seven bytes.
std::uint32_t read32(const Bytes& in, std::size_t at) {
  return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) | (std::uint32_t{in[at + 2]} << 8) |
         in[at + 3];
}

// Channels, value width, reference volts and full-scale divisor of each type.
struct Geometry {
  std::size_t values;
  std::size_t width;
  double vref;
  double divisor;
};

Geometry geometryOf(std::uint8_t type) {
  switch (type) {
    case 16: return {8, 3, 4.5, 50331642.0};
    case 17:
    case 48: return {16, 3, 4.5, 50331642.0};
    case 64: return {4, 2, 2.4, 6291264.0};
    default: return {24, 3, 4.5, 50331642.0};
  }
}

// Register command payload: per block of eight channels three zero bytes, then the registers.
std::size_t registerPayload(std::size_t n) { return 2 + n + 3 * n / 8; }
// For 24 registers the payload has 2 + 24 + 9 = 35 bytes: register 0 sits at 5, register 7 at 12,
// register 8 at 16 after three more zeros, and register 23 at 34, the last byte.
std::size_t registerAt(std::size_t i) { return 2 + 11 * (i / 8) + 3 + i % 8; }

}  // namespace

OmbrelEmulator::OmbrelEmulator(PtyPeer& peer, Config config, const kestrel::event::QueueClock& clock)
    : peer_(peer), config_(config), clock_(clock), registers_(config.channelCount, 0x60), stimulBuffer_(65536) {
  const auto geometry = geometryOf(config.typeCode);
  values_ = geometry.values;
  width_ = geometry.width;
  voltsPerCount_ = geometry.vref / geometry.divisor;
  // Comes last because requests may reach onBytes from here on, and data replies need the geometry
  // set above.
  peer_.setScript(1, [this](const Bytes& bytes) { return onBytes(bytes); });
}

// The script captures `this`, so it is taken off the peer before the members go away.
OmbrelEmulator::~OmbrelEmulator() { peer_.setScript(0, {}); }

// Depends on nothing but its arguments and the configuration, so a test can compute the expected
// values itself. Channel 0 of a three-byte type is a 5 Hz sine of 40000 counts: at 500 records per
// second, record 25 is a quarter period in and gives 40000.
std::int32_t OmbrelEmulator::signalCounts(std::uint32_t n, std::size_t c) const {
  const double amplitude = width_ == 3 ? 40000.0 + 1000.0 * c : 4000.0 + 100.0 * c;
  const double hz = 5.0 + c;
  return static_cast<std::int32_t>(
      std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * n / config_.samplingRate)));
}

// ---- knobs and observation ----

void OmbrelEmulator::inject(Fault fault, std::uint8_t command, int value, int times) {
  std::lock_guard lock(mutex_);
  // Faults queue in the order of injection and the first match is applied, so a second one for the
  // same command starts when the first has used up its times.
  faults_.push_back({fault, command, value, times});
}

void OmbrelEmulator::sendLateBytes() {
  Bytes late;
  {
    std::lock_guard lock(mutex_);
    // The bytes are taken out under the lock but sent after it is released: onBytes needs the same
    // mutex on the peer's thread, which must stay free to run while this call waits for the line.
    late.swap(heldBack_);
  }
  if (!late.empty()) peer_.sendAndWait(late);
}

void OmbrelEmulator::setResistance(std::size_t column, double ohms) {
  std::lock_guard lock(mutex_);
  // Read when a data reply is built, so it also affects lead-off records already made but not yet
  // fetched.
  ohms_[column] = ohms;
}

void OmbrelEmulator::setSaturated(std::size_t column, bool saturated) {
  std::lock_guard lock(mutex_);
  saturated_[column] = saturated;
}

void OmbrelEmulator::loseRecords(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  // Replaces a loss still waiting instead of adding to it.
  lose_ = count;
}

void OmbrelEmulator::setStatusBit0(bool set) {
  std::lock_guard lock(mutex_);
  statusBit0_ = set;
}

void OmbrelEmulator::setStopPolls(int polls) {
  std::lock_guard lock(mutex_);
  // Copied into the countdown by command 0x44, so a stop already under way keeps its old number.
  stopPolls_ = polls;
}

std::vector<OmbrelEmulator::Request> OmbrelEmulator::requests() {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<Bytes> OmbrelEmulator::payloadsOf(std::uint8_t command) {
  std::lock_guard lock(mutex_);
  std::vector<Bytes> out;
  for (const auto& request : log_) {
    if (request.payload[0] == command) out.push_back(request.payload);
  }
  return out;
}

std::size_t OmbrelEmulator::countOf(std::uint8_t command) { return payloadsOf(command).size(); }

bool OmbrelEmulator::waitForCount(std::uint8_t command, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex, which lets handle log a request and wake it. The count covers the
  // log since the last clearLog, so requests that arrived before the call count too.
  return arrived_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(),
                                                  [&](const Request& r) { return r.payload[0] == command; })) >= count;
  });
}

void OmbrelEmulator::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

Bytes OmbrelEmulator::registers() {
  std::lock_guard lock(mutex_);
  return registers_;
}

bool OmbrelEmulator::acquiring() {
  std::lock_guard lock(mutex_);
  return acquiring_;
}

bool OmbrelEmulator::leadOff() {
  std::lock_guard lock(mutex_);
  return leadOff_;
}

bool OmbrelEmulator::playing() {
  std::lock_guard lock(mutex_);
  return playing_;
}

std::pair<std::uint8_t, std::uint8_t> OmbrelEmulator::flags() {
  std::lock_guard lock(mutex_);
  return {flag1_, flag2_};
}

std::uint64_t OmbrelEmulator::recordsMade() {
  std::lock_guard lock(mutex_);
  return madeLocked();
}

std::uint64_t OmbrelEmulator::servedEnd() {
  std::lock_guard lock(mutex_);
  return servedEnd_;
}

// ---- the line ----

std::vector<Bytes> OmbrelEmulator::onBytes(const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  // Bytes left over from earlier calls stay in front, so a frame split over several reads is put
  // together here, and several frames in one read are all answered.
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::vector<Bytes> parts;
  for (;;) {
    const auto start = std::find(pending_.begin(), pending_.end(), kMarker);
    pending_.erase(pending_.begin(), start);
    if (pending_.size() < kHeader) break;
    const std::size_t length = (std::size_t{pending_[9]} << 8) | pending_[10];
    const bool header = pending_[5] == 0 && pending_[6] == 0 && pending_[7] == 0 && pending_[8] == 1;
    if (!header || length > kMaxPayload) {
      pending_.erase(pending_.begin());  // not a frame start: look for the next marker
      continue;
    }
    // The frame is not complete yet: its bytes stay in pending_ until the next call.
    if (pending_.size() < kHeader + length + 1) break;
    const Bytes frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(kHeader + length + 1));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frame.size()));
    for (auto& part : handle(frame)) parts.push_back(std::move(part));
  }
  return parts;
}

std::vector<Bytes> OmbrelEmulator::handle(const Bytes& frame) {
  const Bytes payload(frame.begin() + kHeader, frame.end() - 1);
  // The checksum byte brings the payload's sum to 0 modulo 256. A payload of the single byte 0x01
  // needs 0xFF.
  std::uint8_t sum = frame.back();
  for (const auto byte : payload) sum = static_cast<std::uint8_t>(sum + byte);
  const std::uint32_t address = read32(frame, 1);
  if (payload.empty() || sum != 0 || (address != config_.address && address != kBroadcast)) {
    return {};  // a device ignores what is not a valid frame for it
  }
  // Logged before any fault is applied, so a request whose reply is silenced still counts. Logged
  // payloads have at least one byte, which lets the readers of the log look at payload[0].
  log_.push_back({frame, payload, clock_.MonotonicNow()});
  arrived_.notify_all();

  // Replies held back by a Late fault go out first, as a slow device's would.
  std::vector<Bytes> parts;
  // Emptied before replyTo runs, because that may hold back the present reply, which must wait for
  // the next request.
  parts.swap(late_);
  for (auto& part : replyTo(payload)) parts.push_back(std::move(part));
  return parts;
}

std::vector<Bytes> OmbrelEmulator::replyTo(const Bytes& payload) {
  // The command takes effect even when a fault then drops or changes its reply, as if the reply
  // were lost on the line.
  Bytes reply = answer(payload);
  const auto fault = std::find_if(faults_.begin(), faults_.end(),
                                  [&](const Pending& f) { return f.command == 0 || f.command == payload[0]; });
  if (fault == faults_.end()) return {frameOf(reply)};
  const Pending applied = *fault;
  if (--fault->times <= 0) faults_.erase(fault);

  switch (applied.fault) {
    case Fault::Late: late_.push_back(frameOf(reply)); return {};
    case Fault::Silence: return {};
    case Fault::ErrorReply: return {frameOf({payload[0], static_cast<std::uint8_t>(applied.value)})};
    // The echo is changed before framing, so the checksum still fits and the wrong command byte is
    // the sole error.
    case Fault::WrongEcho: reply[0] = static_cast<std::uint8_t>(reply[0] + 1); return {frameOf(reply)};
    case Fault::BadChecksum: {
      Bytes out = frameOf(reply);
      out.back() = static_cast<std::uint8_t>(out.back() + 1);
      return {out};
    }
    case Fault::StrayBytes: {
      Bytes out(static_cast<std::size_t>(std::max(applied.value, 1)), 0x55);
      const Bytes whole = frameOf(reply);
      out.insert(out.end(), whole.begin(), whole.end());
      return {out};
    }
    case Fault::CutShort: {
      Bytes out = frameOf(reply);
      // Limited to the frame's size. A two-byte reply makes a 14-byte frame, so a value of 3 sends
      // 11 bytes and holds back 3.
      const auto cut = std::min(out.size(), static_cast<std::size_t>(std::max(applied.value, 1)));
      const auto tail = out.end() - static_cast<std::ptrdiff_t>(cut);
      heldBack_.assign(tail, out.end());
      out.erase(tail, out.end());
      return {out};
    }
  }
  return {};
}

Bytes OmbrelEmulator::frameOf(const Bytes& payload) const {
  Bytes out{kMarker};
  put32(out, config_.address);
  put32(out, 1);
  put16(out, static_cast<std::uint32_t>(payload.size()));
  std::uint8_t sum = 0;
  for (const auto byte : payload) sum = static_cast<std::uint8_t>(sum + byte);
  out.insert(out.end(), payload.begin(), payload.end());
  // For the payload 0x20 0x00 the sum is 0x20 and the checksum 0xE0. A sum of 0 gives 0x100, which
  // the cast turns into 0.
  out.push_back(static_cast<std::uint8_t>(0x100 - sum));
  return out;
}

Bytes OmbrelEmulator::answer(const Bytes& payload) {
  const std::uint8_t command = payload[0];
  Bytes ok{command, 0};
  switch (command) {
    case 0x01: {
      Bytes out = ok;
      put32(out, config_.address);
      out.push_back(config_.type3UntilReset && !reset_ ? 3 : config_.typeCode);
      return out;
    }
    case 0x04: reset_ = true; return ok;
    case 0x08: return {command, 0, 0, config_.version};
    case 0x10: {
      Bytes out{command, 0, 0, config_.hardwareRevision, config_.channelCount};
      put16(out, config_.samplingRate);
      out.push_back(0);
      return out;
    }
    case 0x11: {
      Bytes out = ok;
      put16(out, config_.seriesResistance);
      return out;
    }
    case 0x20:
      acquiring_ = true;
      acquisitionStart_ = clock_.MonotonicNow();
      frozenCount_ = 0;
      return ok;
    case 0x21:
      // Must come before acquiring_ is cleared, since madeLocked then returns frozenCount_ itself.
      // Records made before the stop can still be read.
      frozenCount_ = madeLocked();
      acquiring_ = false;
      return ok;
    case 0x22: {
      Bytes out(registerPayload(registers_.size()), 0);
      out[0] = command;
      for (std::size_t i = 0; i < registers_.size() && registerAt(i) < out.size(); ++i)
        out[registerAt(i)] = registers_[i];
      return out;
    }
    case 0x23:
      // A short payload changes the registers it reaches and leaves the others as they were.
      for (std::size_t i = 0; i < registers_.size() && registerAt(i) < payload.size(); ++i) {
        registers_[i] = payload[registerAt(i)];
      }
      return ok;
    case 0x24: return {command, 0, flag1_, flag2_};
    case 0x25:
      if (payload.size() >= 4) {
        flag1_ = payload[2];
        flag2_ = payload[3];
      }
      return ok;
    case 0x26:
      leadOff_ = true;
      // Lead-off runs begin with the next record to be made. Earlier records keep the sine signal
      // even when they are read later.
      leadOffStart_ = madeLocked();
      return ok;
    case 0x27: leadOff_ = false; return ok;
    case 0x28: return dataReply(payload);
    case 0x40: {
      // Status reads drive the stop, not time. With two stop polls, the first two reads after 0x44
      // still show bit 1, and the third ends playback and shows it cleared.
      if (playing_ && stopping_) {
        if (stopPollsLeft_ <= 0) {
          playing_ = false;
          stopping_ = false;
        } else {
          --stopPollsLeft_;
        }
      }
      Bytes out = ok;
      put32(out, (statusBit0_ ? 1u : 0u) | (playing_ ? 2u : 0u));
      return out;
    }
    case 0x41:
      if (payload.size() >= 6) {
        const std::size_t count = (std::size_t{payload[2]} << 8) | payload[3];
        const std::size_t offset = (std::size_t{payload[4]} << 8) | payload[5];
        // Stops at the announced count, the end of the payload or the end of the buffer, whichever
        // comes first.
        for (std::size_t i = 0; i < count && 6 + i < payload.size() && offset + i < stimulBuffer_.size(); ++i) {
          stimulBuffer_[offset + i] = payload[6 + i];
        }
      }
      return ok;
    case 0x42: return ok;
    case 0x43:
      playing_ = true;
      stopping_ = false;
      return ok;
    case 0x44:
      if (playing_) {
        stopping_ = true;
        stopPollsLeft_ = stopPolls_;
      }
      return ok;
    default: return {command, 0x01};
  }
}

// ---- records ----

std::uint64_t OmbrelEmulator::madeLocked() const {
  if (!acquiring_) return frozenCount_;
  const auto elapsed = clock_.MonotonicNow() - acquisitionStart_;
  // Elapsed nanoseconds times the rate, rounded down: at 500 records per second, record 0 exists
  // once 2 ms have passed and not at 1.999 ms.
  return frozenCount_ + static_cast<std::uint64_t>(elapsed.count()) * config_.samplingRate / 1'000'000'000ull;
}

std::int32_t OmbrelEmulator::countsOf(double volts) const {
  const double top = width_ == 3 ? 8388607.0 : 32767.0;
  return static_cast<std::int32_t>(std::clamp(std::round(volts / voltsPerCount_), -top - 1, top));
}

// A lead-off run: the measured electrode's column in the marker's upper bits,
// and in its value, at run indices 5-14 (and negated at 20-29 on boards from
// revision 7), the voltage of the lead-off current through the electrode and
// its series resistance as the front end reports it.
std::int32_t OmbrelEmulator::leadOffCounts(std::uint64_t m) const {
  const std::size_t column = (m / runLength()) % values_;
  const std::size_t index = m % runLength();
  // With 2800 ohms and 4700 in series, 7500 × 4e-6 gives 0.03 V, which is 335544 counts on a
  // three-byte type.
  const auto ohms = ohms_.count(column) ? ohms_.at(column) : kDefaultOhms;
  const double volts = (ohms + config_.seriesResistance) * 4e-6;
  const bool saturated = saturated_.count(column) && saturated_.at(column);
  // Minus one volt lies beyond the range of each geometry above, so countsOf clamps it to the
  // lowest code, -8388608 for three bytes or -32768 for two.
  if (index >= 5 && index < 15) return saturated ? countsOf(-1.0) : countsOf(volts);
  if (runLength() == 30 && index >= 20 && index < 30) return countsOf(-volts);
  return 0;
}

void OmbrelEmulator::putValue(Bytes& out, std::int32_t counts) const {
  const auto raw = static_cast<std::uint32_t>(counts);
  // Highest byte first, in two's complement: -1 in three bytes is FF FF FF.
  for (std::size_t b = width_; b-- > 0;) out.push_back(static_cast<std::uint8_t>(raw >> (8 * b)));
}

Bytes OmbrelEmulator::dataReply(const Bytes& payload) {
  if (payload.size() < 7) return {payload[0], 0x01};
  const std::uint32_t position = read32(payload, 2);
  const std::size_t count = payload[6];
  const std::size_t recordSize = 1 + values_ * width_;
  const std::uint32_t first = position + lose_;
  // The sum is widened so that a position near the 32-bit limit cannot wrap and look available.
  // The reply is as long as a successful one, 7 + 73 × 10 = 737 bytes for ten records of 24
  // three-byte values, and a pending loss stays for the next read.
  if (std::uint64_t{first} + count > madeLocked()) {
    Bytes out(7 + recordSize * count, 0);
    out[0] = payload[0];
    out[1] = kNotReady;
    return out;
  }
  lose_ = 0;
  // A read of 10 records at position 100 with 5 lost starts at 105 and leaves 115 here.
  servedEnd_ = std::uint64_t{first} + count;
  Bytes out{payload[0], 0};
  put32(out, first);
  out.push_back(0);
  for (std::uint32_t n = first; n < first + count; ++n) {
    if (leadOff_ && n >= leadOffStart_) {
      const std::uint64_t m = n - leadOffStart_;
      // With 15-record runs, m = 47 is index 2 of column 3, whose marker is 12. The other columns
      // of the record carry 0.
      const std::size_t column = (m / runLength()) % values_;
      out.push_back(static_cast<std::uint8_t>(column << 2));
      for (std::size_t c = 0; c < values_; ++c) putValue(out, c == column ? leadOffCounts(m) : 0);
    } else {
      out.push_back(signalMarker(n));
      for (std::size_t c = 0; c < values_; ++c) putValue(out, signalCounts(n, c));
    }
  }
  return out;
}

}  // namespace lumaro::test
