/*
 * Turns platform values into text or bytes for the rest of the BLE code: status numbers become
 * words, a Guid's fields become sixteen bytes, UTF-16 becomes UTF-8 and radio text becomes fit for
 * one log line. The functions do not call each other and keep no state here, so no order of calls
 * is needed.
 */
#include "devices/transport/ble/ble_texts.h"

#include <array>

#include <fmt/format.h>

#include "Source/Utils/environment.h"

namespace TsDevice::BLE {

std::string gattStatusText(std::int32_t status) {
  switch (status) {
    case 0: return "Success";
    case 1: return "Unreachable";
    case 2: return "ProtocolError";
    case 3: return "AccessDenied";
    default: return fmt::format("[code]: [{}]", status);
  }
}

std::string pairingStatusText(std::int32_t status) {
  // The status is the index, so the order is the mapping: a name inserted in the middle would
  // shift all the later ones.
  static constexpr std::array<const char*, 20> kNames{"Paired",
                                                      "NotReadyToPair",
                                                      "NotPaired",
                                                      "AlreadyPaired",
                                                      "ConnectionRejected",
                                                      "TooManyConnections",
                                                      "HardwareFailure",
                                                      "AuthenticationTimeout",
                                                      "AuthenticationNotAllowed",
                                                      "AuthenticationFailure",
                                                      "NoSupportedProfiles",
                                                      "ProtectionLevelCouldNotBeMet",
                                                      "AccessDenied",
                                                      "InvalidCeremonyData",
                                                      "PairingCanceled",
                                                      "OperationAlreadyInProgress",
                                                      "RequiredHandlerNotRegistered",
                                                      "RejectedByHandler",
                                                      "RemoteDeviceHasAssociation",
                                                      "Failed"};
  // Both bounds are tested before indexing. 19 gives "Failed", 20 gives "20", and -1 goes through
  // the unsigned cast to "4294967295".
  if (status >= 0 && status < static_cast<std::int32_t>(kNames.size())) return kNames[status];
  return std::to_string(static_cast<std::uint32_t>(status));
}

Utility::UUID guidToUUID(const Platform::Guid& guid) {
  Utility::UUID::Bytes bytes{};
  // The integer fields are shifted out high byte first, which gives the same result on any host
  // byte order: data1 0x0000180D becomes 00 00 18 0D. data4 is copied as it stands.
  bytes[0] = static_cast<std::uint8_t>(guid.data1 >> 24);
  bytes[1] = static_cast<std::uint8_t>(guid.data1 >> 16);
  bytes[2] = static_cast<std::uint8_t>(guid.data1 >> 8);
  bytes[3] = static_cast<std::uint8_t>(guid.data1);
  bytes[4] = static_cast<std::uint8_t>(guid.data2 >> 8);
  bytes[5] = static_cast<std::uint8_t>(guid.data2);
  bytes[6] = static_cast<std::uint8_t>(guid.data3 >> 8);
  bytes[7] = static_cast<std::uint8_t>(guid.data3);
  for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = guid.data4[i];
  return Utility::UUID(bytes);
}

std::string wideToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  return kestrel::utils::WideToUtf8(text);
}

std::string escapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test below
    // 0x20; as unsigned it is kept.
    const auto byte = static_cast<unsigned char>(c);
    // Escaping the backslash keeps the output unambiguous: a line feed becomes \x0A, while the
    // four typed characters \x0A become \x5Cx0A.
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      out += fmt::format("\\x{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace TsDevice::BLE
