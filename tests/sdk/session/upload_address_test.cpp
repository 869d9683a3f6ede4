/*
 * Checks how upload addresses are built and which base addresses are accepted. UploadUrlBuilder
 * joins base, session id and device values into an address whose shape depends on the data type.
 * IsAcceptedUploadBase judges a base address by scheme and host, and a switch for tests
 * additionally lets in plain http to the local machine.
 */
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Source/Collector/upload_url_builder.h"
#include "Source/Network/upload_address.h"

namespace kestrel {
namespace {

using network::IsAcceptedUploadBase;
using storage::UploadUrlBuilder;

// Holds only characters that need no escaping, so it appears unchanged both in the path and in the
// query.
constexpr const char* kUuid = "0b8e4c1e-5d2f-4b7a-9c1d-2e3f4a5b6c7d";

// The parts one after another. (A chain of `+` on temporaries trips a false
// out-of-bounds warning of GCC 12 at -O2.)
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text.append(part);
  }
  return text;
}

// One builder serves all three addresses: the values stay set and only the data type changes
// between builds. Meta has a path of its own and no query.
TEST(UploadUrlBuilder, BuildsTheThreeSessionAddresses) {
  UploadUrlBuilder builder;
  builder.SetBaseAddress("https://collector.example")
      .SetSessionId(kUuid)
      .SetDeviceTypeNumber(100)
      .SetFirmwareVersion("sine")
      .SetSerialNumber("0000");
  EXPECT_EQ(builder.SetDataType(UploadUrlBuilder::Eeg).Build(),
            Joined({"https://collector.example/storage/upload/", kUuid, "?type=eeg&externalSessionId=", kUuid,
                    "&externalDeviceId=100&firmware=sine&serialNumber=0000"}));
  EXPECT_EQ(builder.SetDataType(UploadUrlBuilder::Markdown).Build(),
            Joined({"https://collector.example/storage/upload/", kUuid, "?type=markdown&externalSessionId=", kUuid,
                    "&externalDeviceId=100&firmware=sine&serialNumber=0000"}));
  EXPECT_EQ(builder.SetDataType(UploadUrlBuilder::Meta).Build(),
            Joined({"https://collector.example/upload/", kUuid, "/meta/"}));
}

// A builder whose type was never set does not give the address of Meta above: it uses the storage
// path with type=meta. Unset texts stay as empty parameters, and the device type defaults to 4.
TEST(UploadUrlBuilder, DefaultsAndOtherKindsAreTypedMeta) {
  EXPECT_EQ(UploadUrlBuilder().Build(),
            "/storage/upload/?type=meta&externalSessionId=&externalDeviceId=4&firmware=&serialNumber=");
}

// Values are percent-encoded byte by byte, so a slash becomes %2F, an ampersand %26 and the two
// UTF-8 bytes of é %C3%A9. Dots are kept, but with its slash encoded "../x" remains a single path
// segment.
TEST(UploadUrlBuilder, ValuesCannotChangeTheAddress) {
  const auto url = UploadUrlBuilder()
                       .SetBaseAddress("https://c.example")
                       .SetSessionId("../x?y")
                       .SetFirmwareVersion("1.0 beta&admin=1")
                       .SetSerialNumber("#frag/é")
                       .SetDataType(UploadUrlBuilder::Eeg)
                       .Build();
  EXPECT_EQ(url,
            "https://c.example/storage/upload/..%2Fx%3Fy?type=eeg&externalSessionId=..%2Fx%3Fy"
            "&externalDeviceId=4&firmware=1.0%20beta%26admin%3D1&serialNumber=%23frag%2F%C3%A9");
}

TEST(UploadAddress, OnlyHttpsIsAcceptedUnlessTestsAllowLoopbackHttp) {
  struct Case {
    const char* address;
    bool accepted;
    bool acceptedInTests;
  };
  const Case cases[] = {
      {"https://collector.example", true, true},
      {"HTTPS://collector.example:8443/api", true, true},
      {"https://", false, false},
      {"http://collector.example", false, false},
      {"http://127.0.0.1:8080", false, true},
      {"http://localhost/api", false, true},
      {"http://[::1]:9000", false, true},
      {"http://127.0.0.1.evil.example", false, false},
      {"http://user@127.0.0.1@evil.example", false, false},
      {"ftp://collector.example", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAcceptedUploadBase(c.address), c.accepted) << c.address;
  }
  // The switch belongs to the process, not to an object, so it is turned off again below for the
  // tests that follow. The loop uses EXPECT, which does not return early and skip that reset.
  network::AllowLoopbackHttpForTests(true);
  for (const auto& c : cases) {
    EXPECT_EQ(IsAcceptedUploadBase(c.address), c.acceptedInTests) << c.address;
  }
  network::AllowLoopbackHttpForTests(false);
}

}  // namespace
}  // namespace kestrel
