#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sample blocks the device manager publishes on the event bus. Blocks are
// frame-major: one frame per time point, one value per channel in channel order.
namespace kestrel::mems {

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// One motion sample: accelerometer x, y, z, then gyroscope x, y, z.
struct MEMSData {
  Vector3 accelerometer;
  Vector3 gyroscope;
};

}  // namespace kestrel::mems

namespace kestrel::event {

// An EEG block (also a PPG block, one PPG value per frame).
struct EEGTimeData {
  std::string deviceId;
  std::vector<std::vector<float>> samples;
  // Microseconds of the system clock since 1970, one per frame.
  std::vector<std::int64_t> timestamps;
};

// A resistance block: per frame the resistance of each channel in ohms.
struct ResData {
  std::string deviceId;
  std::vector<std::vector<float>> samples;
};

// A motion block; it names no device.
struct MEMSTimeData {
  std::vector<mems::MEMSData> samples;
  // System-clock 100 ns ticks since 1970, one per sample.
  std::vector<std::int64_t> timePoints;
};

}  // namespace kestrel::event
