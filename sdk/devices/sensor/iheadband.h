#pragma once

#include <cstdint>

#include "devices/sensor/iheadset.h"

namespace TsDevice::Headband {

// The headband family's interface (family 11). The buses are filled by the
// protocol's worker, and their subscribers run on it, never on a caller's thread.
class IHeadband : public Sensor::IFourChannelHeadset {
 public:
  virtual OpResult readGain(std::uint8_t& code) const = 0;
};

}  // namespace TsDevice::Headband
