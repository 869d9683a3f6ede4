/*
 * Plays a stored session back as if a headset were sending it. Initialize resolves the folder,
 * opens the recording, reads its description and settles the channel names; Update then follows
 * the device's operation mode and either repeats the prepared resistance frame or lets
 * ReplaySignal hand on the rows that have fallen due. Progress lives in replayStart_, the clock
 * time in ticks at which the pass began, and position_, the next row to read.
 */
#include "Source/Devices/eeg_data_source_file.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Source/Devices/ble_device.h"
#include "Source/Devices/device_manager.h"
#include "Source/Devices/eeg_recording_reader.h"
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
  // Links are resolved on both sides: a link inside the parent that points elsewhere resolves to
  // another parent_path and is rejected. A path that does not exist gives an error and counts as
  // not inside.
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
  // A missing key, a value that is not a boolean or a configuration that is not an object leaves
  // looping off instead of throwing.
  looped_ = looped != config.end() && looped->is_boolean() && looped->get<bool>();
  manager.GetLogger().debug("Config loaded for file device:\n{}", config.dump());
}

// Defined here because the header only forward-declares EEGRecordingReader, and destroying the
// unique_ptr needs the complete type.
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
  lastOffset_ = 0;
  loopCount_ = 0;
  position_ = 0;
  ended_ = false;
  sessionId_ = std::string(sessionId);

  const auto folder = SessionFolder(sessionId);
  recording_.reset();
  const auto file = folder / "session_eeg.h5";
  // The records stay in the file; the replay reads them a chunk at a time. A
  // recording that is refused is closed at once, not kept open until the next.
  auto recording = std::make_unique<EEGRecordingReader>(file);
  if (!recording->ReadError().empty()) {
    manager_->GetLogger().error("Read EEG from file has failed [{}] [{}]", file.string(), recording->ReadError());
  }

  ReadDescription(folder);

  if (recording->Rows() == 0) {
    throw Exception("Empty H5 file");
  }
  // Stored only after the checks above; a throw after the reset leaves recording_ null, which
  // ReplaySignal treats as zero rows.
  recording_ = std::move(recording);
  const std::size_t values = 4;  // every recorded frame holds four values
  // The names must match the four values of a frame: a description with two names gets Ch0 to Ch3
  // instead.
  if (channelNames_.size() != values) {
    channelNames_.clear();
    for (std::size_t i = 0; i < values; ++i) {
      channelNames_.push_back(fmt::format("Ch{}", i));
    }
  }
  lastOffset_ = recording_->LastOffset();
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
    // Only reported through the rate getters; the replay is paced by the recorded offsets.
    sampleRate_ = deviceInfo.at("sampleRate").get<double>();
  } catch (const nlohmann::json::exception& e) {
    // This handler has to stand first: the JSON exceptions derive from std::exception and would
    // otherwise get the other message.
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
    case kSignalMode: ReplaySignal(); return;
    default: return;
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
  const std::size_t rows = recording_ ? recording_->Rows() : 0;
  // The end is noticed on the signal update after the one that read the last row, so ended_ turns
  // true one update later than the last frame.
  if (position_ >= rows) {
    if (!looped_ || rows == 0) {
      ended_ = true;
      return;
    }
    // The new pass starts at the present time with nothing elapsed, so this update takes only rows
    // whose offset is not above zero.
    replayStart_ = now;
    position_ = 0;
    ++loopCount_;
    elapsedMicroseconds = 0;
  }
  // Every frame whose offset has fallen due, in recorded order (the reader
  // refused a recording whose offsets go backwards).
  EEGBlock block;
  std::vector<std::int64_t> timePoints;
  try {
    while (position_ < rows) {
      const auto& record = recording_->Row(position_);
      const std::int64_t offset = EEGRecordingReader::OffsetTicks(record);
      // Late updates catch up: with rows 4 ms apart from offset 0, an update 20 ms into the pass
      // takes the six rows at 0 to 20 ms.
      if (offset > elapsedMicroseconds * 10) {
        break;
      }
      block.push_back({record.eeg1, record.eeg2, record.eeg3, record.eeg4});
      timePoints.push_back((replayStart_ + offset) / 10);
      ++position_;
    }
  } catch (const Exception& e) {
    // The file changed or went away under the replay: what was read goes on, and the replay ends.
    manager_->GetLogger().error("Replay of session {} stopped: {}", sessionId_, e.what());
    // Moving to the end makes the next signal update take the end branch, and clearing looped_
    // keeps that branch from starting another pass.
    position_ = rows;
    looped_ = false;
  }
  // The mode is asked again because it may have changed during the reading; the rows are then
  // dropped, though position_ has passed them.
  if (device_->GetOperationMode() == kSignalMode && !block.empty()) {
    OnEEGData(std::move(block), std::move(timePoints));
  }
}

}  // namespace kestrel::device
