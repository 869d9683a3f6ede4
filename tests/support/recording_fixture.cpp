/*
 * Makes session folders with predictable content and puts a simulated headset into a device
 * manager. WriteRecording computes the samples with RecordedValue, passes them to the session
 * recorder and leaves the description to WriteDescription, which can also be used alone.
 */
#include "support/recording_fixture.h"

#include <gtest/gtest.h>

#include "Source/Collector/session_recorder.h"
#include "Source/Devices/device_manager.h"
#include "Source/Utils/kestrel_description.h"

namespace lumaro::test {

// Frame 250 of channel 2 holds 2.25. From frame 1000 on the values run into those of the next
// channel: frame 1000 of channel 0 equals frame 0 of channel 1.
float RecordedValue(std::size_t frame, std::size_t channel) {
  return static_cast<float>(channel) + static_cast<float>(frame) / 1000.0F;
}

void WriteRecording(const std::filesystem::path& sessionFolder, const RecordingSpec& spec) {
  kestrel::utils::SessionRecorder recorder(sessionFolder.parent_path());
  recorder.Open(sessionFolder, spec.channelNames, spec.deviceType);
  std::vector<std::vector<float>> samples;
  std::vector<std::int64_t> timePoints;
  for (std::size_t f = 0; f < spec.frames; ++f) {
    auto& frame = samples.emplace_back();
    for (std::size_t c = 0; c < spec.channelNames.size(); ++c) {
      frame.push_back(RecordedValue(f, c));
    }
    // Computed from the frame number instead of adding up a step, so rounding does not accumulate.
    // At 250 Hz, frame 1 lies 4000 microseconds after the start.
    timePoints.push_back(spec.startMicroseconds +
                         static_cast<std::int64_t>(static_cast<double>(f) * 1e6 / spec.sampleRate));
  }
  recorder.WriteEEG(samples, timePoints);
  recorder.SetDeviceInfo(spec.deviceType, "1.0", "SN1");
  recorder.Flush();
  WriteDescription(
      sessionFolder,
      {{"deviceType", spec.deviceType}, {"channelNames", spec.channelNames}, {"sampleRate", spec.sampleRate}});
}

void WriteDescription(const std::filesystem::path& sessionFolder, const nlohmann::json& deviceInfo) {
  std::filesystem::create_directories(sessionFolder);
  kestrel::utils::KestrelDescription description(sessionFolder);
  // The other sections are written as empty objects; only the device section carries data.
  description.SetAppInfo(nlohmann::json::object());
  description.SetSessionInfo(nlohmann::json::object());
  description.SetKestrelInfo(nlohmann::json::object());
  description.SetDeviceInfo(deviceInfo);
  description.Flush();
}

void UseHeadsetSineDevice(kestrel::device::DeviceManager& manager, const std::string& id) {
  // The identifier is copied because the job may run after the caller's string is gone; the
  // manager is held by reference and must still exist then.
  manager.Post([&manager, id] {
    manager.SetActiveDevice(std::make_unique<HeadsetSineDevice>(manager));
    manager.PushDeviceLocked(id, kestrel::device::DeviceType::Headband);
  });
}

}  // namespace lumaro::test
