#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/protocols/headphones2_ble_protocol.h"
#include "devices/sensor/event_bus.h"

namespace TsDevice {

// The amplifier settings of the seven-channel headphones (22 bytes).
struct HeadphonesAmplifierParam {
  std::uint8_t signalUse[7] = {};  // non-zero: the channel takes part in signal measurement
  std::uint8_t resistUse[7] = {};  // non-zero: the device measures its resistance
  std::uint8_t gain[7] = {};       // gain codes 0, 1, 3-6 (x1, x2, x4, x6, x8, x12); 2 is refused
  std::uint8_t current = 0;        // test current code 0, 1, 4, 5, 6 (0, 6 nA, 24 nA, 6 uA, 24 uA)
};
static_assert(sizeof(HeadphonesAmplifierParam) == 22);

namespace Headphones {

// One EEG sample of the seven channels, in volts.
struct _HeadphonesSignalData {
  std::uint32_t PackNum = 0;  // sample number
  std::uint8_t Marker = 0;    // marker byte sent with the sample
  double Value1 = 0;
  double Value2 = 0;
  double Value3 = 0;
  double Value4 = 0;
  double Value5 = 0;
  double Value6 = 0;
  double Value7 = 0;
};

// One resistance reading of the seven channels in ohms; +infinity when out of limits.
struct _HeadphonesResistData {
  std::uint32_t PackNum = 0;
  double Value1 = 0;
  double Value2 = 0;
  double Value3 = 0;
  double Value4 = 0;
  double Value5 = 0;
  double Value6 = 0;
  double Value7 = 0;
};

// The first headphone generation: the second generation's scheme with seven
// channels (26-byte EEG and 32-byte resistance packets), a 4.5 V reference and
// the 22-byte amplifier record. EEG and resistance leave as seven-channel
// records; records with fewer than seven values are dropped.
//
// Threads: as the headset scheme; the buses below are called on the worker.
class HeadphonesBLEProtocol final : public HeadphonesBleScheme {
 public:
  using DevStatusPack = TsDevice::DevStatusPack;
  using OpCmdRes = TsDevice::OpCmdRes;
  using SignalBus = Utility::EventBus<const std::vector<_HeadphonesSignalData>&>;
  using ResistBus = Utility::EventBus<const std::vector<_HeadphonesResistData>&>;

  // As the second generation's constructor. Throws rt_exception (logged) on failure.
  HeadphonesBLEProtocol(const std::shared_ptr<BLE::IBLEDevice>& device, BLE::ChannelMap deviceInformation);

  // Sends the record as the 23-byte command 08. Refuses current codes 2, 3 and
  // above 6 and gain codes 2 and above 6 with 517 (nothing sent); a refusal of
  // the device gives its code, silence 513, and then the channels and the stored
  // record stay as they were.
  OpResult writeAmplifierParam(const HeadphonesAmplifierParam& param);
  // The last record the device acknowledged, else the defaults; waits while a
  // command runs. Always success.
  OpResult readAmplifierParam(HeadphonesAmplifierParam& param) const;

  SignalBus& signalBus() { return buses_->signal; }
  ResistBus& resistBus() { return buses_->resist; }

  // The 23 command bytes of `param` (codes assumed valid).
  static std::vector<std::uint8_t> amplifierCommand(const HeadphonesAmplifierParam& param);
  // signalUse 1, resistUse 1, gain code 4 on every channel, current code 1.
  static HeadphonesAmplifierParam defaultAmplifierParam();
  static Tindra::HeadsetProfile headphonesProfile();

  // The seven-channel records of the scheme's records; fewer than seven values
  // drop a record, values after the seventh are ignored.
  static std::vector<_HeadphonesSignalData> toHeadphones(const std::vector<Tindra::_SignalData>& records);
  static std::vector<_HeadphonesResistData> toHeadphones(const std::vector<Tindra::_ResistData>& records);

 private:
  // Kept alive by the forwarders while they deliver, so a batch in flight never
  // meets freed buses.
  struct Buses {
    SignalBus signal{Utility::kBusCapacity};
    ResistBus resist{Utility::kBusCapacity};
  };

  std::shared_ptr<Buses> buses_;
  std::shared_ptr<HeadsetBleProtocol::SignalBus::Function> signalForwarder_;
  std::shared_ptr<HeadsetBleProtocol::ResistBus::Function> resistForwarder_;
  mutable std::mutex ampMutex_;
  HeadphonesAmplifierParam amplifier_;
};

}  // namespace Headphones
}  // namespace TsDevice
