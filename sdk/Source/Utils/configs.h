#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

namespace kestrel::utils {

// The configuration store: one JSON file "<name>.json" per named configuration
// in the data folder's "Configs". The process-wide instance is built on first
// use (safe against concurrent first use; a failed construction is retried by
// the next use). Every operation is serialised on the store's mutex.
class Configs {
 public:
  // The store of the library's data folder (GetLibraryDataDirectory(): the
  // folder the newest server's client named), over its "Configs".
  // Throws std::filesystem::filesystem_error when the folder cannot be made.
  static Configs& Instance();
  // The store over dataDirectory / "Configs", one per folder for the whole
  // process, built on first use (a failed construction is retried by the next).
  static Configs& For(const std::filesystem::path& dataDirectory);

  // A store over the given folder; loads it at once. Only regular files (or
  // links to them) named "*.json" are configurations. Empty files are skipped;
  // files that are not valid JSON, larger than kConfigurationLimits or nested
  // deeper are skipped with a log line and left on disk, and Create never
  // overwrites them.
  explicit Configs(std::filesystem::path folder);
  Configs(const Configs&) = delete;
  Configs& operator=(const Configs&) = delete;

  bool Contains(std::string_view name) const;
  // A copy of the stored document, taken under the store's lock. Asking for one
  // that is not stored logs "Configuration not created at [{}]" and ends the
  // process: check Contains first.
  nlohmann::json Get(std::string_view name) const;
  // Stores the document and writes "<name>.json" (2-space indentation). Returns
  // false, with the document still stored for this run, when the file is not
  // written: it cannot be written, it is a symbolic link (never followed), or it
  // was skipped at loading (kept for the user to mend).
  bool Create(std::string_view name, const nlohmann::json& document);

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  void Load();
  void LoadFile(const std::filesystem::path& path);
  bool WriteFile(const std::filesystem::path& path, const std::string& text);

  std::map<std::string, nlohmann::json, std::less<>> configurations_;
  // Names whose files were refused at loading; their files are never rewritten.
  std::set<std::string, std::less<>> skipped_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  mutable spdlog::logger logger_;
};

}  // namespace kestrel::utils
