// The line-graph results chart painted at twice the design size (its 390-wide canvas at
// 780 pixels wide) on every frame of its 150 ms transition: 65 points, marks, the
// threshold area, the dashed recommended line, the vertical line and the bubble.
// Target: at most 4 ms per paint on one core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>

#include "app/constants/asset_bundle.h"
#include "app/screens/training/widgets/chart_training_results.h"
#include "app/support/manual_scheduler.h"
#include "app_test_paths.h"

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "chart_kit_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

ChartTrainingResultsData sixtyFivePoints(double shift) {
  ChartTrainingResultsData data{
      .recommendedThreshold = 2.5, .maxFeedback = 0, .executionTime = std::chrono::minutes(16)};
  for (int i = 0; i < 65; ++i) {
    const double feedback = 2 + 1.5 * std::sin(i * 0.3 + shift);
    data.feedback.push_back({.value = feedback, .isMarked = i % 9 == 4});
    data.threshold.push_back({.value = 2 + 0.5 * std::cos(i * 0.1)});
    data.maxFeedback = std::max(data.maxFeedback, feedback);
  }
  return data;
}

}  // namespace

static void BM_ResultsChartTransitionFrame(benchmark::State& state) {
  application();
  AssetBundle::setRoot(QStringLiteral(LUMARO_TEST_DATA_DIR));
  lumaro::test::ManualScheduler scheduler;
  ChartTrainingResults chart(sixtyFivePoints(0), {});
  chart.resize(390, chart.sizeHint().height());
  chart.show();
  QApplication::processEvents();
  QWidget& canvas = *chart.canvas();
  QImage frame(canvas.size() * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  double shift = 0;
  int step = 0;
  for (auto _ : state) {
    if (step == 0) {
      shift += 1;
      chart.setData(sixtyFivePoints(shift));  // a new transition
    }
    scheduler.advance(std::chrono::milliseconds(16));
    step = (step + 1) % 10;  // ten frames of 16 ms cover the 150 ms
    frame.fill(Qt::black);
    canvas.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ResultsChartTransitionFrame)->Unit(benchmark::kMillisecond);
