// The timeline over 48 hours of stored minutes (20 sessions of 144 minutes, a score record
// and an emotion state each minute) with 4 presets, all on the UI thread. Targets: building
// the chart bars from the store ≤ 50 ms; one selected minute (its values and the sessions
// with data, what a report of the panel recomputes) ≤ 8 ms; painting the visible slice of
// the chart ≤ 4 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

#include "app/component_library/charts/gantt_chart.h"
#include "app/screens/timeline/timeline_data.h"
#include "app/screens/timeline/timeline_panel.h"
#include "app/screens/timeline/timeline_store_fixture.h"

namespace {

// QApplication keeps references to argc and argv, so they are static like the app itself. The
// platform must be in the environment before the constructor reads it; "offscreen" needs no
// display.
QApplication& application() {
  static int argc = 1;
  static char name[] = "timeline_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

constexpr int kSessions = 20;
constexpr int kMinutesPerSession = 144;

// Fills three trackings: the given range, then twice a copy of it turned into cognitive from 0 to
// 100.
PresetModel preset(TypeTracking first, double from, double to, QColor color) {
  PresetModel p;
  TrackingModel tracking;
  tracking.typeTracking = first;
  tracking.selectedStartValue = from;
  tracking.selectedEndValue = to;
  TrackingModel any = tracking;
  any.typeTracking = TypeTracking::cognitive;
  any.selectedStartValue = 0;
  any.selectedEndValue = 100;
  p.trackings = {tracking, any, any};
  p.selectedColor = color;
  return p;
}

struct World {
  lumaro::test::TimelineStore store;
  const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
  std::vector<PresetModel> presets = {preset(TypeTracking::focus, 40, 100, QColor(0xFF00BAFF)),
                                      preset(TypeTracking::calmness, 30, 100, QColor(0xFF9DC4FF)),
                                      preset(TypeTracking::cognitive, 50, 100, QColor(0xFFFF626A)),
                                      preset(TypeTracking::relaxation, 0.5, 2, QColor(0xFF6F4B84))};
  std::unique_ptr<timeline::TimelineData> data;

  World() {
    store.setNow(now.toMSecsSinceEpoch());
    // One transaction around all the minutes, since SQLite would otherwise commit each insert on
    // its own. If it is destroyed before the commit below, it rolls back.
    SQLite::Transaction fill(getIt.get<StoreService>()->store()->database());
    // 20 sessions of 144 minutes lie end to end and make 2880 minutes. The first starts at 12:01
    // on 8 March, so the last stored minute is the one that begins at now, 12:00 on 10 March.
    const QDateTime first = now.addSecs(-48 * 3600 + 60);
    int tick = 0;
    for (int s = 0; s < kSessions; ++s) {
      const QDateTime start = first.addSecs(static_cast<std::int64_t>(s) * kMinutesPerSession * 60);
      const QString id = QStringLiteral("session-%1").arg(s);
      LocalSession session;
      session.externalSessionId = id;
      session.userId = 7;
      session.startTime = start.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
      session.endTime = start.addSecs(kMinutesPerSession * 60).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
      session.timezoneOffset = QStringLiteral("+00:00");
      session.startTimestamp = start.toMSecsSinceEpoch();
      store.repositories.sessions->setSession(session);
      // tick runs on across sessions, so they do not all start alike: session 1 begins at tick 144
      // with wave 28, not 0.
      for (int m = 0; m < kMinutesPerSession; ++m, ++tick) {
        const QString date = start.addSecs(m * 60 + 30).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        // 37 and 100 share no factor, so 100 ticks in a row give each value from 0 to 99 once, in
        // the same order at every run: 0, 37, 74, 11. At 74 the score gets 74, 1.48, 0.5, 3.96,
        // 1.2 and 74; the state gets Focus 22 and Chill 18.
        const int wave = (tick * 37) % 100;
        store.addScore(id, date, wave, wave / 50.0, 0.5, 1 + wave / 25.0, 1.2, 60 + wave % 30);
        store.addState(id, date,
                       QStringLiteral(R"({"Focus":%1,"Chill":%2,"Stress":10,"SelfControl":40,"Anger":3})")
                           .arg((wave * 3) % 100)
                           .arg((wave * 7) % 100));
      }
    }
    fill.commit();
    data = std::make_unique<timeline::TimelineData>(store.repositories, 7);
  }
};

// The application is made first, so it exists while the store is filled and is destroyed after it.
// Benchmarks call this before their loops: the filling is not timed, and repeated runs share one
// store.
World& world() {
  application();
  static World instance;
  return instance;
}

void BM_BuildBars(benchmark::State& state) {
  auto& w = world();
  std::size_t bars = 0;
  for (auto _ : state) {
    auto built = w.data->getGanttChart(w.presets);
    bars = built.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["bars"] = static_cast<double>(bars);
}
BENCHMARK(BM_BuildBars)->Unit(benchmark::kMillisecond);

void BM_SelectedMinute(benchmark::State& state) {
  auto& w = world();
  std::optional<LocalSession> selected;
  // Starts 24 hours before now, in the middle of the stored span, and moves on a minute per
  // iteration, so that no two iterations of a run ask for the same minute.
  QDateTime minute = w.now.toLocalTime().addSecs(-24 * 3600);
  for (auto _ : state) {
    auto sessions = w.data->getSessionsWithData();
    auto stats = w.data->getStatsFromLocalDb(minute, selected);
    benchmark::DoNotOptimize(sessions);
    benchmark::DoNotOptimize(stats);
    minute = minute.addSecs(60);
  }
}
BENCHMARK(BM_SelectedMinute)->Unit(benchmark::kMillisecond);

void BM_PaintVisibleSlice(benchmark::State& state) {
  auto& w = world();
  // The local time cut to the full hour; in a zone at +05:30, 12:00 UTC becomes 17:00.
  const QDateTime reference(w.now.toLocalTime().date(), QTime(w.now.toLocalTime().time().hour(), 0));
  const auto [start, end] = timeline::chartSpan(reference);
  std::vector<GanttChartEvent> events;
  for (const auto& bar : w.data->getGanttChart(w.presets))
    events.push_back({bar.start, bar.end, bar.lane, gantt::Event{bar.color}});
  GanttChartEventAlignedLines bands;
  const QColor grey = QColor::fromRgbF(217 / 255.0f, 217 / 255.0f, 217 / 255.0f, 0.08f);
  // One band for each of the four presets, at 34, 76, 118 and 160.
  for (int i = 0; i < 4; ++i) {
    bands.lineOffsets.push_back(34 + 42.0 * i);
    bands.lineColors.push_back({grey, grey});
  }
  const GanttChartLabelGenerator labels{1, [](const QDateTime& at) { return at.toString(QStringLiteral("HH:mm")); }};
  const int height = 42 * 4 + 60;
  GanttChart chart(start, end, std::move(events), {bands}, labels, height);
  QImage frame(358, height, QImage::Format_ARGB32_Premultiplied);
  double x = 24000;
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    // The frame holds only the visible 358 pixels. The shift puts chart position x at its left
    // edge, while the slice is given in chart coordinates: first 24000 to 24358, then 16 further
    // on at each iteration.
    painter.translate(-x, 0);
    chart.paintSlice(painter, QRectF(x, 0, 358, height));
    painter.end();
    x += 16;
  }
}
BENCHMARK(BM_PaintVisibleSlice)->Unit(benchmark::kMillisecond);

}  // namespace
