#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

namespace kestrel::utils {

// The configuration store: one JSON file per named configuration in the data
// folder's "Configs". The process-wide instance is built on first use (safe
// against concurrent first use; a failed construction is retried by the next
// use). Every operation is serialised on the store's mutex.
class Configs {
 public:
  // The process-wide store over GetApplicationDataDirectory() / "Configs".
  // Throws std::filesystem::filesystem_error when the folder cannot be made.
  static Configs& Instance();

  // A store over the given folder; loads it at once. Empty files, sub-folders
  // and files that are not valid JSON are skipped (the last two with a log line)
  // and left on disk.
  explicit Configs(std::filesystem::path folder);
  Configs(const Configs&) = delete;
  Configs& operator=(const Configs&) = delete;

  bool Contains(std::string_view name) const;
  // The stored document. Asking for one that is not stored logs
  // "Configuration not created at [{}]" and ends the process: check Contains first.
  // The reference stays valid, but copy the document before using it.
  const nlohmann::json& Get(std::string_view name) const;
  // Stores the document and writes "<name>.json" (2-space indentation). Returns
  // false, with the document still stored, when the file cannot be written.
  bool Create(std::string_view name, const nlohmann::json& document);

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  void Load();

  std::map<std::string, nlohmann::json, std::less<>> configurations_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  mutable spdlog::logger logger_;
};

}  // namespace kestrel::utils
