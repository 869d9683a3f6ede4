#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "devices/protocols/headset_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol.h"

namespace TsDevice {

namespace Headphones {

// What both headphone generations share on the headset scheme: model number
// 73, the GATT suffix "96", a resistance characteristic of their own (10 Hz),
// one-byte mode commands (03 signal, 04 resistance, 07 both, 01 power down,
// 02 idle) and the amplifier command 08.
class HeadphonesBleScheme : public Tindra::HeadsetBleProtocol {
 public:
  // After an acknowledged reply the data and resistance notifications are
  // switched to match the mode; a refusal gives the device's code, silence 513
  // (the notifications are then switched when a status reports the mode).
  OpResult startSignal() override;
  OpResult startResist() override;
  OpResult startSignalResist() override;
  // Code 0 (10 Hz).
  OpResult readSamplingFrequencyResist(std::uint8_t& code) const override;

 protected:
  // One amplifier record seen channel by channel.
  struct AmplifierFields {
    std::size_t channels;
    const std::uint8_t* signalUse;
    const std::uint8_t* resistUse;
    const std::uint8_t* gain;
    std::uint8_t current;
  };

  explicit HeadphonesBleScheme(BLE::ChannelMap deviceInformation);
  // Runs the common construction with `profile` (checked against model 73);
  // `writeDefaults` writes the default amplifier record once the worker runs.
  // A device that refuses the defaults or stays silent is still created.
  void openHeadphones(const std::shared_ptr<BLE::IBLEDevice>& device, Tindra::HeadsetProfile profile,
                      std::function<OpResult()> writeDefaults);
  // Under the command lock: refuses a current or gain code the generation does
  // not take with 517 (nothing sent), sends `frame`, and only when the device
  // acknowledges gives the channels their new gains, flags and current and
  // runs `store`. Returns the device's code, or 513 without an answer.
  OpResult writeAmplifier(const AmplifierFields& fields, bool (*currentAccepted)(std::uint8_t),
                          bool (*gainAccepted)(std::uint8_t), const std::vector<std::uint8_t>& frame,
                          const std::function<void()>& store);

  // The record `param` of `channels` channels written as `writeAmplifier`
  // says; an acknowledged record replaces `stored`.
  template <class Param>
  OpResult writeRecord(const Param& param, std::size_t channels, bool (*currentAccepted)(std::uint8_t),
                       bool (*gainAccepted)(std::uint8_t), const std::vector<std::uint8_t>& frame,
                       Utility::SpinLocked<Param>& stored) {
    return writeAmplifier({channels, param.signalUse, param.resistUse, param.gain, param.current}, currentAccepted,
                          gainAccepted, frame, [&] { stored.store(param); });
  }
  // A copy of `stored`, taken while no command runs.
  template <class Param>
  OpResult readRecord(Param& param, const Utility::SpinLocked<Param>& stored) const {
    std::shared_lock lock(commandLock_);
    param = stored.load();
    return {};
  }
};

}  // namespace Headphones

namespace Headphones2 {

// The second headphone generation: four little-endian 24-bit EEG channels at
// 250 Hz (17-byte packets, 2.4 V reference) and the resistance the headphones
// measure themselves (20-byte packets).
//
// Threads: as the headset scheme; the amplifier record is read under the
// command lock, shared.
class Headphones2BLEProtocol final : public Headphones::HeadphonesBleScheme {
 public:
  using DevStatusPack = TsDevice::DevStatusPack;
  using OpCmdRes = TsDevice::OpCmdRes;

  // Reads the device information, checks the device (revisions not all zero,
  // model 73) and its four characteristics, reads the status, starts the worker,
  // writes the default amplifier record and puts a streaming device into power
  // down. Throws rt_exception (logged) on failure.
  Headphones2BLEProtocol(const std::shared_ptr<BLE::IBLEDevice>& device, BLE::ChannelMap deviceInformation);

  // Sends the record as the 14-byte command 08. Refuses a current code above 4
  // or a gain code above 6 with 517 (nothing sent); a refusal of the device
  // gives its code, silence 513, and then the channels and the stored record
  // stay as they were.
  OpResult writeAmplifierParam(const AmplifierParam& param);
  // The last record the device acknowledged, else the defaults; waits while a
  // command runs. Always success.
  OpResult readAmplifierParam(AmplifierParam& param) const;

  // The 14 command bytes of `param` (codes assumed valid).
  static std::vector<std::uint8_t> amplifierCommand(const AmplifierParam& param);
  // signalUse 1, resistUse 1, gain code 4 on every channel, current code 1.
  static AmplifierParam defaultAmplifierParam();
  static Tindra::HeadsetProfile headphones2Profile();

 private:
  Utility::SpinLocked<AmplifierParam> amplifier_;
};

}  // namespace Headphones2
}  // namespace TsDevice
