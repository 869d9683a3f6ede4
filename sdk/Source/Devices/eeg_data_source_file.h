#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Devices/eeg_data_source.h"

namespace kestrel::device {

class EEGRecordingReader;

// Whether a client-supplied identifier may name a session folder: one plain
// name, not empty, not "." or "..", without a separator or NUL.
bool IsSessionFolderName(std::string_view name);

// Replays the EEG of a recorded session folder ("Sessions/<identifier>" under
// the data folder) as a device's source. Initialize checks the recording (its
// rows must be in the file and its time stamps in order) and the replay reads
// it a chunk at a time; in signal mode (2) Update hands on the frames whose recorded
// offsets fell due since the first signal update, paced by the library's clock,
// once or, with "isLooped" in the configuration "file_device", pass after pass.
// In resistance mode (1) every Update hands on one frame of 1 000 000 ohms per
// channel; in other modes nothing moves. Only recordings of headset types 0 to
// 2 are accepted.
//
// Replayed frames are stamped with the recorded spacing: (start of the pass +
// frame offset) in microseconds, so time points increase across blocks and passes.
//
// Initialize runs on the server's thread before the device reports itself
// connected; Update on the manager's queue thread only afterwards.
class EEGDataSourceFile final : public EEGDataSource {
 public:
  static constexpr const char* kConfigName = "file_device";
  static constexpr float kResistanceOhms = 1'000'000.0F;

  // Writes {"isLooped": false} as "file_device" when the store has none.
  EEGDataSourceFile(DeviceManager& manager, BLEDevice* device, std::filesystem::path dataFolder);
  ~EEGDataSourceFile() override;

  // Prepares the replay of the folder named by the identifier. Throws
  // kestrel::Exception: "Session's meta file does not exist" (also for an
  // identifier that is not one plain folder name directly inside "Sessions"),
  // "Failed to read session .dat file: {}", "Failed to open the session meta
  // file: {}", "Empty H5 file", the recording's open or read error, or the
  // reader's refusal of a recording that is too small for the rows it declares
  // or whose time stamps go backwards. A failing status
  // query of the folder throws std::filesystem::filesystem_error.
  void Initialize(std::string_view sessionId);

  void Update() override;
  double GetNominalRate() const override { return sampleRate_; }
  double GetSampleRate() const override { return sampleRate_; }
  std::vector<std::string> GetChannelNames() const override { return channelNames_; }
  std::uint32_t GetChannelCount() const override { return static_cast<std::uint32_t>(channelNames_.size()); }
  std::string_view GetConfigName() const override { return kConfigName; }
  DeviceType GetDeviceType() const override { return DeviceType::File; }

  // True once a replay without looping handed on its last frame.
  bool HasEnded() const { return ended_; }
  bool IsLooped() const { return looped_; }
  std::uint32_t GetLoopCount() const { return loopCount_; }

 private:
  std::filesystem::path SessionFolder(std::string_view sessionId) const;
  void ReadDescription(const std::filesystem::path& folder);
  void ReplaySignal();

  std::filesystem::path dataFolder_;
  std::int64_t replayStart_ = 0;
  std::string sessionId_;
  double sampleRate_ = 250.0;
  std::vector<std::string> channelNames_;
  EEGBlock resistanceBlock_;
  std::unique_ptr<EEGRecordingReader> recording_;
  std::int64_t lastOffset_ = 0;
  bool looped_ = false;
  std::uint32_t loopCount_ = 0;
  bool ended_ = false;
  std::size_t position_ = 0;
};

}  // namespace kestrel::device
