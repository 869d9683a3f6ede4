#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Source/Devices/eeg_data_source_sin.h"
#include "Source/Devices/simulated_device.h"

namespace lumaro::test {

// A recording to write into a session folder: `frames` frames at `sampleRate`
// Hz from `startMicroseconds`; frame f of channel c holds c + f / 1000.
struct RecordingSpec {
  std::vector<std::string> channelNames{"O1", "O2", "T3", "T4"};
  std::int32_t deviceType = 0;
  double sampleRate = 250.0;
  std::size_t frames = 500;
  std::int64_t startMicroseconds = 1'767'225'600'000'000;  // 2026-01-01 00:00 UTC
};

// The value the recording holds for a frame and channel.
float RecordedValue(std::size_t frame, std::size_t channel);

// Writes "session_eeg.h5" through the session recorder and "session.dat" with
// its "deviceInfo" into the folder (made when missing), as a session does.
void WriteRecording(const std::filesystem::path& sessionFolder, const RecordingSpec& spec = {});
// Writes only "session.dat" with the given "deviceInfo" section.
void WriteDescription(const std::filesystem::path& sessionFolder, const nlohmann::json& deviceInfo);

// The sine-wave source under headset type 0, so that its sessions can be
// replayed: a stand-in for a headband in tests without hardware.
class HeadsetSineDevice final : public kestrel::device::SimulatedDevice {
 public:
  explicit HeadsetSineDevice(kestrel::device::DeviceManager& manager)
      : SimulatedDevice(manager, "sine"), source_(manager, this) {}

  kestrel::device::DeviceType GetDeviceType() const override { return kestrel::device::DeviceType::Headband; }
  const kestrel::device::EEGDataSource& GetEEGDataSource() const override { return source_; }
  kestrel::device::EEGDataSource& GetEEGDataSource() override { return source_; }

 private:
  kestrel::device::EEGDataSourceSin source_;
};

// Makes a HeadsetSineDevice the manager's current device and connects it under
// the identifier, on the manager's queue as the locator does.
void UseHeadsetSineDevice(kestrel::device::DeviceManager& manager, const std::string& id);

}  // namespace lumaro::test
