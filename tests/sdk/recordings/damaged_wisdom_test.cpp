// Damaged wisdom files in the data folder: FFTW's import trusts what it reads
// (some damaged fields end in its own assertion), so each must be refused
// before FFTW sees it.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Processors/fft_plan_cache.h"
#include "sdk/session/log_capture.h"
#include "support/temp_dir.h"
#include "support/wisdom_file_fixture.h"

namespace kestrel::signal_tools::detail {
namespace {

class DamagedWisdom : public lumaro::test::WisdomFileFixture {};

// The text with field `field` (from 0, separated by spaces) of the first line
// after a line break that starts with `prefix` replaced.
std::string WithField(std::string text, std::string_view prefix, std::size_t field, std::string_view value) {
  std::size_t line = text.find(std::string("\n") + std::string(prefix));
  EXPECT_NE(line, std::string::npos) << text;
  std::size_t at = text.find_first_not_of(' ', line + 1);
  for (std::size_t i = 0; i < field; ++i) {
    at = text.find_first_not_of(' ', text.find(' ', at));
  }
  text.replace(at, text.find_first_of(" )\n", at) - at, value);
  return text;
}

// The files set aside beside the wisdom file, with what each holds.
std::vector<std::string> SetAsideTexts(const std::filesystem::path& folder) {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("wisdom.damaged-")) {
      texts.push_back(lumaro::test::ReadFileText(entry.path()));
    }
  }
  return texts;
}

// FFTW is given only wisdom this library wrote, unchanged: a file that is
// damaged, cut short or not the library's own is set aside with one warning
// (FFTW's import never sees it, and would abort on some), its length is
// measured afresh, and good wisdom takes its place for the next start.
TEST_F(DamagedWisdom, AFileThatIsNotTheLibrarysOwnUnchangedIsSetAsideAndReplaced) {
  const std::string good = MeasuredWisdom(1386);
  const std::size_t body = good.find("(fftw-");
  ASSERT_NE(body, std::string::npos) << good;
  ASSERT_GT(body, 0u) << "the file keeps nothing beside FFTW's own text";
  const std::string wisdom = good.substr(body);
  std::string foreign = good;
  foreign.replace(foreign.find("fftw_wisdom"), 11, "fftwl_wisdom");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a flag beyond its width", WithField(good, "  (", 2, "#x3cb7b77")},
      {"a truncated line", good.substr(0, good.find('\n', body + 1) + 12)},
      {"cut in its first line", good.substr(0, body / 2)},
      {"FFTW's own text alone (written by earlier builds)", wisdom},
      {"another precision's", foreign},
      {"a digest that disagrees", WithField("\n" + good, "", 3, std::string(64, '0')).substr(1)},
      {"a length that disagrees", WithField("\n" + good, "", 2, std::to_string(wisdom.size() + 1)).substr(1)},
      {"another FFTW build's", WithField("\n" + good, "", 1, "fftw-0.0.0").substr(1)},
      {"garbage",
       "\x7f"
       "ELF\x01\x02 not wisdom at all ((("},
      {"empty", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    ForgetWisdom();
    lumaro::test::ScopedDefaultLogCapture log;
    {
      PlanCache cache(file_);
      EXPECT_EQ(SetAsideTexts(dir_.path()), std::vector<std::string>{text});
      EXPECT_EQ(log.Count("warning "), 1u) << log.text();
      EXPECT_TRUE(log.Contains("moved it to " + (dir_ / "wisdom.damaged-").string())) << log.text();
      EXPECT_NE(cache.Get(1386), nullptr);
      cache.WaitForMeasurements();
      EXPECT_EQ(cache.MeasuredPlanCount(), 1u);
    }
    ForgetWisdom();
    PlanCache next(file_);
    next.Get(1386);
    EXPECT_TRUE(next.IsMeasured(1386));
    EXPECT_EQ(next.MeasuredPlanCount(), 0u);
    EXPECT_EQ(SetAsideTexts(dir_.path()).size(), 1u);
  }
}

}  // namespace
}  // namespace kestrel::signal_tools::detail
