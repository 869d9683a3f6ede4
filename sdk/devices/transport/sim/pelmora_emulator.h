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
// Its file-system service keeps an in-memory file store: storage mode 1 at
// start, 0 after command 2, 1 after command 1 (3 by knob), listings, file
// information, chunked reads and writes, delete and pattern delete, CRC-32 over a
// range, storage space, a file streamed back as data frames and autosave of the
// signal packets into a file. It advertises the family marker 'd' with a model byte.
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
    std::u16string name = u"Pelmora";
    std::uint8_t modelByte = 1;  // advertised beside the family marker 'd'
    std::uint32_t advertisedSerial = 123;
    std::uint32_t storageKiB = 8000000;  // the medium's size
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

  // ---- file store knobs
  struct StoredFile {
    std::vector<std::uint8_t> bytes;
    std::uint16_t date = 0;  // FAT packed date and time of the last change
    std::uint16_t time = 0;
    std::uint8_t attributes = 0x20;
  };
  void putFile(const std::string& name, StoredFile file);
  std::map<std::string, StoredFile> files() const;
  // Sets the storage mode byte as the device would (notified when it changes).
  void setStorageMode(std::uint8_t mode);
  void setStopBeforeAutosave(bool stop);
  // Every reply carries this result code (0: the store's own answer).
  void setResultCode(std::uint8_t code);
  // Replies carry an identifier other than the request's.
  void setForeignReplyId(bool foreign);
  // Listings never send their closing frame.
  void setEndlessListing(bool endless);
  // Requests of one command code get no reply at all.
  void dropReplies(std::uint8_t command, bool drop);
  // Replies to one command code carry a payload cut or zero-padded to `length`.
  void setReplyLength(std::uint8_t command, std::size_t length);
  // The storage status record as it is now (mode, detail, streaming, stop flag).
  std::array<std::uint8_t, 4> storageStatus() const;
  // The FAT date-time value that the last command 2 carried.
  std::uint32_t storageStamp() const;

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
  std::int32_t onFsRequest(const Platform::Bytes& bytes);
  Platform::Bytes fsStatusRecord() const;
  // Answers one request (mutex_ held): the reply payload and result, data frames to notify.
  std::uint8_t fsAnswer(std::uint8_t command, const std::string& name, const Platform::Bytes& payload,
                        Platform::Bytes& reply, std::vector<Platform::Bytes>& frames);
  void notifyFsStatusIfChanged(const Platform::Bytes& before);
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
  std::map<std::string, StoredFile> files_;
  std::uint8_t fsMode_ = 1;
  std::uint8_t fsDetail_ = 0;
  std::uint8_t fsStreaming_ = 0;
  bool stopBeforeAutosave_ = false;
  std::uint32_t fsStamp_ = 0;
  std::uint32_t storageKiB_ = 0;
  std::uint8_t resultCode_ = 0;
  bool foreignReplyId_ = false;
  bool endlessListing_ = false;
  std::set<std::uint8_t> droppedReplies_;
  std::map<std::uint8_t, std::size_t> replyLengths_;
  std::string autosaveName_;
  std::thread thread_;
};

}  // namespace TsDevice::BLE::Sim
