// The frosted backdrop over a whole window: 780 x 1720 pixels, sigma 40.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/component_library/frosted_backdrop.h"

static void BM_FrostedBackdropWholeWindow(benchmark::State& state) {
  QImage window(780, 1720, QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::black);
  {
    // The inner scope destroys the painter, which ends painting on the image before the blur reads
    // it.
    QPainter painter(&window);
    // Every rectangle stays inside the window: x reaches at most 699 + 80 = 779 of 780, y at most
    // 1599 + 120 = 1719 of 1720.
    for (int i = 0; i < 40; ++i)
      painter.fillRect(QRect((i * 97) % 700, (i * 173) % 1600, 80, 120), QColor::fromHsv((i * 37) % 360, 200, 230));
  }
  for (auto _ : state) {
    QImage blurred = gaussianBlur(window, 40);
    benchmark::DoNotOptimize(blurred.constBits());
  }
}
BENCHMARK(BM_FrostedBackdropWholeWindow)->Unit(benchmark::kMillisecond);
