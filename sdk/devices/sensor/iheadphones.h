#pragma once

#include "devices/protocols/headphones_ble_protocol.h"
#include "devices/sensor/iheadset.h"

namespace TsDevice::Headphones {

// The first headphone generation's interface (family 5): seven-channel EEG and
// resistance records. The buses are filled by the protocol's worker, and their
// subscribers run on it, never on a caller's thread.
class IHeadphones : public Sensor::IHeadset {
 public:
  using Protocol = HeadphonesBLEProtocol;

  virtual Protocol::ResistBus& resistBus() = 0;
  virtual Protocol::SignalBus& signalBus() = 0;
  virtual OpResult readAmplifierParam(HeadphonesAmplifierParam& param) const = 0;
  // 517 for a current or gain code the device does not take; the device's code
  // (or 513 without an answer) when it refuses the record, which then changes nothing.
  virtual OpResult writeAmplifierParam(const HeadphonesAmplifierParam& param) = 0;
};

}  // namespace TsDevice::Headphones
