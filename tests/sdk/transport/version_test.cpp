/*
 * Checks the client's version string twice: a pattern fixes its overall shape, and an exact
 * comparison ties its revision and build time to the build's macros.
 */
#include "client/client.h"

#include <regex>

#include <gtest/gtest.h>

#include "kestrel_build_info.h"

namespace kestrel::client {
namespace {

TEST(ClientVersionTest, NamesVersionRevisionReleaseAndUtcBuildTime) {
  const std::string version = Client::GetVersionString();
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(v1\.5\.0-\S+ \(Release - .+UTC\))")))
      << version;
  EXPECT_EQ(version, std::string("v1.5.0-") + KESTREL_REVISION + " (Release - " +
                         KESTREL_BUILD_TIME + ")");
}

}  // namespace
}  // namespace kestrel::client
