#pragma once

#include <cstdint>
#include <string>

namespace kestrel::storage {

// Forms the data-collector addresses of a session's uploads. A value object;
// every setter returns the builder so that calls chain.
//
// Kinds: 0 the recording ("eeg"), 1 the activity file ("markdown"), 2 the
// session description; any other kind is a file upload typed "meta".
// Every value is percent-encoded where it is inserted, so a session id,
// firmware or serial number text cannot change the address's path or query.
// The base address is used as given; callers check it (IsAcceptedUploadBase).
class UploadUrlBuilder {
 public:
  enum Kind : std::uint8_t { Eeg = 0, Markdown = 1, Meta = 2 };

  UploadUrlBuilder& SetBaseAddress(std::string base);
  UploadUrlBuilder& SetSessionId(std::string sessionId);
  // The number in "externalDeviceId" (the device type's value).
  UploadUrlBuilder& SetDeviceTypeNumber(std::int32_t number);
  UploadUrlBuilder& SetFirmwareVersion(std::string firmware);
  UploadUrlBuilder& SetSerialNumber(std::string serialNumber);
  UploadUrlBuilder& SetDataType(std::uint8_t kind);

  // Kind 2: "{base}/upload/{session}/meta/". Any other kind:
  // "{base}/storage/upload/{session}?type={name}&externalSessionId={session}
  //  &externalDeviceId={number}&firmware={firmware}&serialNumber={serial}".
  std::string Build() const;

 private:
  std::string base_;
  std::uint8_t kind_ = 3;
  std::int32_t deviceTypeNumber_ = 4;
  std::string sessionId_;
  std::string firmware_;
  std::string serialNumber_;
};

}  // namespace kestrel::storage
