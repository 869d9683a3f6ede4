#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/transport/sim/sim_radio.h"

namespace kestrel::event {
class QueueClock;
}

// An emulated Pelmora EEG amplifier on the simulated radio: Device Information,
// Battery, the amplifier control service and the file-system service. It keeps
// the configuration image written to it, answers its command bytes in its
// status record and, while measuring, notifies signal packets shaped by the
// image, paced by the installed queue clock: a sine on every channel, with
// resistance on a quarter-rate tone whose amplitude encodes the configured ohms
// on the lead-off channels (and the referents' ohms in their phases of the
// complex mode), and the ping marker in the next sample's status byte.
//
// Written from the wire tables alone: it shares no codec code with the protocol.
// Packets go out on the thread "PelmoraEmu"; knobs may be set from any thread.
namespace TsDevice::BLE::Sim {

class PelmoraEmulator {
 public:
  // The characteristics it serves (text form).
  static constexpr const char* kAcsService = "7E400001-B534-F393-68A9-E50E24DC7297";
  static constexpr const char* kAcsStatus = "7E400002-B534-F393-68A9-E50E24DC7297";
  static constexpr const char* kAcsConfig = "7E400003-B534-F393-68A9-E50E24DC7297";
  static constexpr const char* kAcsCommand = "7E400004-B534-F393-68A9-E50E24DC7297";
  static constexpr const char* kAcsData = "7E400005-B534-F393-68A9-E50E24DC7297";
  static constexpr const char* kFsService = "7E400001-B534-F393-68A9-E50E24DC8297";
  static constexpr const char* kFsStatus = "7E400002-B534-F393-68A9-E50E24DC8297";
  static constexpr const char* kFsRequest = "7E400003-B534-F393-68A9-E50E24DC8297";
  static constexpr const char* kFsReply = "7E400004-B534-F393-68A9-E50E24DC8297";
  static constexpr const char* kFsData = "7E400005-B534-F393-68A9-E50E24DC8297";
  static constexpr const char* kBatteryService = "0000180F-0000-1000-8000-00805F9B34FB";
  static constexpr const char* kBatteryLevel = "00002A19-0000-1000-8000-00805F9B34FB";
  static constexpr const char* kInfoService = "0000180A-0000-1000-8000-00805F9B34FB";
  static constexpr const char* kSerialNumber = "00002A25-0000-1000-8000-00805F9B34FB";
  static constexpr const char* kModelNumber = "00002A24-0000-1000-8000-00805F9B34FB";
  static constexpr const char* kHardwareRevision = "00002A27-0000-1000-8000-00805F9B34FB";
  static constexpr const char* kFirmwareRevision = "00002A26-0000-1000-8000-00805F9B34FB";

  struct Options {
    std::uint64_t address = 0x00C0FFEE0001;
    std::string serial = "PLM-000123";
    std::string model = "100.1";
    std::string hardware = "1.0.0";
    std::string firmware = "2.5.11";
    std::uint8_t battery = 87;
    // Characteristics left out, and property bits replacing the usual ones.
    std::set<std::string> omitted;
    std::map<std::string, std::uint32_t> properties;
  };

  // Adds the peripheral to `radio`.
  PelmoraEmulator(SimRadio& radio, Options options);
  PelmoraEmulator();  // on the process's radio, default options
  ~PelmoraEmulator();
  PelmoraEmulator(const PelmoraEmulator&) = delete;
  PelmoraEmulator& operator=(const PelmoraEmulator&) = delete;

  const std::shared_ptr<SimPeripheral>& peripheral() const { return peripheral_; }
  std::string addressText() const;

  // ---- knobs
  void setBattery(std::uint8_t percent);  // also notifies
  // The next `count` reads or writes of one characteristic fail.
  void failReads(const char* characteristic, int count);
  void failWrites(const char* characteristic, int count);
  // Commands are taken, but the amplifier state does not move.
  void holdState(bool hold);
  // Status reads answer this many bytes (the record cut or padded with zeros;
  // a multiple of 20 repeats it, the first copies holding the previous state).
  void setStatusLength(std::size_t length);
  // Every signal packet loses this many bytes at its end.
  void setPacketShortfall(std::size_t bytes);
  void setChannelOhms(std::size_t channel, double ohms);
  void setReferentOhms(double group1, double group2, double common);
  // The link goes down as if out of range.
  void dropLink();

  // ---- what it saw and sent
  std::vector<Platform::Bytes> writes(const char* characteristic) const;
  int reads(const char* characteristic) const;
  std::uint8_t state() const;  // 0, 1 or 2 (measuring)
  std::uint8_t resistMode() const;
  std::uint32_t startArgument() const;
  // Samples notified since the last start.
  std::uint64_t samplesSent() const;
  // Samples per resistance phase of the complex mode (phases 0, 1, 2 in turn).
  std::uint64_t phaseSamples() const;
  // The sine of `channel` at sample `index`, in volts, before the converter.
  static double sineVolts(std::size_t channel, std::uint64_t index, double fs);
  // Blocks until every sample due at the clock's present time has been notified.
  void settle();

 private:
  void addServices(const Options& options);
  Platform::Bytes readStatus();
  std::int32_t onCommand(const Platform::Bytes& bytes);
  std::int32_t onConfig(const Platform::Bytes& bytes);
  std::int32_t failWrite(const char* characteristic);
  void run();
  std::vector<Platform::Bytes> duePackets(std::chrono::nanoseconds now);
  Platform::Bytes packet(std::size_t samples);
  double toneVolts(std::size_t channel, std::size_t position, std::uint64_t index, std::uint8_t phase) const;

  // Lets the radio's handlers outlive the emulator: they find it gone.
  struct Alive {
    std::mutex mutex;
    PelmoraEmulator* self = nullptr;
  };

  const kestrel::event::QueueClock& clock_;
  std::shared_ptr<Alive> alive_;
  std::shared_ptr<SimPeripheral> peripheral_;

  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  std::condition_variable settled_;
  std::array<std::uint8_t, 80> image_{};
  std::uint8_t state_ = 1;
  std::uint8_t previousState_ = 1;
  std::uint8_t resistMode_ = 0;
  std::uint32_t startArgument_ = 0;
  std::uint8_t battery_ = 0;
  int pendingMarker_ = -1;
  bool hold_ = false;
  std::size_t statusLength_ = 20;
  std::size_t shortfall_ = 0;
  std::array<double, 24> ohms_{};
  double referentOhms_[3] = {2000.0, 3000.0, 4000.0};
  std::map<std::string, int> failedWrites_;
  std::map<std::string, int> reads_;
  std::chrono::nanoseconds startedAt_{0};
  std::uint64_t sent_ = 0;
  std::chrono::nanoseconds caughtUp_{-1};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace TsDevice::BLE::Sim
