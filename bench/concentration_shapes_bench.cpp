// One frame of the square dot figure (64 dots in five layers, 320 points) painted at
// twice the design size: the figure's 390 x 390 box at 780 x 780 pixels. Target: at most
// 2 ms per frame on one core.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/screens/training/widgets/concentration_shapes.h"

static void BM_SquareFigureFrame(benchmark::State& state) {
  const QSizeF size(390, 390);
  std::mt19937 random(1);
  const auto dots = concentration_shapes::makeDots(ConcentrationShapeKind::square, size, random);
  QImage frame(780, 780, QImage::Format_ARGB32_Premultiplied);
  double progress = 0;
  for (auto _ : state) {
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.scale(2, 2);
    DotPainter::paint(painter, dots, progress);
    painter.end();
    progress = progress >= 1 ? 0 : progress + 0.01;  // a new picture every frame
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_SquareFigureFrame)->Unit(benchmark::kMillisecond);
