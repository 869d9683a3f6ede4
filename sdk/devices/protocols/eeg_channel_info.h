#pragma once

#include <cstdint>
#include <string>

namespace TsDevice {

// One electrode channel of an amplifier.
struct EEGChannelInfo {
  std::string name;              // 10-20 label
  std::uint8_t column = 0;       // position of the channel's value in a data record
  std::int32_t referent = 0;     // 0 first referent group, 1 second, 2 a D channel
  std::uint8_t electrodeId = 0;  // fixed numbering: O1 1, P3 2, ... D3 24

  bool operator==(const EEGChannelInfo&) const = default;
};

}  // namespace TsDevice
