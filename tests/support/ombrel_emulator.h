#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "support/pty_peer.h"

namespace lumaro::test {

// An emulated Ombrel amplifier on the master end of a pseudo-terminal pair,
// written from the wire tables alone (it shares no code with the protocol).
//
// It answers request frames addressed to it (or to the broadcast address) as
// one device type, keeps its channel registers, flags, status word and buffer
// position, and logs every request. While acquiring it makes records at its
// sampling rate by the given clock: a sine per channel, or, with lead-off
// detection on, marker runs per electrode whose values stand for configured
// ohms. A data read beyond the records made so far gets a full-length reply
// with the status "no data yet" (kNotReady). Started stimulation shows status
// bit 1 until some status reads after the stop command; bit 0 is a knob.
//
// The emulator runs on the peer's thread; every method is safe from any thread.
class OmbrelEmulator {
 public:
  static constexpr std::uint8_t kNotReady = 0x0B;

  struct Config {
    std::uint8_t typeCode = 20;
    std::uint32_t address = 0x00A1B2C3;
    std::uint8_t hardwareRevision = 5;  // below 7: 15-record runs; from 7: 30
    std::uint8_t channelCount = 24;     // what the configuration reply reports
    std::uint16_t samplingRate = 500;
    std::uint8_t version = 7;
    std::uint16_t seriesResistance = 4700;  // reported, and the true value in lead-off runs
    // Answers discovery as type 3 until it has received command 0x04.
    bool type3UntilReset = false;
  };

  // Each fault changes the next `times` replies to `command` (0: to any command).
  enum class Fault {
    Silence,      // no reply
    StrayBytes,   // `value` bytes of 0x55 before the reply (1 when 0)
    BadChecksum,  // checksum off by one
    ErrorReply,   // a 2-byte reply with status `value`
    WrongEcho,    // command byte + 1 in the reply
    CutShort,     // the last `value` bytes (1 when 0) held back; see sendLateBytes
    Late,         // the reply held back until the next request arrives, then sent ahead of that one's reply
  };

  struct Request {
    Bytes frame;
    Bytes payload;
    std::chrono::nanoseconds at;  // clock time of arrival
  };

  // Takes over `peer`'s script. `clock` must outlive the emulator.
  OmbrelEmulator(PtyPeer& peer, Config config, const kestrel::event::QueueClock& clock);
  ~OmbrelEmulator();
  OmbrelEmulator(const OmbrelEmulator&) = delete;
  OmbrelEmulator& operator=(const OmbrelEmulator&) = delete;

  // Record geometry and value scale of the emulated type.
  std::size_t valuesPerRecord() const { return values_; }
  std::size_t bytesPerValue() const { return width_; }
  double voltsPerCount() const { return voltsPerCount_; }
  // What a signal record carries: the counts of channel `c` in record `n`, and its marker.
  // The marker's upper bits select no electrode (they stand for 32 and more), so
  // signal records read just before lead-off detection took over never join a
  // lead-off run, however many of them the clock made.
  std::int32_t signalCounts(std::uint32_t n, std::size_t c) const;
  static std::uint8_t signalMarker(std::uint32_t n) { return static_cast<std::uint8_t>(0x80 | ((n * 7 + 1) & 0x7F)); }
  // Records of one lead-off run.
  std::size_t runLength() const { return config_.hardwareRevision < 7 ? 15 : 30; }

  // Knobs.
  void inject(Fault fault, std::uint8_t command = 0, int value = 0, int times = 1);
  // Writes what a CutShort fault held back; returns once it is on the line.
  void sendLateBytes();
  void setResistance(std::size_t column, double ohms);  // 2800 by default
  void setSaturated(std::size_t column, bool saturated);
  // The next data reply reports its position `count` records ahead and returns records from there.
  void loseRecords(std::uint32_t count);
  void setStatusBit0(bool set);
  // Status reads after command 0x44 that still show bit 1 (2 by default).
  void setStopPolls(int polls);

  // What arrived and what the device holds.
  std::vector<Request> requests();
  std::vector<Bytes> payloadsOf(std::uint8_t command);
  std::size_t countOf(std::uint8_t command);
  // Waits (real time, at most `timeout`) until `count` requests of `command` have arrived.
  bool waitForCount(std::uint8_t command, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void clearLog();
  Bytes registers();
  bool acquiring();
  bool leadOff();
  bool playing();
  std::pair<std::uint8_t, std::uint8_t> flags();
  // Records made since acquisition started.
  std::uint64_t recordsMade();
  // The number of the record after the last one a data reply carried (0 before any).
  std::uint64_t servedEnd();

 private:
  struct Pending {
    Fault fault;
    std::uint8_t command;
    int value;
    int times;
  };

  std::vector<Bytes> onBytes(const Bytes& bytes);
  std::vector<Bytes> handle(const Bytes& frame);
  std::vector<Bytes> replyTo(const Bytes& payload);
  Bytes answer(const Bytes& payload);
  Bytes dataReply(const Bytes& payload);
  Bytes frameOf(const Bytes& payload) const;
  std::uint64_t madeLocked() const;
  std::int32_t leadOffCounts(std::uint64_t m) const;
  std::int32_t countsOf(double volts) const;
  void putValue(Bytes& out, std::int32_t counts) const;

  PtyPeer& peer_;
  const Config config_;
  const kestrel::event::QueueClock& clock_;
  std::size_t values_ = 24;
  std::size_t width_ = 3;
  double voltsPerCount_ = 0;

  std::mutex mutex_;
  std::condition_variable arrived_;
  Bytes pending_;
  std::vector<Request> log_;
  std::vector<Pending> faults_;
  Bytes heldBack_;
  std::vector<Bytes> late_;  // replies a Late fault held back, oldest first
  bool reset_ = false;
  Bytes registers_;
  std::uint8_t flag1_ = 0;
  std::uint8_t flag2_ = 0;
  bool statusBit0_ = false;
  bool acquiring_ = false;
  std::chrono::nanoseconds acquisitionStart_{0};
  std::uint64_t frozenCount_ = 0;
  bool leadOff_ = false;
  std::uint64_t leadOffStart_ = 0;
  std::uint32_t lose_ = 0;
  std::uint64_t servedEnd_ = 0;
  std::map<std::size_t, double> ohms_;
  std::map<std::size_t, bool> saturated_;
  bool playing_ = false;
  bool stopping_ = false;
  int stopPolls_ = 2;
  int stopPollsLeft_ = 0;
  Bytes stimulBuffer_;
};

}  // namespace lumaro::test
