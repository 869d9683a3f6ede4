/*
 * Checks the version string piece by piece, then as a whole, so a wrong piece is reported on its
 * own.
 */
#include "client/client.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Source/Utils/build_time.h"
#include "kestrel_build_info.h"

namespace kestrel::client {
namespace {

TEST(ClientVersionTest, NamesVersionRevisionReleaseAndUtcBuildTime) {
  const std::string version = Client::GetVersionString();
  EXPECT_TRUE(version.starts_with("v1.5.0-")) << version;
  EXPECT_NE(version.find(" (Release - "), std::string::npos) << version;
  EXPECT_TRUE(version.ends_with(" UTC)")) << version;
  EXPECT_TRUE(std::regex_match(utils::BuildTime(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)")))
      << utils::BuildTime();
  // BuildTime() already ends in UTC, so only the closing bracket is added after it.
  EXPECT_EQ(version, std::string("v1.5.0-") + KESTREL_REVISION + " (Release - " + utils::BuildTime() + ")");
}

}  // namespace
}  // namespace kestrel::client
