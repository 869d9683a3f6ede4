#pragma once

// Overlays of the chart kit: marks drawn over a chart on a layer of their own, so that a
// change of selection repaints only the layer: a vertical line, a value bubble with its
// tail, a box and the pulsing ring of chart_markers.h. UI thread only.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <variant>
#include <vector>

namespace charts {

// A vertical line at pixel x from `top` to `bottom`.
struct VerticalLineOverlay {
  double x = 0;
  double top = 0;
  double bottom = 0;
  QColor color = Qt::white;
  double width = 1;
};

// A rounded box holding `text` centred, with a tail of `tailSize` centred under it.
// Without `paintTail` the tail is a triangle pointing down in the box's colour.
struct ValueBubbleOverlay {
  QRectF box{};
  double radius = 8;
  QColor color = Qt::white;
  QString text{};
  QColor textColor = Qt::black;
  QFont font{};
  QSizeF tailSize{16, 8};
  std::function<void(QPainter&, const QRectF& tail, const QColor& color)> paintTail{};

  // Where the tail goes: under the box, centred.
  QRectF tailRect() const;
};

struct BoxOverlay {
  QRectF rect{};
  double radius = 0;
  QColor fill = Qt::transparent;
  QColor border = Qt::transparent;
  double borderWidth = 0;
};

// The pulse marker of chart_markers.h at `phase` (0 to kPulsePhaseEnd).
struct PulseRingOverlay {
  QPointF centre{};
  QColor color = Qt::white;
  double phase = 0;
};

using ChartOverlay = std::variant<VerticalLineOverlay, ValueBubbleOverlay, BoxOverlay, PulseRingOverlay>;

void paintOverlay(QPainter& painter, const ChartOverlay& overlay);

// A transparent layer over a chart that paints its overlays in order and lets every
// pointer event through to what lies below.
class ChartOverlayLayer : public QWidget {
  Q_OBJECT

 public:
  explicit ChartOverlayLayer(QWidget* parent = nullptr);

  void setOverlays(std::vector<ChartOverlay> overlays);
  const std::vector<ChartOverlay>& overlays() const { return overlays_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<ChartOverlay> overlays_;
};

}  // namespace charts
