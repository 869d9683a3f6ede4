#pragma once

#include <cstdint>
#include <vector>

namespace TsDevice::Tindra {

// One EEG sample of all channels.
struct _SignalData {
  std::uint32_t PackNum = 0;    // sample number
  std::uint8_t Marker = 0;      // marker byte sent with the sample
  std::vector<double> Samples;  // one value per channel index, in volts
};

}  // namespace TsDevice::Tindra
