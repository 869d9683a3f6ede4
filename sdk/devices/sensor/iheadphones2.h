#pragma once

#include "devices/protocols/smart_band_ble_protocol.h"
#include "devices/sensor/iheadset.h"

namespace TsDevice::Headphones2 {

// The second headphone generation's interface (family 6). The buses are filled
// by the protocol's worker, and their subscribers run on it, never on a
// caller's thread. Without motion and PPG sensors (the headphones protocol) the
// motion and PPG buses are the sensor's own, on which nothing is published, and
// their settings fail with 515 "Unsupported parameter".
class IHeadphones2 : public Sensor::IFourChannelHeadset {
 public:
  virtual OpResult readAmplifierParam(AmplifierParam& param) const = 0;
  // 517 for a current or gain code the device does not take; the device's code
  // (or 513 without an answer) when it refuses the record, which then changes nothing.
  virtual OpResult writeAmplifierParam(const AmplifierParam& param) = 0;
};

}  // namespace TsDevice::Headphones2
