// The parts of the training results: the time axis and the tooltip.

#include <gtest/gtest.h>

#include "app/component_library/bci_arrow_button.h"
#include "app/screens/training/widgets/training_results_parts.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Checks the parts around a results chart without a running training: axis texts come from a
// duration alone, and a tooltip is built from one struct of fields and read back through its
// getters. The first test calls a free function; the others build widgets and need the fixture.
// Texts follow the language last loaded through S, so a test that switches it has to load English
// again at its end.
TEST(TimeAxisLabels, FiveLabelsAboveFifteenWholeMinutesElseFour) {
  const struct {
    // Steps are cut below one second, not to whole seconds: 959 s / 3 is 319.67 s, so the third
    // label is 10:39 rather than 2 x 319 s = 10:38, while three cut steps end just short, at
    // 15:58. Past an hour the minutes run on, as in 65:00.
    app::Duration duration;
    std::vector<QString> labels;
  } cases[] = {
      {16min, {"00:00", "04:00", "08:00", "12:00", "16:00"}},
      {10min, {"00:00", "03:20", "06:40", "10:00"}},
      {15min + 59s, {"00:00", "05:19", "10:39", "15:58"}},  // 15 whole minutes; the step is truncated
      {0s, {"00:00", "00:00", "00:00", "00:00"}},
      {-5s, {"00:00", "00:00", "00:00", "00:00"}},
      {65min, {"00:00", "16:15", "32:30", "48:45", "65:00"}},
  };
  for (const auto& c : cases) EXPECT_EQ(timeAxisLabels(c.duration), c.labels) << c.duration.count();
}

using TrainingResultsParts = KitFixture;

TEST_F(TrainingResultsParts, TimeIndicatorShowsTheAxisLabels) {
  TimeBottomIndicator axis(16min);
  EXPECT_EQ(axis.shownLabels(), (QStringList{"00:00", "04:00", "08:00", "12:00", "16:00"}));
}

TEST_F(TrainingResultsParts, TooltipShowsValuePercentageAndThreshold) {
  const struct {
    // The percentage is the distance to the threshold relative to the value: (2.5 - 2.0) / 2.5 is
    // 20 %, and 1.5 against 3.0 gives 100 %.
    double threshold, value;
    QString valueText;
    bool rising;
  } cases[] = {
      {2.0, 2.5, "2.5 (20%)", true},
      {2.0, 2.0, "2.0 (0%)", true},  // equal counts as reached
      {3.0, 1.5, "1.5 (100%)", false},
      {1.0, 0.0, "0.0", false},  // no percentage from a zero
  };
  for (const auto& c : cases) {
    TooltipWidget tooltip({.threshold = c.threshold, .value = c.value});
    EXPECT_EQ(tooltip.valueText(), c.valueText);
    EXPECT_EQ(tooltip.isRising(), c.rising);
    EXPECT_EQ(tooltip.valueColor(), QColor::fromRgba(c.rising ? 0xFFAAFFAB : 0xFFFF626A));
    EXPECT_EQ(tooltip.thresholdText(), QStringLiteral("Set threshold ") + QString::number(c.threshold, 'f', 1));
  }
}

TEST_F(TrainingResultsParts, TooltipThresholdLineIsInTheUsersLanguage) {
  const struct {
    const char* language;
    QString text;
  } cases[] = {
      {"en", "Set threshold 1.5"},
      {"es", "Umbral fijado 1.5"},
      {"ru", "Установленный порог 1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    S::load(intl::Locale::fromTag(QString::fromLatin1(c.language)));
    EXPECT_EQ(TooltipWidget({.threshold = 1.5, .value = 2}).thresholdText(), c.text);
  }
  S::load(intl::Locale::fromTag(QStringLiteral("en")));
}

TEST_F(TrainingResultsParts, TooltipArrowsRunTheirActionsAndAbsentOnesAreInactive) {
  int previous = 0;
  TooltipWidget both({.threshold = 1, .value = 2, .onPrevious = [&] { ++previous; }});
  EXPECT_TRUE(both.previousButton()->hasAction());
  EXPECT_FALSE(both.nextButton()->hasAction());
  // Runs the stored callback directly; no click is simulated.
  both.fields().onPrevious();
  EXPECT_EQ(previous, 1);
}

}  // namespace
}  // namespace lumaro::test
