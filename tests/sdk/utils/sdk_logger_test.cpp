/*
 * Checks that getLogger makes the device layer's logger spdlog's default, with a file part and a
 * console part, and that its log file appears once a folder is set. The steps depend on their
 * order: the logger is inspected before setLogFolder is called and again after it.
 */
#include "devices/sensor/sdk_logger.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

TEST(DeviceLayerLogger, BecomesTheDefaultLoggerOnce) {
  auto previous = spdlog::default_logger();
  EXPECT_EQ(TsDevice::Utility::getLogger(), 1);
  // Called twice so that the count of two sinks below would show a second call adding its own.
  EXPECT_EQ(TsDevice::Utility::getLogger(), 1);
  EXPECT_EQ(spdlog::default_logger()->name(), "sdk_log");
  EXPECT_EQ(spdlog::default_logger()->sinks().size(), 2u);
  EXPECT_EQ(spdlog::get_level(), spdlog::level::debug);
  // The file part takes every line; the console part only warnings and errors.
  EXPECT_EQ(spdlog::default_logger()->sinks()[0]->level(), spdlog::level::trace);
  EXPECT_EQ(spdlog::default_logger()->sinks()[1]->level(), spdlog::level::warn);
  TsDevice::Utility::logError("device layer error line");
  spdlog::default_logger()->flush();
  EXPECT_FALSE(std::filesystem::exists("logs")) << "nothing in the current folder";

  // Once the library's data folder is known, its log file is there, the user's alone.
  const lumaro::test::TempDir folder;
  TsDevice::Utility::setLogFolder(folder.path() / "Logs");
  TsDevice::Utility::logError("device layer error line");
  spdlog::default_logger()->flush();
  const auto file = folder.path() / "Logs" / "sdk_log.log";
  ASSERT_TRUE(std::filesystem::exists(file));
  // The mask leaves the nine permission bits, so equality means exactly 0600 here and 0700 for the
  // folder below.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(folder.path() / "Logs").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Runs while the temporary folder still exists, so the default logger is switched back before
  // its log file goes.
  spdlog::set_default_logger(previous);
}

}  // namespace
