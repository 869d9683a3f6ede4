#include "devices/sensor/sdk_logger.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>

namespace {

TEST(DeviceLayerLogger, BecomesTheDefaultLoggerOnce) {
  auto previous = spdlog::default_logger();
  EXPECT_EQ(TsDevice::Utility::getLogger(), 1);
  EXPECT_EQ(TsDevice::Utility::getLogger(), 1);
  EXPECT_EQ(spdlog::default_logger()->name(), "sdk_log");
  EXPECT_EQ(spdlog::default_logger()->sinks().size(), 2u);
  EXPECT_EQ(spdlog::get_level(), spdlog::level::debug);
  TsDevice::Utility::logError("device layer error line");
  spdlog::default_logger()->flush();
  EXPECT_TRUE(std::filesystem::exists("logs/sdk_log.log"));
  spdlog::set_default_logger(previous);
}

}  // namespace
