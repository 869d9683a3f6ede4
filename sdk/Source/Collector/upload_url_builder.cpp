/*
 * Gathers the parts of an upload address through setters and joins them in Build, which chooses
 * between two address forms by the kind. The setters store values unchecked and in any order, and
 * the last one set wins. Build changes nothing, so one builder can form several addresses.
 */
#include "Source/Collector/upload_url_builder.h"

#include <fmt/format.h>

#include "Source/Network/upload_address.h"

namespace kestrel::storage {
namespace {

// Build handles Meta before calling this, so the default serves kinds from 3 up, including the 3 a
// builder holds until SetDataType is called.
const char* KindName(std::uint8_t kind) {
  switch (kind) {
    case UploadUrlBuilder::Eeg: return "eeg";
    case UploadUrlBuilder::Markdown: return "markdown";
    default: return "meta";
  }
}

}  // namespace

UploadUrlBuilder& UploadUrlBuilder::SetBaseAddress(std::string base) {
  base_ = std::move(base);
  return *this;
}

UploadUrlBuilder& UploadUrlBuilder::SetSessionId(std::string sessionId) {
  sessionId_ = std::move(sessionId);
  return *this;
}

UploadUrlBuilder& UploadUrlBuilder::SetDeviceTypeNumber(std::int32_t number) {
  deviceTypeNumber_ = number;
  return *this;
}

UploadUrlBuilder& UploadUrlBuilder::SetFirmwareVersion(std::string firmware) {
  firmware_ = std::move(firmware);
  return *this;
}

UploadUrlBuilder& UploadUrlBuilder::SetSerialNumber(std::string serialNumber) {
  serialNumber_ = std::move(serialNumber);
  return *this;
}

UploadUrlBuilder& UploadUrlBuilder::SetDataType(std::uint8_t kind) {
  kind_ = kind;
  return *this;
}

std::string UploadUrlBuilder::Build() const {
  using network::PercentEncode;
  const auto session = PercentEncode(sessionId_);
  // This form leaves out the device number, firmware and serial number even when they are set.
  if (kind_ == Meta) {
    return fmt::format("{}/{}/{}/{}/", base_, "upload", session, "meta");
  }
  // The base is joined with a slash, so one ending in a slash yields two in a row.
  return fmt::format(
      "{}/storage/{}/{}?type={}&externalSessionId={}&externalDeviceId={}&firmware={}"
      "&serialNumber={}",
      base_, "upload", session, KindName(kind_), session, deviceTypeNumber_, PercentEncode(firmware_),
      PercentEncode(serialNumber_));
}

}  // namespace kestrel::storage
