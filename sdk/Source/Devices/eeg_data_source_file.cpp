#include "Source/Devices/eeg_data_source_file.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Source/Collector/session_streams.h"
#include "Source/Devices/ble_device.h"
#include "Source/Devices/device_manager.h"
#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"
#include "Source/Utils/kestrel_description.h"

namespace kestrel::device {

namespace {

constexpr std::int32_t kResistanceMode = 1;
constexpr std::int32_t kSignalMode = 2;
constexpr const char* kMissingSession = "Session's meta file does not exist";

// Whether the resolved folder lies directly inside the resolved parent.
bool IsDirectlyInside(const std::filesystem::path& folder, const std::filesystem::path& parent) {
  std::error_code error;
  const auto resolvedFolder = std::filesystem::canonical(folder, error);
  if (error) {
    return false;
  }
  const auto resolvedParent = std::filesystem::canonical(parent, error);
  return !error && resolvedFolder.parent_path() == resolvedParent;
}

}  // namespace

bool IsSessionFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

EEGDataSourceFile::EEGDataSourceFile(DeviceManager& manager, BLEDevice* device, std::filesystem::path dataFolder)
    : EEGDataSource(manager, device), dataFolder_(std::move(dataFolder)) {
  auto& configs = utils::Configs::Instance();
  if (!configs.Contains(kConfigName) && !configs.Create(kConfigName, {{"isLooped", false}})) {
    spdlog::warn("File device configuration creation error!");
  }
  const nlohmann::json config = configs.Get(kConfigName);
  const auto looped = config.find("isLooped");
  looped_ = looped != config.end() && looped->is_boolean() && looped->get<bool>();
  manager.GetLogger().debug("Config loaded for file device:\n{}", config.dump());
}

EEGDataSourceFile::~EEGDataSourceFile() = default;

std::filesystem::path EEGDataSourceFile::SessionFolder(std::string_view sessionId) const {
  // The identifier comes from the client: it may only name a folder directly
  // inside "Sessions".
  if (!IsSessionFolderName(sessionId)) {
    throw Exception(kMissingSession);
  }
  const auto sessions = dataFolder_ / utils::GetSessionsFolderName();
  auto folder = sessions / std::filesystem::path(std::string(sessionId));
  if (!std::filesystem::exists(folder) || !IsDirectlyInside(folder, sessions)) {
    throw Exception(kMissingSession);
  }
  return folder;
}

void EEGDataSourceFile::Initialize(std::string_view sessionId) {
  channelNames_.clear();
  resistanceBlock_.clear();
  frames_.clear();
  offsets_.clear();
  lastOffset_ = 0;
  loopCount_ = 0;
  position_ = 0;
  ended_ = false;
  sessionId_ = std::string(sessionId);

  const auto folder = SessionFolder(sessionId);
  streams_.reset();
  streams_ = std::make_unique<utils::SessionStreams>(folder / "session_eeg.h5", utils::FileIOOperation::Read);
  auto records = streams_->eeg.ReadRecords();
  frames_.reserve(records.samples.size());
  for (const auto& sample : records.samples) {
    frames_.emplace_back(sample.begin(), sample.end());
  }
  offsets_ = std::move(records.times);

  ReadDescription(folder);

  if (frames_.empty()) {
    throw Exception("Empty H5 file");
  }
  const std::size_t values = frames_.front().size();
  if (channelNames_.size() != values) {
    channelNames_.clear();
    for (std::size_t i = 0; i < values; ++i) {
      channelNames_.push_back(fmt::format("Ch{}", i));
    }
  }
  lastOffset_ = offsets_.back();
  resistanceBlock_.assign(1, EEGFrame(channelNames_.size(), kResistanceOhms));
}

void EEGDataSourceFile::ReadDescription(const std::filesystem::path& folder) {
  try {
    const nlohmann::json document = utils::KestrelDescription(folder).ToJson();
    const nlohmann::json& deviceInfo = document.at("deviceInfo");
    for (const char* key : {"deviceType", "channelNames", "sampleRate"}) {
      if (deviceInfo.is_object() && !deviceInfo.contains(key)) {
        throw Exception(fmt::format("the device information has no \"{}\"", key));
      }
    }
    const auto deviceType = static_cast<std::int64_t>(deviceInfo.at("deviceType").get<double>());
    if (deviceType < 0 || deviceType > 2) {
      throw Exception("File device can only represent Tessaro devices");
    }
    channelNames_ = deviceInfo.at("channelNames").get<std::vector<std::string>>();
    sampleRate_ = deviceInfo.at("sampleRate").get<double>();
  } catch (const nlohmann::json::exception& e) {
    throw Exception(fmt::format("Failed to read session .dat file: {}", e.what()));
  } catch (const std::exception& e) {
    throw Exception(fmt::format("Failed to open the session meta file: {}", e.what()));
  }
}

void EEGDataSourceFile::Update() {
  switch (device_->GetOperationMode()) {
    case kResistanceMode:
      if (!resistanceBlock_.empty()) {
        OnResistanceData(EEGBlock(resistanceBlock_));
      }
      return;
    case kSignalMode:
      ReplaySignal();
      return;
    default:
      return;
  }
}

void EEGDataSourceFile::ReplaySignal() {
  const std::int64_t now = utils::ToTicks(utils::Now());
  if (replayStart_ == 0) {
    replayStart_ = now;
  }
  std::int64_t elapsedMicroseconds = (now - replayStart_) / 10;
  if (elapsedMicroseconds < 0) {
    return;
  }
  if (position_ >= offsets_.size()) {
    if (!looped_ || offsets_.empty()) {
      ended_ = true;
      return;
    }
    replayStart_ = now;
    position_ = 0;
    ++loopCount_;
    elapsedMicroseconds = 0;
  }
  const auto begin = offsets_.begin() + static_cast<std::ptrdiff_t>(position_);
  const auto end = std::upper_bound(begin, offsets_.end(), elapsedMicroseconds * 10);
  const auto endIndex = static_cast<std::size_t>(end - offsets_.begin());

  EEGBlock block(frames_.begin() + static_cast<std::ptrdiff_t>(position_),
                 frames_.begin() + static_cast<std::ptrdiff_t>(endIndex));
  std::vector<std::int64_t> timePoints;
  timePoints.reserve(block.size());
  for (std::size_t i = position_; i < endIndex; ++i) {
    timePoints.push_back((replayStart_ + offsets_[i]) / 10);
  }
  position_ = endIndex;
  if (device_->GetOperationMode() == kSignalMode && !block.empty()) {
    OnEEGData(std::move(block), std::move(timePoints));
  }
}

}  // namespace kestrel::device
