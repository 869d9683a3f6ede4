#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/transport/sim/sim_radio.h"

// Emulated headsets (the headband and both smart-band generations) as
// peripherals of the simulated radio. They are written from the devices' wire
// formats alone: Device Information strings, the family's service, a status pack
// for every command, and 250 Hz data streams paced by the installed queue clock
// with a known waveform on every channel.
namespace TsDevice::BLE::Sim {

enum class HeadsetKind {
  Headband,     // model number 80; big-endian 106-byte signal; resistance in the signal
  SmartBand,    // model numbers 71 and 80; adds 20-byte resistance packets and command 0A
  SmartBand2,   // model numbers 71, 73 and 80; every packet little-endian with 4-byte counters
  Headphones2,  // model number 73; 4 channels, 17-byte EEG and 20-byte resistance packets, 08 with 14 bytes
  Headphones,   // model number 73; 7 channels, 26-byte EEG and 32-byte resistance packets, 08 with 23 bytes
};

struct HeadsetConfig {
  HeadsetKind kind = HeadsetKind::Headband;
  std::uint64_t address = 0x00C0FFEE0001;
  std::u16string name = u"Headband";
  std::uint8_t familyMarker = 'P';  // advertised type byte
  std::uint8_t modelByte = 1;       // advertised beside the family marker
  std::uint32_t advertisedSerial = 4242;
  std::string modelNumber = "80.1";  // Device Information texts
  std::string firmware = "1.4.2";
  std::string hardware = "2.0.0";
  // The library's device manager knows a connected headset by this serial: a
  // headset it should stream from reports the serial it advertises (six digits).
  std::string serial = "HB-000042";
  std::uint8_t battery = 87;
  std::uint8_t initialMode = 1;                                // 1 power down, 2 idle, 3 signal, 4 resistance, 5 both
  std::vector<double> ohms = {5'000, 10'000, 20'000, 40'000};  // electrode resistances, one per channel
  // Characteristics of the family service left out (2 status ... 8 PPG); 0
  // leaves out the Device Information service.
  std::set<int> missing;
  // Raw converter counts of EEG channel `channel` at sample `n` in signal mode;
  // empty: the known test waveform (HeadsetEmulator::signalRaw). Called on the
  // stream thread.
  std::function<std::int32_t(std::size_t channel, std::uint64_t n)> eeg;
  // The two PPG readings at PPG sample `n`; empty: HeadsetEmulator::ppgRaw.
  std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint64_t n)> ppg;
  // PPG samples per second; the default sends one 8-sample packet per period.
  std::uint32_t ppgRate = 250;
};

// Fault switches; any thread may change them while the headset runs.
struct HeadsetFaults {
  enum class StatusShape { Whole, Double, Partial };
  bool silent = false;                      // commands get no status pack
  bool wrongId = false;                     // status packs carry another command id
  std::uint8_t deviceError = 0;             // error code put in status packs (the mode then stays)
  StatusShape status = StatusShape::Whole;  // 8 bytes (a stale pack first) or 6 bytes
  bool wrongLengths = false;                // data packets one byte too long
};

class HeadsetEmulator {
 public:
  static constexpr std::chrono::milliseconds kPacketPeriod{32};  // 8 samples at 250 Hz
  static constexpr std::chrono::milliseconds kSamplePeriod{4};
  // The first period's packets go out one sample period before a whole period
  // has passed since the stream started (when their eighth sample is taken),
  // the next ones a period apart.
  static constexpr double kVref = static_cast<double>(2.4f);
  static constexpr double kHeadbandTestCurrent = 1.5e-7;  // amperes

  // Adds the peripheral to `radio` and starts the stream thread.
  HeadsetEmulator(SimRadio& radio, HeadsetConfig config);
  // Stops the stream thread; the peripheral stays on the radio, answering nothing.
  ~HeadsetEmulator();
  HeadsetEmulator(const HeadsetEmulator&) = delete;
  HeadsetEmulator& operator=(const HeadsetEmulator&) = delete;

  const std::shared_ptr<SimPeripheral>& peripheral() const { return peripheral_; }
  std::uint64_t address() const;
  // One advertising round on the radio.
  void advertise();
  void setFaults(const HeadsetFaults& faults);
  // The next `count` command writes fail.
  void failNextWrites(int count);
  void setBattery(std::uint8_t battery);
  // The resistances sent from now on, one per channel.
  void setResistances(std::vector<double> ohms);
  // Pushes one status notification (the current pack) as the device does unasked.
  void announceStatus();
  void dropLink();

  // Blocks until `count` periods have passed on the clock and their packets
  // are posted to the radio (they arrive once the radio has settled).
  void awaitPeriods(std::uint64_t count) const;
  std::uint64_t periods() const;
  std::uint8_t mode() const;
  // Every command frame written, in order.
  std::vector<std::vector<std::uint8_t>> commands() const;
  // Reads of the Model Number string (the device information is read as a whole).
  int infoReads() const;
  // The last amplifier command (0A, or 08 on headphones) taken, empty before one.
  std::vector<std::uint8_t> amplifierSettings() const;

  // The waveforms: raw converter counts of EEG channel `channel` (0-6) at sample `n`
  // (signal mode), the six raw motion values, the two PPG readings.
  static std::int32_t signalRaw(std::size_t channel, std::uint64_t n);
  static std::array<std::int16_t, 6> motionRaw(std::uint64_t n);
  static std::pair<std::uint32_t, std::uint32_t> ppgRaw(std::uint64_t n);

  struct Core;

 private:
  void run();

  std::shared_ptr<Core> core_;
  std::shared_ptr<SimPeripheral> peripheral_;
  SimRadio& radio_;
  std::thread thread_;
};

}  // namespace TsDevice::BLE::Sim
