#pragma once

// Short one-line texts of a chart (the values written beside a live line's ends) laid out
// once per text and font and drawn from the kept glyphs. UI thread only.

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <vector>

namespace charts {

class KeptTexts {
 public:
  // `text` in the painter's font and pen, its baseline starting at `baseline` taken to
  // snapped(baseline): there it is what QPainter::drawText(snapped(baseline), text) draws.
  void draw(QPainter& painter, QPointF baseline, const QString& text);
  // How many texts were laid out so far.
  int layouts() const { return layouts_; }

  // `at` on the grid of 1/64 of a logical pixel that Qt places glyphs on. Qt rounds a
  // text's origin to that grid after the painter's scale and a kept glyph's place before
  // it, so at a finer origin on a scaled painter a glyph can land on another sub-pixel
  // place than drawText gives it; on the grid both agree.
  static QPointF snapped(QPointF at);

 private:
  struct Kept {
    QString text;
    QFont font;
    QList<QGlyphRun> runs;  // places relative to the baseline's start
  };
  const Kept& keptFor(const QString& text, const QFont& font);

  std::vector<Kept> kept_;
  int layouts_ = 0;
};

}  // namespace charts
