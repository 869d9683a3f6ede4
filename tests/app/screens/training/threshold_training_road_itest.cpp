// The results chart's road: a custom relaxation run of the real quick-training holder on
// the manual scheduler, with a mark set during it, ends in a line-graph completion whose
// data the results chart shows with the mark selected.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/bloc/trainings/quick_training_run_fixture.h"
#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/charts/chart_overlays.h"
#include "app/screens/training/widgets/chart_training_results.h"
#include "app/screens/training/widgets/training_results_parts.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

using namespace quick_training_state;

class ResultsChartRoadTest : public QuickTrainingRunTest {};

TEST_F(ResultsChartRoadTest, ALineGraphCompletionFeedsTheResultsChart) {
  cubit.onBaselinesReceived(0, 0, 0, 0, 0, 0.5);
  feeder.relax([](TrainingFeeder::Duration t) { return t < 20s ? 0.4 : 0.9; });
  prepare(training(QuickTrainingType::customRelaxTraining, 1));
  cubit.startQuickCourseTraining(training(QuickTrainingType::customRelaxTraining, 1));
  scheduler.advance(30s);
  cubit.setIsChartMarkRequired();
  scheduler.advance(31s);
  const auto* completed = last<LineGraphTrainingCompleted>();
  ASSERT_TRUE(completed);

  std::vector<ChartData> selected;
  ChartTrainingResults chart(resultsChartData(*completed), [&](const ChartData& p) { selected.push_back(p); });
  chart.resize(390, chart.sizeHint().height());
  chart.show();
  QCoreApplication::processEvents();
  const auto marked = firstMarkedIndex(completed->chartDataFeedback);
  ASSERT_TRUE(marked);
  EXPECT_EQ(chart.selectedIndex(), marked);
  EXPECT_EQ(chart.data().feedback.size(), completed->chartDataFeedback.size());
  auto* row = qobject_cast<TooltipWidget*>(chart.navigationRow());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->fields().value, completed->chartDataFeedback[*marked].value);
  EXPECT_EQ(row->fields().threshold, completed->chartDataThreshold[*marked].value);
  EXPECT_FALSE(row->previousButton()->hasAction());
  EXPECT_EQ(qobject_cast<TimeBottomIndicator*>(chart.timeAxis())->shownLabels().size(), 4);
  bool bubble = false;
  for (const auto& overlay : chart.overlayLayer()->overlays())
    if (const auto* b = std::get_if<charts::ValueBubbleOverlay>(&overlay)) {
      bubble = true;
      EXPECT_EQ(b->color.rgba(), 0xFF8BFF89u);  // 0.9 over the threshold of 0.5
    }
  EXPECT_TRUE(bubble);
}

}  // namespace
}  // namespace lumaro::test
