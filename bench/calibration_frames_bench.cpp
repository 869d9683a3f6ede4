// Single frames of the calibration screens at 780 x 1532 pixels (the 390 x 766 design at
// a device pixel ratio of 2): the IAF welcome during its five confetti bursts of 30
// particles (target at most 8 ms), and the calibration ring (target at most 2 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <memory>

#include "app/generated/intl.h"
#include "app/generated/l10n.h"
#include "app/screens/calibration/calibration_ring.h"
#include "app/screens/calibration/confetti.h"
#include "app/screens/calibration/iaf_welcome_screen.h"
#include "app/theme/design_units.h"

namespace {

constexpr QSize kDesign{390, 766};
constexpr double kPixelRatio = 2;

QApplication& application() {
  static int argc = 1;
  static char name[] = "calibration_frames_bench";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto made = std::make_unique<QApplication>(argc, argv);
    DesignUnits::setScreenSize(QSizeF(kDesign));
    S::load(intl::Locale::fromTag(u"en"));
    return made;
  }();
  return *app;
}

QImage frame() {
  QImage image(qRound(kDesign.width() * kPixelRatio), qRound(kDesign.height() * kPixelRatio),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  return image;
}

// The confetti 1.5 s after the first of five bursts, one every 300 ms.
ConfettiSystem fiveBursts() {
  ConfettiSystem system({}, 42);
  const QPointF anchor(kDesign.width() / 2.0, kDesign.height() / 2.0 * 0.3);
  for (int ms = 0; ms <= 1500; ms += 16) {
    if (ms % 300 < 16 && ms / 300 < 5) system.trigger(anchor, std::chrono::milliseconds(ms));
    system.step(1, std::chrono::milliseconds(ms), kDesign.height());
  }
  return system;
}

}  // namespace

static void BM_IafWelcomeFrameDuringBursts(benchmark::State& state) {
  application();
  IAFWelcomeScreen screen(10.24);
  screen.resize(kDesign);
  const ConfettiSystem confetti = fiveBursts();
  QImage image = frame();
  for (auto _ : state) {
    QPainter painter(&image);
    painter.scale(kPixelRatio, kPixelRatio);
    screen.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    confetti.paint(painter);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["particles"] = static_cast<double>(confetti.particles().size());
}
BENCHMARK(BM_IafWelcomeFrameDuringBursts)->Unit(benchmark::kMillisecond);

static void BM_CalibrationRingFrame(benchmark::State& state) {
  application();
  QImage image = frame();
  const double side = kDesign.width() - 35;
  int step = 0;
  for (auto _ : state) {
    QPainter painter(&image);
    painter.scale(kPixelRatio, kPixelRatio);
    CalibrationRing::paintRing(painter, QRectF(17.5, 80, side, side), step, false);
    painter.end();
    step = (step + 1) % 86;
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_CalibrationRingFrame)->Unit(benchmark::kMillisecond);
