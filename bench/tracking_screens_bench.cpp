// The tracking screens' drawing and updates:
// - one frame of the rest gauge (waves and the blurred glow), 165 x 165 at device pixel
//   ratio 2 (target at most 4 ms);
// - one Tracking-tab update for a new device-session state with 20 slots (at most 3 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/screens/trackings/tracking_screen.h"
#include "app/screens/trackings/widgets/circle_rest_animation_widget.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/fakes/fake_preferences.h"
#include "app/support/manual_scheduler.h"

namespace {

// Static, so that both benchmarks share the one QApplication a process may have, and so that argc
// and argv, which it refers to, live as long as it does.
QApplication& application() {
  static int argc = 1;
  static char name[] = "tracking_screens_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// The device session's live values, read by the tab at every update.
class BenchLiveValues final : public TrackingLiveValues {
 public:
  // Constant values: from one update to the next, nothing read here changes.
  double getTypeTrackingValue(TypeTracking type) const override { return type == TypeTracking::pulse ? 72 : 57.5; }
  bool hasDevice() const override { return true; }
  double acFatigueValue() const override { return 4; }
  double acFatigueComparatorY() const override { return 3; }
};

void BM_RestGaugeFrame(benchmark::State& state) {
  application();
  const double ratio = 2;
  // 165 logical pixels at ratio 2 make 330 device pixels. With the ratio set on the image, the
  // painters below still work in logical sizes.
  QImage frame(QSize(330, 330), QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  double t = 0;
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    WavePainter::paint(p, QSizeF(165, 165), t, 57.9);
    CircleGlowPainter::paint(p, QSizeF(165, 165), t);
    p.end();
    // t moves through 0 to 1 in steps of 0.008 and starts again at 0 before it would pass 1, so
    // about 125 different frames are drawn in turn.
    t = t + 0.008 > 1 ? 0 : t + 0.008;
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_RestGaugeFrame)->Unit(benchmark::kMillisecond);

void BM_TrackingTabUpdate(benchmark::State& state) {
  application();
  // Declared before the window, so it is destroyed after the window and the screen in it.
  lumaro::test::ManualScheduler scheduler;
  S::load(intl::Locale::fromTag(u"en"));
  auto device = std::make_shared<lumaro::test::FakeDeviceScreenBloc>();
  device->device = true;
  std::vector<api::AcFatigueSlotData> daySlots;
  for (int i = 0; i < 20; ++i) {
    api::AcFatigueSlotData slot;
    // Integer division puts three slots in an hour: 0 to 2 start at 08:00, 18 and 19 at 14:00. The
    // width of 2 padded with '0' keeps the hour at two digits, as the ISO form needs.
    slot.startTime = QStringLiteral("2025-03-14T%1:00:00.000").arg(8 + i / 3, 2, 10, QLatin1Char('0'));
    slot.endTime = QStringLiteral("2025-03-14T%1:40:00.000").arg(8 + i / 3, 2, 10, QLatin1Char('0'));
    slot.fatigue = 0.3 * i;
    daySlots.push_back(slot);
  }
  device->setFatigueSlots(std::move(daySlots));
  auto settings = std::make_shared<TrackingSettingsCubit>(std::make_shared<lumaro::test::FakePreferences>());
  QWidget window;
  window.resize(390, 766);
  // The window provides the blocs before the screen, its child, is made. The lambda shares
  // ownership of the same fake that the loop below emits from.
  provide<DeviceScreenBloc>(&window, [device] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
  provide<TrackingSettingsCubit>(&window, [settings] { return settings; });
  new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
  auto* screen = new TrackingScreen({.live = std::make_shared<BenchLiveValues>(),
                                     .makePlayer = [] { return std::make_unique<lumaro::test::FakeAudioPlayer>(); }},
                                    &window);
  screen->resize(390, 766);
  window.show();
  // Handles the events of showing the window, and then the first device state is sent, so that
  // neither is counted in the timed updates.
  QApplication::processEvents();
  device->emitForTest(makeDeviceState<BaselinesReceived>());
  for (auto _ : state) {
    // A new state object for each update. The loop does not process events itself, so work left in
    // Qt's queue stays out of the figure.
    device->emitForTest(makeDeviceState<DataResistanceScreenState>());
    benchmark::DoNotOptimize(screen->pinnedColor());
  }
  // Counted from the rows the screen holds, not from the 20 slots handed in, so the report shows
  // what the updates really worked on.
  state.counters["slots"] = double(screen->slotRows().size());
}
BENCHMARK(BM_TrackingTabUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
