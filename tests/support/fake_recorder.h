#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Source/Collector/session_recorder_service.h"

namespace lumaro::test {

// A session recorder that writes nothing but records every call. Open creates
// the session folder like the real one. Thread-safe: the session calls it on
// its queue, tests read it on theirs.
class FakeRecorder final : public kestrel::utils::SessionRecorderService {
 public:
  explicit FakeRecorder(std::filesystem::path sessionsFolder)
      : sessionsFolder(std::move(sessionsFolder)) {}

  void Open(const std::filesystem::path& sessionFolder, const std::vector<std::string>& channelNames,
            std::int32_t deviceType) override;
  void WriteEEG(const std::vector<std::vector<float>>& samples,
                const std::vector<std::int64_t>& timePoints) override;
  void WritePPG(const std::vector<std::vector<float>>& samples,
                const std::vector<std::int64_t>& timePoints) override;
  void WriteMEMS(const std::vector<kestrel::mems::MEMSData>& samples,
                 const std::vector<std::int64_t>& timePoints) override;
  void SetDeviceInfo(std::int32_t deviceType, const std::string& firmware,
                     const std::string& serialNumber) override;
  void Flush() override;
  std::filesystem::path GetFilePath() const override;
  std::filesystem::path GetUserActivityFilePath() const override;

  // Every call in order: "Open", "WriteEEG", ..., "SetDeviceInfo <type> <fw> <sn>", "Flush".
  std::vector<std::string> Calls() const;
  std::vector<std::string> ChannelNames() const;
  // Samples received by WriteEEG so far.
  std::size_t EegSamples() const;

  const std::filesystem::path sessionsFolder;

 private:
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::vector<std::string> channelNames_;
  std::vector<std::string> calls_;
  std::size_t eegSamples_ = 0;
};

}  // namespace lumaro::test
