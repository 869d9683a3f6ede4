#include "app/screens/connect_device/arrow_animation.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/gui/images.h"

double ArrowAnimation::turn(Direction direction) {
  switch (direction) {
    case Direction::up: return 0;
    case Direction::down: return 180;
    case Direction::left: return -90;
    case Direction::right: return 90;
  }
  return 0;
}

const QPixmap& ArrowAnimation::shadowArrow(int side) {
  static std::map<int, QPixmap> cache;
  auto found = cache.find(side);
  if (found != cache.end()) return found->second;
  // The picture points right; the gradient runs along it from black to white, then the
  // picture is turned a quarter counter-clockwise so that it points up.
  QPixmap drawn(side, side);
  drawn.fill(Qt::transparent);
  {
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    Assets::svg::arrowOpacity.paint(painter, QRectF(0, 0, side, side), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient gradient(0, 0, side, 0);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(QRectF(0, 0, side, side), gradient);
  }
  QPixmap turned(side, side);
  turned.fill(Qt::transparent);
  {
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(side / 2.0, side / 2.0);
    painter.rotate(-90);
    painter.translate(-side / 2.0, -side / 2.0);
    painter.drawPixmap(0, 0, drawn);
  }
  return cache.emplace(side, std::move(turned)).first->second;
}

void ArrowAnimation::paint(QPainter& painter, const QRectF& box, double scale) const {
  painter.save();
  painter.translate(box.center());
  painter.rotate(turn(direction_));
  // From here on the mark points up, with its box centred on the origin.
  const QSizeF mark = box.size();
  const QRectF local(-mark.width() / 2, -mark.height() / 2, mark.width(), mark.height());

  // The glow: a circle in a box 50 units high across the mark, shadow 0xFF9DC4FF at 60 %
  // with spread 15 and blur 20, at the mark's opacity.
  const double glowHeight = 50 * scale;
  const QPointF glowCentre(0, local.top() + glowHeight / 2);
  const double core = std::min(mark.width(), glowHeight) / 2 + 15 * scale;
  const double reach = core + 20 * scale;
  QColor glow(0xFF9DC4FF);
  glow.setAlphaF(0.6);
  QRadialGradient halo(glowCentre, reach);
  halo.setColorAt(0, glow);
  halo.setColorAt(core / reach, glow);
  QColor clear = glow;
  clear.setAlphaF(0);
  halo.setColorAt(1, clear);
  painter.setOpacity(std::clamp(glowOpacity(), 0.0, 1.0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(halo);
  painter.drawEllipse(glowCentre, reach, reach);
  painter.setOpacity(1);

  // The arrows, lifted by the animated value.
  const int count = isThreeArrows(direction_) ? 3 : 1;
  const double gap = 12 * scale;
  const double arrowSide = count == 3 ? (mark.width() - 2 * gap) / 3 : 24 * scale;
  const QPixmap& arrow = shadowArrow(std::max(1, static_cast<int>(std::lround(arrowSide))));
  const double rowWidth = count * arrow.width() + (count - 1) * gap;
  const double top = local.top() + glowHeight / 2 - arrow.height() / 2.0 + 30 * scale + value_ * scale;
  double left = -rowWidth / 2;
  for (int i = 0; i < count; ++i) {
    painter.drawPixmap(QPointF(left, top), arrow);
    left += arrow.width() + gap;
  }
  painter.restore();
}
