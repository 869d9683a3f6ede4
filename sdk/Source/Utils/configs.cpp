#include "Source/Utils/configs.h"

#include <cstdlib>
#include <fstream>

#include "Source/Utils/environment.h"

namespace kestrel::utils {

Configs& Configs::Instance() {
  static Configs instance(GetApplicationDataDirectory() / "Configs");
  return instance;
}

Configs::Configs(std::filesystem::path folder)
    : folder_(std::move(folder)), logger_(CreateLogger("Configuration")) {
  std::lock_guard lock(mutex_);
  Load();
}

void Configs::Load() {
  std::filesystem::create_directories(folder_);
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || entry.file_size(ec) == 0 || ec) {
      logger_.debug("Skipping configuration entry [{}]", entry.path().string());
      continue;
    }
    const auto name = entry.path().stem().string();
    std::ifstream in(entry.path(), std::ios::binary);
    auto document = nlohmann::json::parse(in, nullptr, false);
    if (!in.good() && !in.eof()) {
      logger_.error("Failed to read configuration [{}]", entry.path().string());
      continue;
    }
    if (document.is_discarded()) {
      logger_.error("Malformed configuration [{}] skipped", entry.path().string());
      continue;
    }
    configurations_.insert_or_assign(name, std::move(document));
  }
}

bool Configs::Contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return configurations_.find(name) != configurations_.end();
}

const nlohmann::json& Configs::Get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = configurations_.find(name);
  if (it == configurations_.end()) {
    logger_.critical("Configuration not created at [{}]", name);
    logger_.flush();
    std::abort();
  }
  return it->second;
}

bool Configs::Create(std::string_view name, const nlohmann::json& document) {
  std::lock_guard lock(mutex_);
  configurations_.insert_or_assign(std::string(name), document);
  const auto path = folder_ / (std::string(name) + ".json");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    logger_.error("Failed to write configuration [{}]", path.string());
    return false;
  }
  out << document.dump(2);
  out.close();
  if (!out) {
    logger_.error("Failed to write configuration [{}]", path.string());
    return false;
  }
  return true;
}

}  // namespace kestrel::utils
