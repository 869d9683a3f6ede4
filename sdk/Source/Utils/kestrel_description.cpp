#include "Source/Utils/kestrel_description.h"

#include <fstream>
#include <iterator>

#include "Include/Utils/exception.h"
#include "Source/Utils/environment.h"
#include "Source/Utils/safe_file_read.h"

namespace kestrel::utils {
namespace {

constexpr const char* kFileName = "session.dat";
constexpr const char* kOpenFailed = "Kestrel description file exists, but failed to open";
// The description and the client's extra (64 KB at most) fit many times over.
constexpr std::size_t kDescriptionLimit = 4 * 1024 * 1024;

bool ExtraIsWritten(const nlohmann::json& extra) {
  if (extra.is_null()) {
    return false;
  }
  if ((extra.is_array() || extra.is_object()) && extra.empty()) {
    return false;
  }
  return true;
}

}  // namespace

KestrelDescription::KestrelDescription(std::filesystem::path sessionFolder)
    : filePath_(std::move(sessionFolder) / kFileName), logger_(CreateLogger("Kestrel Description")) {
  if (!std::filesystem::exists(filePath_)) {
    return;
  }
  // A regular file only, never through a link, within a bound: a FIFO or a
  // huge file in a session folder must not hold whoever reads the folder.
  const auto text = ReadRegularFileNoFollow(filePath_, kDescriptionLimit);
  if (!text) {
    logger_.warn("Kestrel description file is {}", text.error().message);
    throw Exception(kOpenFailed);
  }
  if (text->empty()) {
    logger_.warn("Kestrel description file is empty");
    return;
  }
  const auto document = nlohmann::json::parse(*text);
  try {
    appInfo_ = document.at("appInfo");
    sessionInfo_ = document.at("sessionInfo");
    deviceInfo_ = document.at("deviceInfo");
    kestrelInfo_ = document.at("kestrelInfo");
  } catch (const nlohmann::json::exception& e) {
    throw Exception(fmt::format("One or many of description's key are missing: {}", e.what()));
  }
}

KestrelDescription::~KestrelDescription() {
  if (flushed_) {
    return;
  }
  try {
    Flush();
  } catch (const Exception& e) {
    logger_.critical("Failed to open: {}", e.what());
  } catch (const nlohmann::json::exception& e) {
    logger_.critical("Error occurred flushing kestrel description file: id({}) {}", e.id, e.what());
  } catch (const std::exception& e) {
    logger_.critical("Unknown error occurred on destruction flush: {}", e.what());
  } catch (...) {
    logger_.critical("Unknown error occurred on destruction flush: {}", "unknown");
  }
}

void KestrelDescription::SetAppInfo(nlohmann::json value) {
  appInfo_ = std::move(value);
  flushed_ = false;
}

void KestrelDescription::SetSessionInfo(nlohmann::json value) {
  sessionInfo_ = std::move(value);
  flushed_ = false;
}

void KestrelDescription::SetDeviceInfo(nlohmann::json value) {
  deviceInfo_ = std::move(value);
  flushed_ = false;
}

void KestrelDescription::SetKestrelInfo(nlohmann::json value) {
  kestrelInfo_ = std::move(value);
  flushed_ = false;
}

void KestrelDescription::SetExtra(nlohmann::json value) {
  extra_ = std::move(value);
  flushed_ = false;
}

nlohmann::json KestrelDescription::ToJson() const {
  nlohmann::json document = {
      {"appInfo", appInfo_}, {"sessionInfo", sessionInfo_}, {"deviceInfo", deviceInfo_}, {"kestrelInfo", kestrelInfo_}};
  if (ExtraIsWritten(extra_)) {
    document["extra"] = extra_;
  }
  return document;
}

void KestrelDescription::Flush() {
  const bool existed = std::filesystem::exists(filePath_);
  // Texts are checked where they enter; a stray invalid byte still cannot cost the file.
  const auto text = ToJson().dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::ofstream out(filePath_, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    // A file that could not even be created is a failure too, not a silent success.
    throw Exception(existed ? kOpenFailed : "Kestrel description file cannot be created");
  }
  out << text;
  out.close();
  if (!out) {
    throw Exception("Kestrel description file could not be written");
  }
  RestrictToUser(filePath_);
  flushed_ = true;
}

}  // namespace kestrel::utils
