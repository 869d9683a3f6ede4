#include "app/screens/monitoring/monitoring_chart_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/charts/chart_kit.h"
#include "app/component_library/charts/chart_markers.h"
#include "app/component_library/charts/chart_splines.h"
#include "app/component_library/charts/chart_texts.h"
#include "app/component_library/kit_label.h"
#include "app/generated/l10n.h"
#include "app/gui/bind.h"
#include "app/gui/images.h"
#include "app/gui/widget_scope.h"
#include "app/screens/monitoring/bci_value_slider_indicator.h"
#include "app/screens/monitoring/monitoring_chart_model.h"
#include "app/screens/monitoring/wide_line_raster.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/scheduler.h"

using namespace design_literals;

namespace {

const QColor kGridLine = QColor::fromRgba(0xFF454545);
const QColor kHidden = QColor::fromRgba(0xFF353535);
// The band under the plot that holds the time labels.
constexpr double kLabelBand = 18;

charts::ChartMapping mappingFor(const std::vector<double>& xs, int timeScaleIndex, QSizeF size) {
  return {monitoring_chart::planeFor(xs, timeScaleIndex),
          QRectF(8, 0, std::max(1.0, size.width() - 8 - 44), std::max(1.0, size.height() - kLabelBand))};
}

// Device pixels per logical pixel of what `painter` paints on. A widget rendered into an
// image of another ratio reports its screen's ratio as the device's, so the painter's
// scale holds.
qreal pixelRatioOf(const QPainter& painter) {
  const QTransform& transform = painter.deviceTransform();
  if (transform.type() <= QTransform::TxScale && transform.m11() > 0) return transform.m11();
  return painter.device()->devicePixelRatioF();
}

// Copies of the chart's layers go in bands of 64 device rows (see charts::deviceBands).
constexpr int kCopyBandRows = 64;
std::vector<QRect> inBands(const QRect& area, qreal ratio) { return charts::deviceBands(area, kCopyBandRows, ratio); }

// The cubic pieces of a smoothed path, one per segment between two points.
std::vector<QPainterPath> piecesOf(const QPainterPath& path) {
  std::vector<QPainterPath> out;
  for (int i = 1; i + 2 < path.elementCount(); i += 3) {
    QPainterPath piece(path.elementAt(i - 1));
    piece.cubicTo(path.elementAt(i), path.elementAt(i + 1), path.elementAt(i + 2));
    out.push_back(piece);
  }
  return out;
}

}  // namespace

// The chart stack: the blurred picture, the cached grid layer and the data layer with its
// overlays.
class MonitoringChartCanvas : public QWidget {
 public:
  explicit MonitoringChartCanvas(MonitoringChartWidget* chart) : QWidget(chart), chart_(chart) {
    setObjectName(QStringLiteral("monitoringCanvas"));
    setFixedHeight(static_cast<int>(350_h));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the parts of the back layer that hold something are copied.
    const qreal ratio = pixelRatioOf(painter);
    const QPixmap& back = backLayer(ratio);
    for (const QRect& part : gridParts_)
      for (const QRect& rows : inBands(QRect(part.topLeft() * ratio, part.size() * ratio), ratio))
        painter.drawPixmap(QRectF(QPointF(rows.topLeft()) / ratio, QSizeF(rows.size()) / ratio), back, QRectF(rows));
    const auto& xs = chart_->xs();
    paintData(painter, xs);
    paintOverlays(painter, xs);
  }
  void mousePressEvent(QMouseEvent* event) override { chart_->tap(event->position()); }

 public:
  MonitoringChartWidget::KeptWork keptWork() const { return {pulses_.ringsDrawn(), endTexts_.layouts()}; }

 private:
  void paintPicture(QPainter& painter) {
    const QRectF box(0, height() / 2.0 - 84_h, width(), 168_h);
    const QPixmap picture = Assets::image::monitoringCircleBlur.provider();
    if (picture.isNull()) return;
    gridParts_ += box.toAlignedRect();
    painter.save();
    painter.setClipRect(box);
    painter.drawPixmap(fittedRect(picture.size(), box, ImageFit::cover), picture, picture.rect());
    painter.restore();
  }

  // The layers behind the data, which a new point does not change: the blurred picture
  // and the dashed lines at 0 (one-minute view only), 50 and 99; drawn once per size, time
  // scale and pixel ratio of the device painted on (so it is copied, never scaled).
  const QPixmap& backLayer(qreal ratio) {
    if (grid_.size() != size() * ratio || gridRatio_ != ratio || gridScale_ != chart_->timeScaleIndex()) {
      grid_ = QPixmap(size() * ratio);
      grid_.setDevicePixelRatio(ratio);
      grid_.fill(Qt::transparent);
      gridRatio_ = ratio;
      gridScale_ = chart_->timeScaleIndex();
      gridParts_ = QRegion();
      QPainter painter(&grid_);
      painter.setRenderHint(QPainter::Antialiasing);
      paintPicture(painter);
      const charts::ChartMapping mapping({0, 1, 0, 101}, QRectF(8, 0, std::max(1, width() - 8), height() - kLabelBand));
      QPen pen(kGridLine, 1);
      pen.setDashPattern({3, 7});
      painter.setPen(pen);
      for (double y : {0.0, 50.0, 99.0}) {
        if (y == 0 && !chart_->zeroLineShown()) continue;
        const double py = mapping.pixelY(y);
        painter.drawLine(QPointF(mapping.area().left(), py), QPointF(mapping.area().right(), py));
        gridParts_ += QRectF(mapping.area().left() - 1, py - 2, mapping.area().width() + 2, 4).toAlignedRect();
      }
      gridParts_ &= rect();
    }
    return grid_;
  }

  void paintData(QPainter& painter, const std::vector<double>& xs) {
    const auto& points = chart_->currentValues();
    if (points.size() < 2) return;
    const bool oneMinute = chart_->timeScaleIndex() == 0;
    const auto mapping = mappingFor(xs, chart_->timeScaleIndex(), size());
    const QRectF clip(0, 0, width(), mapping.area().bottom() + 12);
    painter.save();
    painter.setClipRect(clip);
    const auto shown = chart_->shownSeries();
    if (oneMinute) {
      std::vector<SeriesLine> lines;
      lines.reserve(shown.size());
      for (const auto& metric : shown) {
        SeriesLine line{TypeGraphicExtension::color(metric.type),
                        monitoring_chart::seriesPixels(points, xs, metric, mapping),
                        {},
                        {}};
        line.segments = charts::splineSegments(line.pixels);
        for (const auto& segment : line.segments) line.bounds = line.bounds.united(segment.boundingRect());
        lines.push_back(std::move(line));
      }
      paintGradientLines(painter, lines, clip);
      const qreal ratio = pixelRatioOf(painter);
      std::vector<EndLabel> endLabels;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& line = lines[i];
        // One marker drawn once and stamped at every point.
        const QImage& marker = markerSprite(line.color, ratio);
        const QPointF offset(marker.width() / marker.devicePixelRatio() / 2,
                             marker.height() / marker.devicePixelRatio() / 2);
        for (const auto& pixel : line.pixels)
          if (pixel) painter.drawImage(*pixel - offset, marker);
        if (auto label = paintPulse(painter, points, line.pixels, shown[i], line.color)) endLabels.push_back(*label);
      }
      paintEndLabels(painter, endLabels, mapping.area());
    } else {
      std::vector<Stretch> stretches;
      for (const auto& metric : shown) {
        const QColor color = TypeGraphicExtension::color(metric.type);
        const auto pixels = monitoring_chart::seriesPixels(points, xs, metric, mapping);
        // Each piece in the colour of the point it starts from: the metric colour, or the
        // point's own colour where it was taken with EEG low.
        addStretches(stretches, pixels, [&](std::size_t index) {
          const auto& point = points[index];
          return point.eegLow && point.color.isValid() ? point.color : color;
        });
      }
      paintStretches(painter, stretches, clip);
    }
    painter.restore();
    if (!oneMinute) paintTimeLabels(painter, points, mapping);
  }

  struct SeriesLine {
    QColor color;
    std::vector<std::optional<QPointF>> pixels;
    std::vector<QPainterPath> segments;
    QRectF bounds;  // of the segments
  };

  // A run of line pieces in one colour.
  struct Stretch {
    QColor color;
    QPainterPath path;
  };

  // Each line from transparent on the left to its colour on the right, over the line's
  // bounds.
  void paintGradientLines(QPainter& painter, const std::vector<SeriesLine>& lines, const QRectF& clip) {
    QRectF bounds;
    for (const auto& line : lines)
      if (!line.segments.empty()) bounds = bounds.united(line.bounds);
    paintThroughLayer(painter, bounds, clip, [&](QImage& layer, const QRect& area, qreal ratio) {
      for (const auto& line : lines) {
        if (line.segments.empty()) continue;
        std::vector<std::vector<QPointF>> polylines;
        for (const auto& segment : line.segments) polylines.push_back(WideLineRaster::flatten(segment, ratio));
        raster_.paint(layer, area, polylines, chart_->lineWidth() * ratio, line.color.rgba(),
                      WideLineRaster::Fade{line.bounds.left() * ratio, line.bounds.right() * ratio});
      }
    });
  }

  // The stretches in order, each over those before it.
  void paintStretches(QPainter& painter, const std::vector<Stretch>& stretches, const QRectF& clip) {
    QRectF bounds;
    for (const auto& stretch : stretches) bounds = bounds.united(stretch.path.controlPointRect());
    paintThroughLayer(painter, bounds, clip, [&](QImage& layer, const QRect& area, qreal ratio) {
      for (const auto& stretch : stretches)
        raster_.paint(layer, area, {WideLineRaster::flatten(stretch.path, ratio)}, chart_->lineWidth() * ratio,
                      stretch.color.rgba());
    });
  }

  // Lines within `bounds` (padded by the line width) painted by `paint` into the layer at
  // the device's pixel ratio and copied onto the chart in one piece: the raster paints a
  // wide smooth line for about the cost of its area, many times less than a stroke.
  // `paint` gets the layer, the part of it (device pixels) cleared for the lines, and the ratio.
  template <typename Paint>
  void paintThroughLayer(QPainter& painter, const QRectF& bounds, const QRectF& clip, Paint paint) {
    if (bounds.isNull()) return;
    const double pad = chart_->lineWidth();
    const qreal ratio = pixelRatioOf(painter);
    QImage& layer = layerFor(ratio);
    const auto toDevice = [ratio](const QRectF& r) { return QRectF(r.topLeft() * ratio, r.size() * ratio); };
    const QRect area =
        toDevice(bounds.adjusted(-pad, -pad, pad, pad)).toAlignedRect() & toDevice(clip).toAlignedRect() & layer.rect();
    if (area.isEmpty()) return;
    clearLayer(area);
    paint(layer, area, ratio);
    for (const QRect& rows : inBands(area, ratio))
      painter.drawImage(QRectF(QPointF(rows.topLeft()) / ratio, QSizeF(rows.size()) / ratio), layer, QRectF(rows));
  }

  // The layer lives as long as the canvas keeps its size and is cleared where it is used.
  QImage& layerFor(qreal ratio) {
    if (layer_.size() != size() * ratio || layer_.devicePixelRatio() != ratio) {
      layer_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
      layer_.setDevicePixelRatio(ratio);
    }
    return layer_;
  }

  void clearLayer(const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
      std::memset(layer_.scanLine(y) + area.left() * 4, 0, static_cast<std::size_t>(area.width()) * 4);
  }

  // A circle marker 8 across with a border 2 wide, fill and border in `color`; drawn once
  // per colour and pixel ratio.
  const QImage& markerSprite(const QColor& color, qreal ratio) {
    for (const auto& [key, keyRatio, sprite] : markers_)
      if (key == color.rgba() && keyRatio == ratio) return sprite;
    const int side = 12;
    QImage sprite(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    {
      QPainter painter(&sprite);
      charts::paintCircleMarker(painter, QPointF(side / 2.0, side / 2.0), 8, color, color, 2);
    }
    return std::get<2>(markers_.emplace_back(color.rgba(), ratio, std::move(sprite)));
  }

  // The line through each run of present points, piece by piece (a piece joins a point to
  // the next), added to `out`; `colorOf` gets the index of the piece's first point. Pieces
  // of one colour in a row make one stretch, joined round as their caps would be.
  template <typename ColorOf>
  static void addStretches(std::vector<Stretch>& out, const std::vector<std::optional<QPointF>>& pixels,
                           ColorOf colorOf) {
    std::size_t start = 0;
    while (start < pixels.size()) {
      while (start < pixels.size() && !pixels[start]) ++start;
      std::size_t end = start;
      std::vector<QPointF> run;
      while (end < pixels.size() && pixels[end]) run.push_back(*pixels[end++]);
      if (run.size() >= 2) {
        const auto pieces = piecesOf(charts::smoothLinePath(run, charts::kSplineSmoothness));
        for (std::size_t k = 0; k < pieces.size(); ++k) {
          const QColor color = colorOf(start + k);
          if (k == 0 || color != out.back().color) {
            out.push_back({color, pieces[k]});
          } else {
            out.back().path.connectPath(pieces[k]);
          }
        }
      }
      start = end;
    }
  }

  // The value written beside a line's newest point.
  struct EndLabel {
    QString text;
    QPointF at;  // the newest point
    QColor color;
  };

  // The pulsing marker at the line's newest point; its value label, drawn with the others.
  std::optional<EndLabel> paintPulse(QPainter& painter, const std::vector<TimeSeriesValues>& points,
                                     const std::vector<std::optional<QPointF>>& pixels,
                                     const MonitoringGraphicAttributes& metric, const QColor& color) {
    const auto& newest = pixels.back();
    const auto value = metric.getValue(points.back());
    if (!newest || !value) return std::nullopt;
    pulses_.paint(painter, *newest + QPointF(0, 3.5), color, chart_->pulsePhase());
    return EndLabel{monitoring_chart::percentText(*value) + QLatin1Char('%'), *newest, color};
  }

  // The end labels beside their points, moved apart where close values would lay them over
  // each other.
  void paintEndLabels(QPainter& painter, const std::vector<EndLabel>& labels, const QRectF& area) {
    if (labels.empty()) return;
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    std::vector<double> wanted;
    for (const auto& label : labels) wanted.push_back(label.at.y());
    const auto centres = monitoring_chart::spreadLabels(wanted, metrics.height(), area.top(), area.bottom());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      painter.setPen(labels[i].color);
      endTexts_.draw(painter, QPointF(labels[i].at.x() + 16, centres[i] + (metrics.ascent() - metrics.descent()) / 2),
                     labels[i].text);
    }
  }

  void paintTimeLabels(QPainter& painter, const std::vector<TimeSeriesValues>& points,
                       const charts::ChartMapping& mapping) {
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(10_sp)));
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 153));
    const auto& plane = mapping.plane();
    const int labels = 4;
    for (int i = 0; i < labels; ++i) {
      const double x = plane.minX + (plane.maxX - plane.minX) * i / (labels - 1);
      const QString text = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(x)).toString(QStringLiteral("H:mm"));
      // Centred under its time, moved inwards at the chart's ends so that it shows whole.
      const double textWidth = QFontMetricsF(font).horizontalAdvance(text) + 2;
      const double left = monitoring_chart::labelLeft(mapping.pixelX(x), textWidth, width());
      const QRectF box(left, mapping.area().bottom() + 2, textWidth, kLabelBand - 2);
      painter.drawText(box, Qt::AlignCenter, text);
    }
    (void)points;
  }

  void paintOverlays(QPainter& painter, const std::vector<double>& xs) {
    paintTrackball(painter, xs);
    if (chart_->showsEegLowWarning()) paintWarning(painter);
  }

  void paintTrackball(QPainter& painter, const std::vector<double>& xs) {
    const auto& tracked = chart_->tracked();
    if (!tracked || !chart_->trackballEnabled()) return;
    const auto& points = chart_->currentValues();
    if (tracked->index >= points.size()) return;
    const auto metric = TypeGraphicExtension::fromStoredWord(tracked->seriesName);
    const QColor seriesColor = metric ? TypeGraphicExtension::color(*metric) : Qt::white;
    const auto mapping = mappingFor(xs, chart_->timeScaleIndex(), size());
    painter.setPen(QPen(kGridLine, 1));
    painter.drawLine(QPointF(tracked->pixel.x(), mapping.area().top()),
                     QPointF(tracked->pixel.x(), mapping.area().bottom()));
    charts::paintCircleMarker(painter, tracked->pixel, 6, QColor::fromRgba(0xFF181818), seriesColor, 10);
    if (chart_->showsValueBubble()) paintBubble(painter, points[tracked->index], *tracked);
  }

  void paintBubble(QPainter& painter, const TimeSeriesValues& point, const MonitoringChartWidget::Tracked& tracked) {
    const S& s = S::of(this);
    const auto style = monitoring_chart::bubbleStyle(tracked.seriesName, s);
    const auto metric = TypeGraphicExtension::fromStoredWord(tracked.seriesName);
    const auto value = metric ? MonitoringGraphicAttributes{*metric, true, true}.getValue(point) : std::nullopt;
    const double width = 100, height = 96;
    QRectF box(tracked.pixel.x() - width / 2, tracked.pixel.y() - height - 12, width, height);
    box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, this->width() - width)));
    box.moveTop(std::max(0.0, box.top()));
    QPainterPath frame;
    frame.addRoundedRect(box, 8, 8);
    frame.addRect(box.adjusted(0, 0, 0, -box.height() / 2));
    frame.setFillRule(Qt::WindingFill);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(1, QColor(0x1F, 0x1F, 0x1F, 178));
    painter.fillPath(frame.simplified(), gradient);

    QFont heading = AppTypography::heading2().font(font());
    const QString valueText = (value ? monitoring_chart::percentText(*value) : QString()) + QLatin1Char('%');
    const QFontMetricsF headingMetrics(heading);
    const double rowWidth = 12 + 8 + headingMetrics.horizontalAdvance(valueText);
    double top = box.top() + 12;
    const double rowLeft = box.center().x() - rowWidth / 2;
    Assets::svg::circle.paint(painter, QRectF(rowLeft, top + headingMetrics.height() / 2 - 6, 12, 12), style.dot);
    painter.setFont(heading);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(rowLeft + 20, top + headingMetrics.ascent()), valueText);
    top += headingMetrics.height();
    const QFont caption = AppTypography::captionSmall().font(font());
    painter.setFont(caption);
    const double captionHeight = QFontMetricsF(caption).height();
    painter.drawText(QRectF(box.left(), top, width, captionHeight * 2),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, style.label);
    top += captionHeight * 2;
    const QFont timeFont = AppTypography::captionBig().font(font());
    painter.setFont(timeFont);
    painter.setPen(AppTypography::captionBig().color.value_or(Qt::white));
    painter.drawText(QRectF(box.left(), top, width, box.bottom() - top), Qt::AlignHCenter | Qt::AlignTop,
                     monitoring_chart::bubbleTime(point.time));
  }

  void paintWarning(QPainter& painter) {
    const S& s = S::of(this);
    const double width = 188;
    QFont title = AppTypography::body().font(font());
    QFont detail = font();
    detail.setPixelSize(11);
    const QFontMetricsF titleMetrics(title), detailMetrics(detail);
    const QRectF detailBounds = detailMetrics.boundingRect(QRectF(0, 0, width - 16, 200), Qt::TextWordWrap,
                                                           s.monitoring_dataInvalidDueToMuscleAct());
    const double height = 8 + titleMetrics.height() + 4 + detailBounds.height() * 1.2 + 4;
    QRectF box(chart_->warningAt_.x(), chart_->warningAt_.y(), width, height);
    box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, this->width() - width)));
    box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, this->height() - height)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF2C2D31));
    painter.drawRoundedRect(box, 10, 10);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.left() + 8, box.top() + 8, width - 16, titleMetrics.height()), Qt::AlignLeft,
                     s.monitoring_eegLow());
    painter.setFont(detail);
    painter.setPen(QColor::fromRgba(0xFFABABAD));
    painter.drawText(
        QRectF(box.left() + 8, box.top() + 8 + titleMetrics.height() + 4, width - 16, detailBounds.height() * 1.2),
        Qt::TextWordWrap, s.monitoring_dataInvalidDueToMuscleAct());
  }

  MonitoringChartWidget* chart_;
  QPixmap grid_;
  QRegion gridParts_;  // where the back layer holds something
  qreal gridRatio_ = 0;
  int gridScale_ = -1;
  QImage layer_;
  WideLineRaster raster_;
  std::vector<std::tuple<QRgb, qreal, QImage>> markers_;
  charts::PulseMarkerPictures pulses_;
  charts::KeptTexts endTexts_;
};

MonitoringChartWidget::MonitoringChartWidget(int timeScaleIndex, QWidget* parent)
    : QWidget(parent),
      timeScaleIndex_(timeScaleIndex),
      _currentValues(std::make_shared<std::vector<TimeSeriesValues>>()) {
  setObjectName(QStringLiteral("MonitoringChartWidget"));
  setFixedHeight(static_cast<int>(490_h));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  empty_ = new QWidget(this);
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->setContentsMargins(20, 50, 20, 50);
  emptyLayout->setSpacing(4);
  emptyLayout->addStretch(1);
  emptyLayout->addStretch(1);
  layout->addWidget(empty_, 1);

  canvas_ = new MonitoringChartCanvas(this);
  layout->addWidget(canvas_);
  layout->addStretch(1);
  legendRow_ = new QWidget(this);
  legendLayout_ = new QHBoxLayout(legendRow_);
  legendLayout_->setContentsMargins(24, 20, 24, 20);
  legendLayout_->setSpacing(0);
  layout->addWidget(legendRow_);
  canvas_->hide();
  legendRow_->hide();
}

MonitoringChartWidget::~MonitoringChartWidget() = default;

void MonitoringChartWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (setUp_) return;
  setUp_ = true;
  setUp();
}

void MonitoringChartWidget::setUp() {
  const S& s = S::of(this);
  auto* emptyLayout = static_cast<QVBoxLayout*>(empty_->layout());
  auto* title = kitLabel(s.stats_noData(), AppTypography::heading3(), Qt::white, empty_);
  title->setAlignment(Qt::AlignCenter);
  auto* desc = kitLabel(s.monitoring_noDataDesc(), AppTypography::body(),
                        AppTypography::body().color.value_or(Qt::white), empty_);
  desc->setAlignment(Qt::AlignCenter);
  desc->setWordWrap(true);
  emptyLayout->insertWidget(1, title);
  emptyLayout->insertWidget(2, desc);

  auto auth = maybeReadProvided<AuthCubit>(this);
  const std::optional<QString> email = auth ? auth->profileData().email : std::nullopt;
  auto settings = readProvided<MonitoringSettingsCubit>(this);
  if (settings->state().isFirstShow) {
    readProvided<MonitoringGraphicCubit>(this)->getSelectedAttributes(email.value_or(QString()));
    settings->resetFirstShow();
  }
  if (email) settings->getUserMonitoringSettings(*email);
  // The pulse's clock: its phase is the time since now, in periods of 1 s. Nothing ticks;
  // each repaint reads the phase it has then.
  pulseStart_ = appScheduler().now();

  bindReadings<DeviceScreenBloc>(this, {.shows = [] { return ReadingSet{Reading::chart}; },
                                        .build = [this](const auto&, const ReadingSet&) { onDeviceState(); }});
  bind<ChartScreenBloc>(this, {.build = [this](const ChartStatePtr& state) { onChartState(state); }});
  bind<MonitoringGraphicCubit>(this, {.build = [this](const MonitoringGraphicState& state) {
                                 graphics_ = state;
                                 build();
                               }});
}

void MonitoringChartWidget::setTimeScaleIndex(int index) {
  if (index == timeScaleIndex_) return;
  timeScaleIndex_ = index;
  tracked_.reset();
  warningShown_ = false;
  warningTimer_.cancel();
  build();
}

void MonitoringChartWidget::onChartState(const ChartStatePtr& state) {
  cleared_ = dynamic_cast<const ClearChartState*>(state.get()) != nullptr;
  if (cleared_) _currentValues = std::make_shared<std::vector<TimeSeriesValues>>();
  tracked_.reset();  // the trackball options are made afresh with every announcement
  build();
}

void MonitoringChartWidget::onDeviceState() {
  // Most of the session's states bring no new point: the same list, as long, with the
  // same ends, changes nothing the chart or its legend show. After a clear the chart
  // shows its empty list until the next announcement, whatever the session holds.
  if (!setUp_ || cleared_) return;
  if (auto device = maybeReadProvided<DeviceScreenBloc>(this)) {
    const auto series = timeScaleIndex_ == 0 ? device->chartSeries(TimeFrame::m1) : device->chartSeries(TimeFrame::m15);
    if (!series || (series.get() == drawn_.list && series->size() == drawn_.size &&
                    (series->empty() || (series->front().time == drawn_.first && series->back().time == drawn_.last))))
      return;
  }
  build();
}

void MonitoringChartWidget::build() {
  if (!setUp_) return;
  if (!cleared_) {
    if (auto device = maybeReadProvided<DeviceScreenBloc>(this)) {
      auto series = timeScaleIndex_ == 0 ? device->chartSeries(TimeFrame::m1) : device->chartSeries(TimeFrame::m15);
      if (series) _currentValues = std::move(series);
    }
  }
  const bool empty = _currentValues->size() < 2;
  empty_->setVisible(empty);
  canvas_->setVisible(!empty);
  legendRow_->setVisible(!empty);
  if (empty) tracked_.reset();
  rebuildLegend();
  // The device session's states come far more often than new points: the chart repaints
  // only when what it draws changed (a point, the list, the scale or the lines shown).
  Drawn drawn{_currentValues.get(),
              _currentValues->size(),
              _currentValues->empty() ? QDateTime() : _currentValues->front().time,
              _currentValues->empty() ? QDateTime() : _currentValues->back().time,
              timeScaleIndex_,
              {},
              tracked_.has_value(),
              warningShown_};
  for (const auto& metric : shownSeries()) drawn.shown.push_back(metric.type);
  if (drawn == drawn_) return;
  drawn_ = std::move(drawn);
  canvas_->update();
}

void MonitoringChartWidget::rebuildLegend() {
  const auto& selected = graphics_.selectedMonitoringGraphicAttributes;
  const std::size_t count = _currentValues->size() < 2 ? 0 : selected.size();
  // Entries beyond the new count go later: a tap on an entry may have started this build.
  while (legend_.size() > count) {
    legend_.back()->hide();
    legend_.back()->deleteLater();
    legend_.pop_back();
  }
  const S& s = S::of(this);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& metric = selected[i];
    const QString title = metric.getTitle(s);
    const QColor color = metric.isSeen ? TypeGraphicExtension::color(metric.type) : kHidden;
    const auto value = metric.getValue(_currentValues->back());
    if (i < legend_.size()) {
      legend_[i]->setContent(title, color, value);
    } else {
      const int position = static_cast<int>(i);
      auto* entry = new BciValueSliderIndicator(
          title, color, value,
          [this, position] {
            if (auto cubit = maybeReadProvided<MonitoringGraphicCubit>(this)) cubit->switchEmotionView(position);
          },
          legendRow_);
      legendLayout_->addWidget(entry, 1, Qt::AlignTop);
      legend_.push_back(entry);
    }
    legend_[i]->setRightBorder(i + 1 < count);
  }
}

std::vector<MonitoringGraphicAttributes> MonitoringChartWidget::shownSeries() const {
  std::vector<MonitoringGraphicAttributes> out;
  for (const auto& metric : graphics_.selectedMonitoringGraphicAttributes)
    if (metric.isSelected && metric.isSeen) out.push_back(metric);
  return out;
}

std::vector<BciValueSliderIndicator*> MonitoringChartWidget::legendEntries() const { return legend_; }

bool MonitoringChartWidget::showsEmptyState() const { return _currentValues->size() < 2; }

QRect MonitoringChartWidget::chartRect() const { return canvas_->geometry(); }

MonitoringChartWidget::KeptWork MonitoringChartWidget::keptWork() const { return canvas_->keptWork(); }

std::optional<QPointF> MonitoringChartWidget::pixelOf(std::size_t index,
                                                      const MonitoringGraphicAttributes& metric) const {
  if (index >= _currentValues->size() || _currentValues->size() < 2) return std::nullopt;
  const auto& xs = this->xs();
  const auto pixels =
      monitoring_chart::seriesPixels(*_currentValues, xs, metric, mappingFor(xs, timeScaleIndex_, canvas_->size()));
  if (!pixels[index]) return std::nullopt;
  return *pixels[index] + QPointF(canvas_->geometry().topLeft());
}

const std::vector<double>& MonitoringChartWidget::xs() const {
  // A point's time as a number asks the time zone each time; the list changes only by a
  // new point (appended, the oldest dropped), which changes its length or its ends.
  const auto& points = *_currentValues;
  XsKey key{_currentValues.get(), points.size(), points.empty() ? QDateTime() : points.front().time,
            points.empty() ? QDateTime() : points.back().time};
  if (!(key == xsKey_)) {
    // A new point leaves the others' times as they were: the list lost its oldest points
    // and gained new ones at its end, so the x of the points it kept are taken from the
    // last list (times compared as they stand, without the time zone) and only the new
    // ones are worked out.
    std::size_t from = 0;
    while (from < xsTimes_.size() && !points.empty() && !(xsTimes_[from] == points.front().time)) ++from;
    std::vector<double> xs;
    xs.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::size_t old = from + i;
      const bool kept = old < xsTimes_.size() && xsTimes_[old] == points[i].time;
      xs.push_back(kept ? xs_[old] : monitoring_chart::xOf(points[i].time));
      if (!kept) from = xsTimes_.size();  // past the kept run every x is new
    }
    xs_ = std::move(xs);
    xsTimes_.clear();
    xsTimes_.reserve(points.size());
    for (const auto& point : points) xsTimes_.push_back(point.time);
    xsKey_ = std::move(key);
  }
  return xs_;
}

double MonitoringChartWidget::pulsePhase() const {
  return monitoring_chart::pulsePhase((appScheduler().now() - pulseStart_).count());
}

void MonitoringChartWidget::tap(QPointF at) {
  if (!trackballEnabled() || _currentValues->size() < 2) return;
  const auto& xs = this->xs();
  const auto mapping = mappingFor(xs, timeScaleIndex_, canvas_->size());
  std::optional<Tracked> best;
  double bestDistance = 0;
  for (const auto& metric : shownSeries()) {
    const auto pixels = monitoring_chart::seriesPixels(*_currentValues, xs, metric, mapping);
    const auto index = charts::nearestPointIndex(pixels, at);
    if (!index) continue;
    const QPointF pixel = *pixels[*index];
    const double distance = std::hypot(pixel.x() - at.x(), pixel.y() - at.y());
    if (!best || distance < bestDistance) {
      best = Tracked{*index, TypeGraphicExtension::storedWord(metric.type), pixel};
      bestDistance = distance;
    }
  }
  tracked_ = best;
  _trackedPointEegLow = best && (*_currentValues)[best->index].eegLow;
  warningShown_ = _trackedPointEegLow;
  warningAt_ = at;
  warningTimer_.cancel();
  if (warningShown_)
    warningTimer_ = appScheduler().callAfter(std::chrono::milliseconds(3000), [this] {
      warningShown_ = false;
      canvas_->update();
    });
  canvas_->update();
}
