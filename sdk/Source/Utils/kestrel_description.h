#pragma once

#include <filesystem>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

namespace kestrel::utils {

// The description "session.dat" of one session folder: which client, library
// version, device and time span the recording belongs to. Short-lived: built on
// the folder, filled, flushed and dropped.
class KestrelDescription {
 public:
  // Reads "session.dat" when the folder has one. A missing file gives five null
  // sections; an empty one the same with a warning. Throws kestrel::Exception
  // when the file cannot be opened or lacks a section, and the JSON library's
  // error when it is malformed.
  explicit KestrelDescription(std::filesystem::path sessionFolder);
  // Flushes unsaved sections; never throws (failures are logged at critical).
  ~KestrelDescription();
  KestrelDescription(const KestrelDescription&) = delete;
  KestrelDescription& operator=(const KestrelDescription&) = delete;

  void SetAppInfo(nlohmann::json value);
  void SetSessionInfo(nlohmann::json value);
  void SetDeviceInfo(nlohmann::json value);
  void SetKestrelInfo(nlohmann::json value);
  void SetExtra(nlohmann::json value);

  const nlohmann::json& AppInfo() const { return appInfo_; }
  const nlohmann::json& SessionInfo() const { return sessionInfo_; }
  const nlohmann::json& DeviceInfo() const { return deviceInfo_; }
  const nlohmann::json& KestrelInfo() const { return kestrelInfo_; }
  bool IsFlushed() const { return flushed_; }
  const std::filesystem::path& FilePath() const { return filePath_; }

  // Writes the file with one space of indentation and no trailing newline.
  // Throws kestrel::Exception when it cannot be opened or written; the
  // description then stays unflushed.
  void Flush();
  // The document Flush writes: the four sections, plus "extra" unless it is
  // null or an empty array or object.
  nlohmann::json ToJson() const;

 private:
  nlohmann::json appInfo_;
  nlohmann::json sessionInfo_;
  nlohmann::json deviceInfo_;
  nlohmann::json kestrelInfo_;
  nlohmann::json extra_;
  bool flushed_ = true;
  std::filesystem::path filePath_;
  spdlog::logger logger_;
};

}  // namespace kestrel::utils
