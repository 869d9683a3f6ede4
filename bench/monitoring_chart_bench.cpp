// The Monitoring tab's live chart at 390 x 766 with a device pixel ratio of 2: each
// iteration adds a point 93 ms after the last (the one-minute list keeps its newest 89, as
// the device session does), announces it, and paints the chart. "1m" draws three metrics
// with gradients, markers and the pulse; "15m" draws three plain lines with the trackball
// on a point. Target: a median of at most 3 ms per update in both. "1m screen" is the live
// path: the whole Monitoring screen in a window at ratio 1, each new point painted through
// the window's backing store as a frame (the chart, its legend and what lies under them);
// its CPU column is the whole process's, Qt's fill threads included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <memory>

#include "app/constants/asset_bundle.h"
#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/screens/monitoring/monitoring_chart_widget.h"
#include "app/screens/monitoring/monitoring_screen.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/manual_scheduler.h"
#include "app_test_paths.h"

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "monitoring_chart_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

TimeSeriesValues pointAt(int index) {
  TimeSeriesValues point;
  point.time = QDateTime(QDate(2026, 3, 2), QTime(9, 0)).addMSecs(93LL * index);
  point.value = 50 + 30 * std::sin(index / 7.0);
  point.color = QColor::fromRgba(0xFF9AC1FB);
  point.eegLow = index % 17 == 0;
  point.focus = 0.5 + 0.3 * std::cos(index / 5.0);
  point.calmness = 0.4 + 0.2 * std::sin(index / 3.0);
  point.tension = point.anger = point.selfControl = 0.3;
  return point;
}

// A connected device session, the chart holder and the Monitoring tab's holders, provided
// on `root` for what the benchmark builds in it.
struct ChartHolders {
  std::shared_ptr<lumaro::test::FakeDeviceScreenBloc> device = std::make_shared<lumaro::test::FakeDeviceScreenBloc>();
  std::shared_ptr<ChartScreenBloc> chart = std::make_shared<ChartScreenBloc>();

  explicit ChartHolders(QWidget& root) {
    device->device = device->connected = true;
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &root);
    provide<DeviceScreenBloc>(&root, [device = device] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
    provide<ChartScreenBloc>(&root, [chart = chart] { return chart; });
    provide<MonitoringGraphicCubit>(&root, [] { return std::make_shared<MonitoringGraphicCubit>(); });
    provide<MonitoringSettingsCubit>(&root, [] { return std::make_shared<MonitoringSettingsCubit>(); });
  }
};

void runChart(benchmark::State& state, int timeScale, std::size_t limit) {
  application();
  AssetBundle::setRoot(QStringLiteral(LUMARO_TEST_DATA_DIR));
  lumaro::test::ManualScheduler scheduler;
  QWidget host;
  host.resize(390, 766);
  const ChartHolders holders(host);
  const auto& device = holders.device;
  const auto& chart = holders.chart;
  auto* widget = new MonitoringChartWidget(timeScale, &host);
  widget->setGeometry(0, 0, 390, 490);
  host.show();
  auto& series = *device->chartSeries(timeScale == 0 ? TimeFrame::m1 : TimeFrame::m15);
  int next = 0;
  for (; next < static_cast<int>(limit); ++next) series.push_back(pointAt(next));
  chart->oneMinuteHandler(series);
  QApplication::processEvents();
  if (timeScale != 0) {
    const QPointF at = *widget->pixelOf(limit / 2, {TypeGraphic::cognitive, true, true});
    QWidget* canvas = widget->childAt(at.toPoint());
    QTest::mousePress(canvas, Qt::LeftButton, {}, canvas->mapFrom(widget, at.toPoint()));
  }
  QImage frame(780, 980, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  for (auto _ : state) {
    scheduler.advance(std::chrono::milliseconds(93));
    series.erase(series.begin());
    series.push_back(pointAt(next++));
    chart->oneMinuteHandler(series);
    if (timeScale != 0) {
      // Keep the trackball on a point: an announcement renews its options.
      const QPointF at = *widget->pixelOf(limit / 2, {TypeGraphic::cognitive, true, true});
      QWidget* canvas = widget->childAt(at.toPoint());
      QTest::mousePress(canvas, Qt::LeftButton, {}, canvas->mapFrom(widget, at.toPoint()));
    }
    widget->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}

void runScreen(benchmark::State& state) {
  application();
  AssetBundle::setRoot(QStringLiteral(LUMARO_TEST_DATA_DIR));
  lumaro::test::ManualScheduler scheduler;
  QWidget window;
  window.resize(390, 844);
  window.setAutoFillBackground(true);
  const ChartHolders holders(window);
  const auto& device = holders.device;
  const auto& chart = holders.chart;
  auto* screen = new MonitoringScreen(&window);
  screen->setGeometry(window.rect());
  window.show();
  auto& series = *device->chartSeries(TimeFrame::m1);
  int next = 0;
  for (; next < 89; ++next) series.push_back(pointAt(next));
  chart->oneMinuteHandler(series);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  for (auto _ : state) {
    scheduler.advance(std::chrono::milliseconds(93));
    series.erase(series.begin());
    series.push_back(pointAt(next++));
    chart->oneMinuteHandler(series);
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
  }
}

}  // namespace

static void BM_OneMinuteScreenFrame(benchmark::State& state) { runScreen(state); }
static void BM_OneMinuteUpdate(benchmark::State& state) { runChart(state, 0, 89); }
static void BM_FifteenMinuteTrackballUpdate(benchmark::State& state) { runChart(state, 1, 50); }

BENCHMARK(BM_OneMinuteScreenFrame)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OneMinuteUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FifteenMinuteTrackballUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
