// The live monitoring chart: its pure mapping, and the widget offscreen over a fake device
// session, the real chart announcer and the real monitoring holders on the manual clock.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <cmath>

#include "app/component_library/charts/chart_markers.h"
#include "app/component_library/charts/chart_splines.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/screens/monitoring/bci_value_slider_indicator.h"
#include "app/screens/monitoring/monitoring_chart_model.h"
#include "app/screens/monitoring/monitoring_chart_widget.h"
#include "app/screens/monitoring/monitoring_screen.h"
#include "app/screens/monitoring/wide_line_raster.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/gallery.h"
#include "app/support/kit_fixture.h"
#include "app/support/paint_recorder.h"
#include "app/theme/app_typography.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

const QDateTime kChartStart = QDateTime(QDate(2026, 3, 2), QTime(9, 5, 7));

TimeSeriesValues pointAt(int second, double value, double fraction = 0.5, bool eegLow = false) {
  TimeSeriesValues point;
  point.time = kChartStart.addSecs(second);
  point.value = value;
  point.color = eegLow ? QColor::fromRgba(0xFFE5C622) : QColor::fromRgba(0xFF9AC1FB);
  point.eegLow = eegLow;
  point.focus = point.calmness = point.tension = point.anger = point.selfControl = fraction;
  return point;
}

TEST(MonitoringChartModelTest, PlanesRoundingBubblesAndTimes) {
  const std::vector<TimeSeriesValues> points{pointAt(0, 10), pointAt(5, 20)};
  const auto oneMinute = monitoring_chart::planeFor(monitoring_chart::xsOf(points), 0);
  EXPECT_DOUBLE_EQ(oneMinute.minX, monitoring_chart::xOf(points[0].time));
  EXPECT_DOUBLE_EQ(oneMinute.maxX, monitoring_chart::xOf(points[1].time) + 1000);
  EXPECT_DOUBLE_EQ(monitoring_chart::planeFor(monitoring_chart::xsOf(points), 1).maxX,
                   monitoring_chart::xOf(points[1].time));
  EXPECT_DOUBLE_EQ(oneMinute.maxY, 101);

  for (auto [t, radius, opacity] : {std::tuple{0.0, 5.0, 1.0}, {7.5, 12.5, 0.5}, {15.0, 20.0, 0.0}}) {
    EXPECT_DOUBLE_EQ(charts::ringAt(t).radius, radius) << t;
    EXPECT_DOUBLE_EQ(charts::ringAt(t).opacity, opacity) << t;
  }
  EXPECT_DOUBLE_EQ(monitoring_chart::pulsePhase(500), 7.5);
  EXPECT_DOUBLE_EQ(monitoring_chart::pulsePhase(1500), 7.5);

  EXPECT_EQ(monitoring_chart::percentText(57.5), "58");
  EXPECT_EQ(monitoring_chart::percentText(57.4), "57");
  EXPECT_EQ(monitoring_chart::bubbleTime(kChartStart), "9:5:7");

  ScopedLanguage language(QStringLiteral("en"));
  const S& s = S::current();
  const auto cognitive = monitoring_chart::bubbleStyle(QStringLiteral("cognitiveScore"), s);
  EXPECT_EQ(cognitive.dot, QColor::fromRgba(0xFF9DC4FF));
  EXPECT_EQ(cognitive.label, "Cognitive score");
  EXPECT_EQ(TypeGraphicExtension::color(TypeGraphic::cognitive), QColor::fromRgba(0xFF9AC1FB));
  EXPECT_EQ(monitoring_chart::bubbleStyle(QStringLiteral("calmness"), s).label, "Relaxation");

  // A missing value splits the line; the hit test skips it.
  const std::vector<std::optional<QPointF>> pixels{QPointF(0, 0), QPointF(10, 5), std::nullopt, QPointF(30, 1),
                                                   QPointF(40, 2)};
  EXPECT_EQ(charts::splineSegments(pixels).size(), 2u);
  EXPECT_EQ(charts::nearestPointIndex(pixels, {21, 0}), 3u);
}

// Two same-sized images: over the pixels either paints, the mean of the largest channel
// difference, and how many differ by more than a quarter.
struct Difference {
  double mean = 0;
  int large = 0;
  int painted = 0;
};
Difference differenceOf(const QImage& a, const QImage& b) {
  Difference out;
  long sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (qAlpha(p) == 0 && qAlpha(q) == 0) continue;
      const int d = std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      sum += d;
      out.large += d > 64;
      ++out.painted;
    }
  out.mean = out.painted ? static_cast<double>(sum) / out.painted : 0;
  return out;
}

QImage blankImage(QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
  QImage image(240, 160, format);
  image.fill(Qt::transparent);
  return image;
}

TEST(WideLineRasterTest, PaintsWhatARoundSmoothStrokePaints) {
  std::vector<QPointF> zigzag;
  for (int i = 0; i < 30; ++i) zigzag.emplace_back(10 + i * 7.3, 80 + 60 * std::sin(i / 1.7));
  struct Case {
    const char* name;
    QPainterPath path;
    double width;
    double meanLimit;  // a small disc is mostly edge, where area and distance part most
  };
  QPainterPath flat(QPointF(20, 40.3));
  flat.lineTo(220, 40.3);
  QPainterPath steep(QPointF(30, 10));
  steep.lineTo(70, 150);
  steep.lineTo(200, 20.5);
  QPainterPath dot(QPointF(120.4, 80.6));
  for (const auto& c : {Case{"flat", flat, 12, 3}, Case{"steep", steep, 9, 3}, Case{"dot", dot, 14, 6},
                        Case{"spline", charts::smoothLinePath(zigzag, charts::kSplineSmoothness), 12, 3}}) {
    QImage stroked = blankImage(), rastered = blankImage();
    const QColor color = QColor::fromRgba(0xFF9AC1FB);
    {
      QPainter painter(&stroked);
      painter.setRenderHint(QPainter::Antialiasing);
      if (c.path.elementCount() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(c.path.elementAt(0), c.width / 2, c.width / 2);
      } else {
        painter.setPen(QPen(color, c.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(c.path);
      }
    }
    WideLineRaster().paint(rastered, rastered.rect(), {WideLineRaster::flatten(c.path, 1)}, c.width, color.rgba());
    const auto difference = differenceOf(stroked, rastered);
    EXPECT_GT(difference.painted, 100) << c.name;
    EXPECT_LT(difference.mean, c.meanLimit) << c.name;
    // The curves are flattened apart, so a few edge pixels at sharp bends differ.
    EXPECT_LE(difference.large, difference.painted / 100) << c.name;
  }
}

TEST(WideLineRasterTest, FadesClipsAndJoinsOverlapsOnce) {
  const QRgb translucent = qRgba(255, 0, 0, 128);
  const std::vector<QPointF> across{QPointF(20, 80), QPointF(220, 80)};
  WideLineRaster raster;

  // Alpha grows from none at the fade's start to full at its end.
  QImage faded = blankImage();
  raster.paint(faded, faded.rect(), {across}, 10, qRgb(255, 0, 0), WideLineRaster::Fade{20, 220});
  EXPECT_LT(qAlpha(faded.pixel(21, 80)), 5);
  EXPECT_NEAR(qAlpha(faded.pixel(120, 80)), 128, 3);
  EXPECT_EQ(qAlpha(faded.pixel(219, 80)), 254);

  // Nothing outside the clip.
  QImage clipped = blankImage();
  const QRect clip(60, 0, 100, 160);
  raster.paint(clipped, clip, {across}, 10, qRgb(255, 0, 0));
  for (int y = 0; y < clipped.height(); ++y)
    for (int x = 0; x < clipped.width(); ++x)
      if (!clip.contains(x, y)) {
        ASSERT_EQ(clipped.pixel(x, y), 0u) << x << "," << y;
      }
  EXPECT_EQ(qAlpha(clipped.pixel(100, 80)), 255);

  // A line back over itself and two polylines over each other cover once: a translucent
  // colour keeps its alpha.
  QImage once = blankImage(), twice = blankImage();
  raster.paint(once, once.rect(), {across}, 10, translucent);
  raster.paint(twice, twice.rect(), {{across[0], across[1], QPointF(60, 80)}, across}, 10, translucent);
  EXPECT_EQ(once, twice);
  EXPECT_NEAR(qAlpha(once.pixel(100, 80)), 128, 1);

  // Images that do not hold premultiplied alpha are left alone.
  QImage other = blankImage(QImage::Format_RGB32);
  const QImage before = other;
  raster.paint(other, other.rect(), {across}, 10, qRgb(255, 0, 0));
  EXPECT_EQ(other, before);
}

class MonitoringChartTest : public KitFixture {
 protected:
  MonitoringChartTest() {
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
    device->device = true;
    device->connected = true;
    provide<DeviceScreenBloc>(&window, [d = device] { return d; });
    provide<ChartScreenBloc>(&window, [c = chart] { return c; });
    provide<MonitoringGraphicCubit>(&window, [g = graphics] { return g; });
    provide<MonitoringSettingsCubit>(&window, [s = settings] { return s; });
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(390, 766);
  }

  MonitoringChartWidget* showChart(int timeScale = 0) {
    auto* widget = new MonitoringChartWidget(timeScale, &window);
    widget->setGeometry(0, 0, 390, 490);
    window.show();
    QApplication::processEvents();
    return widget;
  }

  void add(const TimeSeriesValues& point) {
    device->chartSeries(TimeFrame::m1)->push_back(point);
    device->chartSeries(TimeFrame::m15)->push_back(point);
    chart->oneMinuteHandler(*device->chartSeries(TimeFrame::m1));
  }

  // Only the cognitive score shown.
  void chooseCognitiveOnly() {
    auto all = defaultMonitoringGraphicAttributes();
    for (auto& entry : all)
      entry = entry.copyWith(entry.type == TypeGraphic::cognitive, entry.type == TypeGraphic::cognitive);
    graphics->updateAttributesList(all, QString());
  }

  QColor pixel(QPointF at) { return window.grab().toImage().pixelColor(at.toPoint()); }

  QWidget window;
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
  std::shared_ptr<ChartScreenBloc> chart = std::make_shared<ChartScreenBloc>();
  std::shared_ptr<MonitoringGraphicCubit> graphics = std::make_shared<MonitoringGraphicCubit>();
  std::shared_ptr<MonitoringSettingsCubit> settings = std::make_shared<MonitoringSettingsCubit>();
};

// The time labels under the chart lie whole inside it (moved in at its ends), and the value
// labels at the lines' ends stay apart when the values are close.
TEST(MonitoringChartModelTest, LabelsLieWholeAndApart) {
  const std::tuple<double, double, double, double> lefts[] = {
      {8, 30, 390, 0}, {100, 30, 390, 85}, {385, 30, 390, 360}, {10, 500, 390, 0}};
  for (const auto& [x, width, room, left] : lefts) EXPECT_DOUBLE_EQ(monitoring_chart::labelLeft(x, width, room), left);
  struct Case {
    std::vector<double> wanted, spread;
  };
  const Case cases[] = {
      {{100, 200, 300}, {100, 200, 300}},  // far apart: where they are
      {{102, 100, 98}, {114, 100, 86}},    // 52 %, 50 %, 48 %: one above the other, the middle kept
      {{5, 100}, {7, 100}},                // inside the top
      {{100, 100}, {93, 107}},             // the same value: side by side around it
  };
  for (const Case& c : cases) {
    const auto spread = monitoring_chart::spreadLabels(c.wanted, 14, 0, 400);
    ASSERT_EQ(spread.size(), c.spread.size());
    for (std::size_t i = 0; i < spread.size(); ++i) EXPECT_DOUBLE_EQ(spread[i], c.spread[i]) << c.wanted[i];
  }
}

// A legend's title stays on one line above its slider in every language:
// "Когнитивный показатель" is wider than a third of the screen in its caption size, so it
// is set smaller rather than wrapped onto the slider.
TEST_F(MonitoringChartTest, LegendTitlesKeepToOneLineAboveTheirSliders) {
  GalleryTheme theme;
  for (const char* title : {"Cognitive score", "Когнитивный показатель", "Puntuación cognitiva", "Relajación"}) {
    BciValueSliderIndicator legend(QString::fromUtf8(title), Qt::white, 52, [] {});
    legend.resize(115, legend.height());
    EXPECT_EQ(legend.shownTitle(), QString::fromUtf8(title));
  }
  QFont caption = AppTypography::captionSmall().font(QFont());
  caption.setWeight(QFont::DemiBold);
  EXPECT_GT(QFontMetricsF(caption).horizontalAdvance(QString::fromUtf8("Когнитивный показатель")), 115 - 16)
      << "the Russian title would need a second line at its own size";
}

TEST_F(MonitoringChartTest, EmptyBelowTwoPointsAndAfterClearing) {
  auto* widget = showChart();
  EXPECT_FALSE(settings->state().isFirstShow);
  EXPECT_TRUE(widget->showsEmptyState());
  add(pointAt(0, 40));
  EXPECT_TRUE(widget->showsEmptyState());
  add(pointAt(1, 50));
  EXPECT_FALSE(widget->showsEmptyState());
  ASSERT_EQ(widget->legendEntries().size(), 3u);
  EXPECT_EQ(widget->legendEntries()[0]->title(), "Cognitive score");
  EXPECT_EQ(widget->legendEntries()[1]->valueText(), "50");

  // The session replaces its lists on clear; the chart held the old one and lets it go.
  std::weak_ptr<std::vector<TimeSeriesValues>> old = device->chartSeries(TimeFrame::m1);
  device->window(TimeFrame::m1).chartSeries = DeviceScreenBloc::newSeries();
  device->window(TimeFrame::m15).chartSeries = DeviceScreenBloc::newSeries();
  chart->clearCharts();
  EXPECT_TRUE(widget->showsEmptyState());
  EXPECT_TRUE(old.expired());
  add(pointAt(2, 40));
  EXPECT_TRUE(widget->showsEmptyState());
  add(pointAt(3, 40));
  EXPECT_FALSE(widget->showsEmptyState());
}

TEST_F(MonitoringChartTest, TimeScaleSwitchChangesWhatTheChartShows) {
  auto* widget = showChart();
  add(pointAt(0, 40));
  add(pointAt(60, 57.5));
  struct Expect {
    bool trackball, tooltip, markers, zeroLine, labels;
    double width;
  };
  const auto check = [&](Expect e) {
    EXPECT_EQ(widget->trackballEnabled(), e.trackball);
    EXPECT_EQ(widget->tooltipEnabled(), e.tooltip);
    EXPECT_EQ(widget->markersShown(), e.markers);
    EXPECT_EQ(widget->zeroLineShown(), e.zeroLine);
    EXPECT_EQ(widget->timeLabelsShown(), e.labels);
    EXPECT_EQ(widget->lineWidth(), e.width);
  };
  check({false, false, true, true, false, 6});
  EXPECT_EQ(widget->legendEntries()[0]->valueText(), "58");
  widget->setTimeScaleIndex(1);
  check({true, true, false, false, true, 4});
  widget->setTimeScaleIndex(0);
  check({false, false, true, true, false, 6});
}

TEST_F(MonitoringChartTest, TapShowsBubbleOrEegLowWarning) {
  auto* widget = showChart(1);
  chooseCognitiveOnly();
  add(pointAt(0, 20));
  add(pointAt(60, 60, 0.5, true));
  add(pointAt(120, 80));
  const MonitoringGraphicAttributes cognitive{TypeGraphic::cognitive, true, true};
  const auto tapOn = [&](std::size_t index) {
    const QPointF at = *widget->pixelOf(index, cognitive);
    QWidget* canvas = widget->childAt(at.toPoint());
    ASSERT_NE(canvas, nullptr);
    QTest::mousePress(canvas, Qt::LeftButton, {}, canvas->mapFrom(widget, at.toPoint()));
  };
  tapOn(1);
  ASSERT_TRUE(widget->tracked());
  EXPECT_EQ(widget->tracked()->index, 1u);
  EXPECT_EQ(widget->tracked()->seriesName, "cognitiveScore");
  EXPECT_TRUE(widget->showsEegLowWarning());
  EXPECT_FALSE(widget->showsValueBubble());
  scheduler.advance(3000ms);
  EXPECT_FALSE(widget->showsEegLowWarning());

  tapOn(2);
  EXPECT_EQ(widget->tracked()->index, 2u);
  EXPECT_TRUE(widget->showsValueBubble());
  EXPECT_FALSE(widget->showsEegLowWarning());

  // In the one-minute view a tap tracks nothing.
  widget->setTimeScaleIndex(0);
  tapOn(2);
  EXPECT_FALSE(widget->tracked());
}

TEST_F(MonitoringChartTest, HiddenMetricGreyedAndShownAgain) {
  auto* widget = showChart();
  add(pointAt(0, 40, 0.2));
  add(pointAt(1, 50, 0.3));
  ASSERT_EQ(widget->shownSeries().size(), 3u);
  QTest::mouseClick(widget->legendEntries()[1], Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(widget->legendEntries().size(), 3u);
  EXPECT_EQ(widget->shownSeries().size(), 2u);
  EXPECT_EQ(widget->legendEntries()[1]->color(), QColor::fromRgba(0xFF353535));
  EXPECT_EQ(widget->legendEntries()[1]->valueText(), "30");
  QTest::mouseClick(widget->legendEntries()[1], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(widget->shownSeries().size(), 3u);
  EXPECT_EQ(widget->legendEntries()[1]->color(), QColor::fromRgba(0xFFD38AFF));

  // No metric chosen: no lines and an empty legend row.
  auto none = defaultMonitoringGraphicAttributes();
  for (auto& entry : none) entry = entry.copyWith(false, false);
  graphics->updateAttributesList(none, QString());
  EXPECT_TRUE(widget->shownSeries().empty());
  EXPECT_TRUE(widget->legendEntries().empty());
}

TEST_F(MonitoringChartTest, MissingEmotionLeavesGapAndNoLegendNumber) {
  auto* widget = showChart();
  auto first = pointAt(0, 40);
  auto second = pointAt(1, 50);
  second.focus.reset();
  add(first);
  add(second);
  EXPECT_EQ(widget->legendEntries()[1]->valueText(), "");
  EXPECT_FALSE(widget->pixelOf(1, {TypeGraphic::focus, true, true}));
  window.grab();  // paints without reading the absent value
}

TEST_F(MonitoringChartTest, PulseRingAndGradientPixels) {
  auto* widget = showChart();
  chooseCognitiveOnly();
  add(pointAt(0, 10));
  add(pointAt(10, 10));
  const MonitoringGraphicAttributes cognitive{TypeGraphic::cognitive, true, true};
  const QPointF first = *widget->pixelOf(0, cognitive);
  const QPointF newest = *widget->pixelOf(1, cognitive);
  const QPointF ringPoint = newest + QPointF(12.5, 3.5);

  scheduler.advance(500ms);  // phase 7.5: ring radius 12.5 at half opacity
  widget->update();
  const QColor half = pixel(ringPoint);
  EXPECT_GT(half.blue(), 60);
  EXPECT_GT(half.blue(), half.red());
  scheduler.advance(490ms);  // phase 14.85: the ring has moved out and faded
  const QColor late = pixel(ringPoint);
  EXPECT_LT(late.blue(), half.blue() / 2);

  // The line fades in from the left.
  const QColor left = pixel(first + (newest - first) * 0.1);
  const QColor right = pixel(first + (newest - first) * 0.9);
  EXPECT_LT(left.blue(), 60);
  EXPECT_GT(right.blue(), 180);
}

// The pulse rings and the end labels are drawn from what the chart keeps: painting the
// same chart again (the pulse a few milliseconds on) draws no ring and lays out no label;
// a later phase draws new rings, a new value lays out its label once.
TEST_F(MonitoringChartTest, APaintAgainDrawsNoNewRingAndLaysOutNoLabel) {
  auto* widget = showChart();
  add(pointAt(0, 40));
  add(pointAt(1, 50));
  window.grab();
  const auto first = widget->keptWork();
  EXPECT_EQ(first.rings, 3);
  EXPECT_EQ(first.labels, 1);  // "50%" for the score and both emotions
  for (int i = 0; i < 2; ++i) {
    scheduler.advance(5ms);  // within the phase's step
    window.grab();
  }
  EXPECT_EQ(widget->keptWork().rings, first.rings);
  EXPECT_EQ(widget->keptWork().labels, first.labels);
  scheduler.advance(250ms);
  window.grab();
  EXPECT_EQ(widget->keptWork().rings, first.rings + 3);
  add(pointAt(2, 61));
  window.grab();
  window.grab();
  EXPECT_EQ(widget->keptWork().labels, first.labels + 1);
}

// After any run of points, the session's other states and the choice of metrics, the chart
// shows what a chart made afresh on the same holders shows (its pulse at the same phase).
TEST_F(MonitoringChartTest, AfterAnyRunOfStatesTheChartEqualsOneMadeAfresh) {
  using Step = std::function<void()>;
  int next = 0;
  const Step point = [&] {
    add(pointAt(next, 50 + 30 * std::sin(next / 3.0), 0.5 + 0.3 * std::cos(next / 2.0)));
    ++next;
  };
  const Step states = [&] {
    for (std::size_t k = 0; k < kReadingCount; ++k) device->notifyReadingsForTest({static_cast<Reading>(k)});
    for (auto state : {makeDeviceState<DataResistanceScreenState>(), makeDeviceState<DataNfbState>()})
      device->emitForTest(state);
  };
  const Step second = [&] { scheduler.advance(1s); };
  const Step cognitiveOnly = [&] { chooseCognitiveOnly(); };
  const Step all = [&] { graphics->updateAttributesList(defaultMonitoringGraphicAttributes(), QString()); };
  const Step cleared = [&] {
    device->chartSeries(TimeFrame::m1)->clear();
    device->chartSeries(TimeFrame::m15)->clear();
    chart->clearCharts();
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"points", {point, point, states, point, second, states}},
      {"states after the last point", {point, point, point, states, second, states, states}},
      {"one metric", {point, point, cognitiveOnly, states, point}},
      {"one metric and back", {point, point, cognitiveOnly, point, all, states}},
      {"cleared", {point, point, point, cleared, states}},
      {"cleared and new points", {point, point, cleared, point, point, states}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    all();
    cleared();
    auto* lived = showChart();
    lived->show();
    QApplication::processEvents();
    for (const Step& step : row.steps) {
      step();
      QApplication::processEvents();
    }
    // What the window shows: what the chart has repainted, not a fresh rendering.
    const auto onScreen = [&](QWidget* chart) {
      PaintRecorder(&window).reset();
      return window.screen()
          ->grabWindow(window.winId(), chart->x(), chart->y(), chart->width(), chart->height())
          .toImage();
    };
    const QImage livedImage = onScreen(lived);
    const bool livedEmpty = lived->showsEmptyState();
    QStringList livedValues;
    for (auto* entry : lived->legendEntries()) livedValues << entry->valueText();
    delete lived;
    // A whole number of pulse periods later, so both pulses stand at the same phase.
    scheduler.advance(3s);
    auto* afresh = showChart();
    afresh->show();
    const QImage afreshImage = onScreen(afresh);
    EXPECT_EQ(livedImage, afreshImage);
    EXPECT_FALSE(livedImage.isNull());
    EXPECT_EQ(livedEmpty, afresh->showsEmptyState());
    QStringList afreshValues;
    for (auto* entry : afresh->legendEntries()) afreshValues << entry->valueText();
    EXPECT_EQ(livedValues, afreshValues);
    delete afresh;
  }
}

TEST_F(MonitoringChartTest, RendersAtTheRatioOfTheImageItPaintsOn) {
  auto* widget = showChart();
  chooseCognitiveOnly();
  add(pointAt(0, 10));
  add(pointAt(10, 90));
  const MonitoringGraphicAttributes cognitive{TypeGraphic::cognitive, true, true};
  for (int timeScale : {0, 1}) {
    widget->setTimeScaleIndex(timeScale);
    const QPoint middle = ((*widget->pixelOf(0, cognitive) + *widget->pixelOf(1, cognitive)) / 2).toPoint();
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    widget->render(&image);
    // Around the line's middle: a line drawn at ratio 1 and scaled up fills whole 2 x 2
    // blocks alike; drawn at ratio 2, its smooth edges split blocks.
    int split = 0;
    for (int y = middle.y() * 2 - 24; y < middle.y() * 2 + 24; y += 2)
      for (int x = middle.x() * 2 - 24; x < middle.x() * 2 + 24; x += 2) {
        const QRgb corner = image.pixel(x, y);
        for (const QRgb other : {image.pixel(x + 1, y), image.pixel(x, y + 1), image.pixel(x + 1, y + 1)})
          if (std::abs(qBlue(other) - qBlue(corner)) > 40) {
            ++split;
            break;
          }
      }
    EXPECT_GT(split, 4) << timeScale;
  }
}

TEST_F(MonitoringChartTest, ScreenStartsInOneMinuteAndSwitchesScale) {
  auto* screen = new MonitoringScreen(&window);
  screen->setGeometry(window.rect());
  graphics->updateMonitoring(1);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(graphics->state().indexGraphic, 0);
  EXPECT_EQ(screen->timeScaleTab(0)->text(), "1m");
  EXPECT_EQ(screen->timeScaleTab(1)->text(), "15m");
  QTest::mouseClick(screen->timeScaleTab(1), Qt::LeftButton);
  EXPECT_EQ(screen->timeScaleIndex(), 1);
  EXPECT_EQ(graphics->state().indexGraphic, 1);
  EXPECT_EQ(screen->chart()->timeScaleIndex(), 1);
}

// The device session's states come far more often than points; the screen repaints
// nothing for them, and a new point repaints the chart (its lines and legend) alone.
TEST_F(MonitoringChartTest, StatesWithoutANewPointRepaintNothingAndAPointOnlyTheChart) {
  auto* screen = new MonitoringScreen(&window);
  screen->setGeometry(window.rect());
  window.show();
  QApplication::processEvents();
  add(pointAt(0, 40));
  add(pointAt(1, 50));
  ASSERT_FALSE(screen->chart()->showsEmptyState());

  PaintRecorder paints(&window);
  paints.reset();
  for (int i = 0; i < 5; ++i) {
    device->emitForTest(makeDeviceState<DataResistanceScreenState>());
    paints.paintNow();
  }
  EXPECT_TRUE(paints.paints.empty()) << paints.paints.size() << " paint events for states that change nothing";
  EXPECT_EQ(scheduler.pendingTimers(), 0u) << "the pulse's clock ticks nothing";

  add(pointAt(2, 60));
  paints.paintNow();
  EXPECT_FALSE(paints.paints.empty());
  EXPECT_TRUE(paints.paintedBesides(screen->chart()).empty())
      << paints.paintedBesides(screen->chart()).front()->metaObject()->className();
  const QRect chart(screen->chart()->mapTo(&window, QPoint(0, 0)), screen->chart()->size());
  EXPECT_TRUE(chart.contains(paints.paintedArea().boundingRect()));
}

// A new point repaints each legend entry's slider, and its number only where the whole
// number changed; no entry's title is painted again.
TEST_F(MonitoringChartTest, ANewValueRepaintsOnlyTheLegendPartsItChanged) {
  auto* widget = showChart();
  add(pointAt(0, 40));
  add(pointAt(1, 50));
  const auto entries = widget->legendEntries();
  ASSERT_EQ(entries.size(), 3u);
  PaintRecorder paints(&window);
  paints.reset();
  add(pointAt(2, 61, 0.502));  // the score 50 to 61; the others 50.0 to 50.2, still "50"
  paints.paintNow();
  ASSERT_EQ(entries[0]->valueText(), "61");
  ASSERT_EQ(entries[1]->valueText(), "50");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    BciValueSliderIndicator* entry = entries[i];
    const auto inWindow = [&](const QRect& part) { return QRect(entry->mapTo(&window, part.topLeft()), part.size()); };
    const QRect numberBand = inWindow(entry->numberBand()), sliderBand = inWindow(entry->sliderBand());
    const QRect titleBand(numberBand.left(), numberBand.bottom() + 1, numberBand.width(),
                          sliderBand.top() - numberBand.bottom() - 1);
    ASSERT_GT(titleBand.height(), 8);
    QRegion painted;
    for (const auto& paint : paints.paints)
      if (paint.widget == entry) painted += paint.inWindowExactly;
    EXPECT_TRUE(painted.intersects(sliderBand)) << i;
    EXPECT_EQ(painted.intersects(numberBand), i == 0) << i;
    EXPECT_FALSE(painted.intersects(titleBand)) << i << ": the title was painted again";
  }
}

// The chart keeps the x of the points a new point leaves in the list: after the oldest
// points go and new ones come, every point still lies where its own time puts it.
TEST_F(MonitoringChartTest, PointsStayAtTheirTimesAsTheOldestGo) {
  auto* widget = showChart();
  chooseCognitiveOnly();
  const int seconds[] = {0, 1, 3, 4, 7, 9, 12};
  for (int second : seconds) add(pointAt(second, 50));
  for (int next : {15, 16, 20}) {
    for (auto frame : {TimeFrame::m1, TimeFrame::m15}) {
      auto& list = *device->chartSeries(frame);
      list.erase(list.begin(), list.begin() + 2);
    }
    add(pointAt(next, 50));
    const auto& points = widget->currentValues();
    const MonitoringGraphicAttributes cognitive{TypeGraphic::cognitive, true, true};
    const double first = widget->pixelOf(0, cognitive)->x(), last = widget->pixelOf(points.size() - 1, cognitive)->x();
    const double span = points.front().time.msecsTo(points.back().time);
    for (std::size_t i = 0; i < points.size(); ++i)
      EXPECT_NEAR(widget->pixelOf(i, cognitive)->x(),
                  first + (last - first) * points.front().time.msecsTo(points[i].time) / span, 1e-9)
          << next << " " << i;
  }
}

// The card stands clear of both sides of the window, as the other tabs' cards do.
TEST_F(MonitoringChartTest, CardKeepsClearOfTheWindowsSides) {
  auto* screen = new MonitoringScreen(&window);
  screen->setGeometry(window.rect());
  window.show();
  QApplication::processEvents();
  QWidget* card = screen->chart()->parentWidget();
  const QRect inScreen(card->mapTo(screen, QPoint(0, 0)), card->size());
  EXPECT_GE(inScreen.left(), 12);
  EXPECT_LE(inScreen.right(), screen->width() - 1 - 12);
  EXPECT_EQ(inScreen.left(), screen->width() - 1 - inScreen.right());
  delete screen;
}

TEST_F(MonitoringChartTest, Gallery) {
  GalleryTheme theme;
  const auto shoot = [&](const char* name) {
    return captureGalleryPage(QStringLiteral("monitoring"), QString::fromLatin1(name), window);
  };
  auto* screen = new MonitoringScreen(&window);
  screen->setGeometry(window.rect());
  window.show();
  QApplication::processEvents();
  shoot("empty");
  for (int i = 0; i < 40; ++i) {
    const double wave = std::sin(i / 5.0);
    add(pointAt(i, 50 + 30 * wave, 0.5 + 0.3 * std::cos(i / 4.0), i >= 20 && i < 24));
  }
  scheduler.advance(400ms);
  QApplication::processEvents();
  shoot("one_minute");
  screen->selectTimeScale(1);
  QApplication::processEvents();
  auto* chartWidget = screen->chart();
  const auto tap = [&](std::size_t index) {
    const QPointF at = *chartWidget->pixelOf(index, {TypeGraphic::cognitive, true, true});
    QWidget* canvas = chartWidget->childAt(at.toPoint());
    QTest::mousePress(canvas, Qt::LeftButton, {}, canvas->mapFrom(chartWidget, at.toPoint()));
  };
  tap(30);
  shoot("fifteen_minutes_bubble");
  tap(21);
  shoot("fifteen_minutes_warning");
  delete screen;
}

// Fifteen minutes of values ending close together (52, 50 and 48 %): their labels stand
// apart in the one-minute view, and every time label under the fifteen-minute chart shows
// whole, the first one included.
TEST_F(MonitoringChartTest, TheFifteenMinuteViewShowsItsTimeLabelsWhole) {
  GalleryTheme theme;
  auto* screen = new MonitoringScreen(&window);
  screen->setGeometry(window.rect());
  window.show();
  QApplication::processEvents();
  for (int i = 0; i < 45; ++i) {
    TimeSeriesValues point = pointAt(4 * 60 * 60 + 20 * i, 50 + 30 * std::sin(i / 5.0), 0.5 + 0.3 * std::cos(i / 4.0));
    if (i == 44) {
      point.value = 52;
      point.focus = 0.50;
      point.calmness = 0.48;
    }
    add(point);
  }
  scheduler.advance(400ms);
  QApplication::processEvents();
  // The values' labels at the lines' ends, one above the other.
  captureGalleryPage(QStringLiteral("monitoring"), QStringLiteral("one_minute_close_values"), window);
  screen->selectTimeScale(1);
  scheduler.advance(400ms);
  QApplication::processEvents();
  captureGalleryPage(QStringLiteral("monitoring"), QStringLiteral("fifteen_minutes_close_values"), window);
  auto* canvas = screen->chart()->findChild<QWidget*>(QStringLiteral("monitoringCanvas"));
  ASSERT_NE(canvas, nullptr);
  const QImage drawn = renderAtPixelRatio2(canvas).convertToFormat(QImage::Format_ARGB32);
  // The label band: the canvas's lowest 18 pixels. Its outermost columns hold no glyph.
  const QRgb background = drawn.pixel(drawn.width() / 2, drawn.height() - 1);
  int touching = 0;
  for (int y = drawn.height() - 36; y < drawn.height(); ++y)
    for (int x : {0, 1, drawn.width() - 2, drawn.width() - 1}) touching += drawn.pixel(x, y) != background;
  EXPECT_EQ(touching, 0) << "a time label is cut at the chart's edge";
}

}  // namespace
}  // namespace lumaro::test
