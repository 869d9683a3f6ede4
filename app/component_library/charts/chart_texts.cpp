#include "app/component_library/charts/chart_texts.h"

#include <QTextLayout>

#include <cmath>

namespace charts {

QPointF KeptTexts::snapped(QPointF at) { return {std::round(at.x() * 64) / 64, std::round(at.y() * 64) / 64}; }

void KeptTexts::draw(QPainter& painter, QPointF baseline, const QString& text) {
  const QPointF origin = snapped(baseline);
  for (const QGlyphRun& run : keptFor(text, painter.font()).runs) painter.drawGlyphRun(origin, run);
}

const KeptTexts::Kept& KeptTexts::keptFor(const QString& text, const QFont& font) {
  for (const Kept& kept : kept_)
    if (kept.text == text && kept.font == font) return kept;
  // Values come from a small set (whole percentages); a full list means they do not.
  if (kept_.size() >= 256) kept_.clear();
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  line.setPosition(QPointF(0, 0));
  QList<QGlyphRun> runs = layout.glyphRuns();
  // The layout places glyphs from the line's top; drawText from its baseline. The ascent
  // is a whole number of 64ths, so the move is exact.
  const double ascent = line.ascent();
  for (QGlyphRun& run : runs) {
    QList<QPointF> places = run.positions();
    for (QPointF& place : places) place.ry() -= ascent;
    run.setPositions(places);
  }
  ++layouts_;
  return kept_.emplace_back(Kept{text, font, std::move(runs)});
}

}  // namespace charts
