#pragma once

// A plan cache's wisdom file in a temporary folder: each cache a test makes relies on that
// file alone, not on what the process measured before.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Source/Processors/fft_plan_cache.h"
#include "support/temp_dir.h"

namespace lumaro::test {

class WisdomFileFixture : public ::testing::Test {
 protected:
  void SetUp() override { kestrel::signal_tools::detail::ForgetWisdom(); }

  // The file a cache writes after measuring this length.
  std::string MeasuredWisdom(std::uint32_t n) {
    {
      kestrel::signal_tools::detail::PlanCache cache(file_);
      cache.Get(n);
      cache.WaitForMeasurements();
    }
    kestrel::signal_tools::detail::ForgetWisdom();
    return ReadFileText(file_);
  }

  TempDir dir_;
  const std::filesystem::path file_ = dir_ / "wisdom";
};

}  // namespace lumaro::test
