/*
 * Exercises the chart toolkit from the number side up to the finished pixel. The scale, spline,
 * dash and band helpers are called directly and compared with values worked out by hand or read
 * from a fixture. The paint helpers draw into a small in-memory image whose pixels are then read
 * back, inside and just outside the shape expected. The two stores that keep pictures and texts
 * are compared image by image with the plain drawing they stand in for, and their counters show
 * how often they did the work. The transition runs on a hand-moved scheduler, so its halfway
 * values are exact.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "app/component_library/charts/chart_kit.h"
#include "app/component_library/charts/chart_markers.h"
#include "app/component_library/charts/chart_overlays.h"
#include "app/component_library/charts/chart_paths.h"
#include "app/component_library/charts/chart_scales.h"
#include "app/component_library/charts/chart_texts.h"
#include "app/component_library/charts/chart_transition.h"
#include "app/component_library/curves.h"
#include "app/support/manual_scheduler.h"
#include "library_test_paths.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// The ground is opaque black, so a pixel that nothing painted compares equal to black. No pixel
// ratio is set, which makes a painter's coordinates and the pixel indices the same.
QImage blank(int w = 100, int h = 100) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::black);
  return image;
}

// Both domain and range may run downwards, as in 10 to 0 and 200 to 0. The signs of the two spans
// must therefore be kept, not made positive.
TEST(ChartScalesTest, MapAndInvertRoundTripInEveryDirection) {
  struct Case {
    double d0, d1, r0, r1;
  };
  const Case cases[] = {{0, 10, 16, 374}, {10, 0, 16, 374}, {0, 12.3, 200, 0}, {-5, 5, 0, 1}};
  for (const Case& c : cases) {
    const charts::LinearScale scale(c.d0, c.d1, c.r0, c.r1);
    EXPECT_DOUBLE_EQ(scale.map(c.d0), c.r0);
    EXPECT_DOUBLE_EQ(scale.map(c.d1), c.r1);
    // The last value lies beyond the domain's end, so the scale has to go on in a straight line
    // and not clamp. In the first case 13.7 maps to 16 + 13.7 * 35.8 = 506.46 and must come back
    // as 13.7.
    for (double v : {c.d0, c.d1, (c.d0 + c.d1) / 2, c.d1 + 3.7})
      EXPECT_NEAR(scale.invert(scale.map(v)), v, 1e-9) << c.d0 << ".." << c.d1 << " at " << v;
  }
}

// With no span to divide by, the scale falls back to a start value: an empty domain sends every
// input to the range's start, 10, and an empty range inverts to the domain's start, 0.
TEST(ChartScalesTest, EmptyRangesNeverDivideByZero) {
  const charts::LinearScale emptyDomain(4, 4, 10, 90);
  EXPECT_EQ(emptyDomain.map(4), 10);
  EXPECT_EQ(emptyDomain.map(100), 10);
  const charts::LinearScale emptyRange(0, 8, 30, 30);
  EXPECT_EQ(emptyRange.invert(30), 0);
  EXPECT_EQ(emptyRange.invert(77), 0);
  EXPECT_TRUE(std::isfinite(emptyRange.map(5)));
}

// 48 hours over 960 units make 20 units an hour, so 12 hours land at 240. The offset of 50 hours
// lies past the end and must still return the exact instant, so neither direction may clamp.
TEST(ChartScalesTest, DateTimeScaleRoundTripsToTheMicrosecond) {
  const app::Instant start{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}};
  const app::Instant end = start + 48h;
  const charts::DateTimeScale scale(start, end, 0, 960);
  EXPECT_DOUBLE_EQ(scale.map(start + 12h), 240);
  for (app::Duration offset : {app::Duration(0), app::Duration(1'234'567), app::Duration(47h), app::Duration(50h)})
    EXPECT_EQ(scale.invert(scale.map(start + offset)), start + offset);
  // A time span of zero length follows the rule of the numeric scale: even an instant outside it
  // maps to the range's start, 5.
  EXPECT_EQ(charts::DateTimeScale(start, start, 5, 50).map(end), 5);
}

// Device y grows downwards and values grow upwards, so the y scale runs from the rectangle's
// bottom, 20 + 50 = 70, to its top, 20. Going back, y 45 is (70 - 45) / 50 of the span of 5, which
// is 2.5.
TEST(ChartScalesTest, PlaneYRisesUpwards) {
  const auto plane = charts::PlaneScales::over(QRectF(10, 20, 100, 50), 0, 10, 0, 5);
  EXPECT_EQ(plane.map({0, 0}), QPointF(10, 70));
  EXPECT_EQ(plane.map({10, 5}), QPointF(110, 20));
  EXPECT_EQ(plane.invert(QPointF(60, 45)), QPointF(5, 2.5));
}

// The fixture holds samples of the natural cubic spline through the knots named in its
// first line, computed with exact fractions by make_natural_spline_fixture.py beside it.
TEST(ChartPathsTest, NaturalSplineMatchesTheReferenceValues) {
  QFile file(QStringLiteral(LUMARO_FIXTURES_DIR "/charts/natural_spline.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  std::vector<QPointF> knots;
  // The knots follow the first colon and space of the header line, as x:y pairs parted by single
  // spaces. A colon without a space after it therefore stays inside its pair.
  for (const QString& knot : lines.front().section(QLatin1String(": "), 1).split(QLatin1Char(' '))) {
    knots.emplace_back(knot.section(QLatin1Char(':'), 0, 0).toDouble(), knot.section(QLatin1Char(':'), 1).toDouble());
  }
  ASSERT_EQ(knots.size(), 6u);
  const auto segments = charts::naturalSplineSegments(knots);
  ASSERT_EQ(segments.size(), 5u);
  // Row 0 holds the knots, so the samples start at row 1.
  for (qsizetype row = 1; row < lines.size(); ++row) {
    const double x = lines[row].section(QLatin1Char(','), 0, 0).toDouble();
    const double y = lines[row].section(QLatin1Char(','), 1).toDouble();
    // Both ends count as inside, so an x that falls on an inner knot takes the earlier of the two
    // segments. Either would do, because they meet in that knot.
    const auto segment = std::find_if(segments.begin(), segments.end(),
                                      [x](const auto& s) { return s.start.x() <= x && x <= s.end.x(); });
    ASSERT_NE(segment, segments.end()) << x;
    // Taking t as the plain share of the segment's width is right only if the curve's x runs
    // evenly with t. The check on at.x() below proves that before y is compared.
    const double t = (x - segment->start.x()) / (segment->end.x() - segment->start.x());
    const QPointF at = charts::bezierPoint(*segment, t);
    EXPECT_NEAR(at.x(), x, 1e-9);
    EXPECT_NEAR(at.y(), y, 1e-9) << "x " << x;
  }
}

// A spline needs at least three points with rising x. No point or one gives no segments, yet the
// path of a single point still stands at that point, so a caller can go on from it.
TEST(ChartPathsTest, SplineOfFewOrUnorderedPointsFallsBackToStraightSegments) {
  EXPECT_TRUE(charts::naturalSplineSegments({}).empty());
  EXPECT_TRUE(charts::naturalSplineSegments({{1, 1}}).empty());
  EXPECT_EQ(charts::naturalSplinePath({{1, 1}}).currentPosition(), QPointF(1, 1));
  // The second set repeats x 3 and then falls back to 1. For a straight segment the curve at t 0.5
  // is the mean of its ends, for example (1.5, 3) between (0, 0) and (3, 6).
  for (const std::vector<QPointF>& points :
       {std::vector<QPointF>{{0, 0}, {3, 6}}, std::vector<QPointF>{{0, 0}, {3, 6}, {3, 9}, {1, 0}}}) {
    const auto segments = charts::naturalSplineSegments(points);
    ASSERT_EQ(segments.size(), points.size() - 1);
    for (const auto& s : segments) {
      const QPointF mid = charts::bezierPoint(s, 0.5);
      EXPECT_NEAR(mid.x(), (s.start.x() + s.end.x()) / 2, 1e-12);
      EXPECT_NEAR(mid.y(), (s.start.y() + s.end.y()) / 2, 1e-12);
    }
  }
}

TEST(ChartPathsTest, NearestPointTakesTheEarlierOfTiesAndNoneWithoutPoints) {
  const std::vector<QPointF> points{{0, 0}, {10, 5}, {20, 9}};
  EXPECT_EQ(charts::nearestPointIndex(points, {15, 100}), 1u);  // a tie between 10 and 20
  // Distance is measured along x alone. From x 16 the points at 10 and 20 are 6 and 4 away, so
  // index 2 wins, though the point (10, 5) would be nearer in the plane.
  EXPECT_EQ(charts::nearestPointIndex(points, {16, 0}), 2u);
  EXPECT_EQ(charts::nearestPointIndex(points, {-50, 0}), 0u);
  EXPECT_EQ(charts::nearestPointIndex(std::vector<QPointF>{{7, 7}}, {300, 0}), 0u);
  EXPECT_EQ(charts::nearestPointIndex(std::vector<QPointF>{}, {3, 0}), std::nullopt);
}

// A dash of 6 and a gap of 6 repeat every 12 units. The fourth dash starts at 36 and has only 4
// units left before the line ends at 40.
TEST(ChartPathsTest, DashesHaveTheirLengthAndTheLastIsCut) {
  const auto dashes = charts::dashSegments({0, 10}, {40, 10}, 6, 6);
  ASSERT_EQ(dashes.size(), 4u);
  const double starts[] = {0, 12, 24, 36};
  const double lengths[] = {6, 6, 6, 4};
  for (std::size_t i = 0; i < dashes.size(); ++i) {
    EXPECT_DOUBLE_EQ(dashes[i].p1().x(), starts[i]);
    EXPECT_DOUBLE_EQ(dashes[i].length(), lengths[i]);
  }
  // The line is 50 long by the 3-4-5 triangle, so a dash measured along it covers 3 across and 4
  // down. Measuring along x would give another length.
  EXPECT_NEAR(charts::dashSegments({0, 0}, {30, 40}, 5, 5).front().length(), 5, 1e-12);  // along a slope
  // A gap of 0 yields one unbroken piece, not seven touching ones. A dash of 0 or a line without
  // length yields nothing, so no step of zero can keep a loop running.
  EXPECT_EQ(charts::dashSegments({0, 0}, {40, 0}, 6, 0).size(), 1u);
  EXPECT_TRUE(charts::dashSegments({0, 0}, {40, 0}, 0, 6).empty());
  EXPECT_TRUE(charts::dashSegments({5, 5}, {5, 5}, 6, 6).empty());
}

TEST(ChartPaintTest, DashedLineLeavesItsGapsEmpty) {
  QImage image = blank(40, 10);
  {
    // The inner scope ends the painter before the image is read. The other paint tests rely on the
    // same order.
    QPainter painter(&image);
    charts::paintDashedLine(painter, {0, 5}, {40, 5}, QPen(Qt::white, 2), 6, 6);
  }
  // The first dashes cover x 0 to 6 and 12 to 18, so pixels 3 and 15 lie in the middle of a dash
  // and pixel 9 in the middle of the gap.
  EXPECT_EQ(image.pixelColor(3, 5), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(9, 5), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(15, 5), QColor(Qt::white));
}

TEST(ChartPaintTest, AreaBelowAGradientLineAndAGradientPen) {
  QImage image = blank();
  {
    QPainter painter(&image);
    const std::vector<QPointF> points{{0, 40}, {100, 40}};
    painter.setPen(Qt::NoPen);
    // The gradient's box starts at the line, y 40, and ends at the image's foot, so red belongs to
    // the line and blue to the base. Row 41 has its middle 1.5 of 60 units down, which leaves red
    // near 249.
    painter.setBrush(charts::verticalGradient(QRectF(0, 40, 100, 60), Qt::red, Qt::blue));
    painter.drawPath(charts::areaBelow(charts::linePath(points), points, 100));
    // The pen's gradient spans the full width and both its colours have full green. Only red tells
    // the ends apart: about 4 at pixel 1 and about 251 at pixel 98.
    painter.setPen(charts::gradientPen(QRectF(0, 0, 100, 100), {Qt::green, Qt::white}, 10));
    painter.drawLine(QPointF(0, 10), QPointF(100, 10));
  }
  EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::black));  // above the line
  EXPECT_GT(image.pixelColor(50, 41).red(), 240);
  EXPECT_GT(image.pixelColor(50, 98).blue(), 240);
  EXPECT_LT(image.pixelColor(1, 10).red(), 10);    // green at the left
  EXPECT_GT(image.pixelColor(98, 10).red(), 245);  // white at the right
  EXPECT_EQ(image.pixelColor(1, 10).green(), 255);
}

TEST(ChartPaintTest, MarkersTakeTheirOwnColoursAndSizes) {
  QImage image = blank();
  {
    QPainter painter(&image);
    const std::vector<QPointF> points{{20, 50}, {50, 50}, {80, 50}};
    // The style is asked for by index, so neighbouring markers can differ in one call. The ring's
    // width straddles the circle's edge and half of it reaches outwards: pixel 25 has its middle
    // 5.5 from the first centre, within 7, while pixel 28 has 8.5.
    charts::paintMarkers(painter, points, [](std::size_t i) {
      if (i == 0) return charts::MarkerStyle{.radius = 4, .fill = Qt::red, .ring = 6, .ringColor = Qt::cyan};
      if (i == 1) return charts::MarkerStyle{.radius = 2, .fill = Qt::red, .ring = 3, .ringColor = Qt::cyan};
      return charts::MarkerStyle{.radius = 0, .fill = Qt::red, .ring = 0, .ringColor = Qt::cyan};
    });
  }
  EXPECT_EQ(image.pixelColor(20, 50), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(25, 50), QColor(Qt::cyan));  // ring out to 4 + 3
  EXPECT_EQ(image.pixelColor(28, 50), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(52, 50), QColor(Qt::cyan));  // ring out to 2 + 1.5
  EXPECT_EQ(image.pixelColor(55, 50), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(80, 50), QColor(Qt::black));  // size 0: nothing
}

TEST(ChartPaintTest, OverlaysPaintOnTheirLayer) {
  charts::ChartOverlayLayer layer;
  layer.resize(100, 100);
  // The layer lies over a chart, and without this attribute it would take the mouse events meant
  // for what is beneath.
  EXPECT_TRUE(layer.testAttribute(Qt::WA_TransparentForMouseEvents));
  layer.setOverlays({charts::BoxOverlay{.rect = QRectF(60, 60, 30, 30), .fill = Qt::yellow},
                     charts::VerticalLineOverlay{.x = 10.5, .top = 0, .bottom = 100, .color = Qt::gray, .width = 1},
                     charts::ValueBubbleOverlay{.box = QRectF(20, 0, 32, 20), .color = Qt::green, .text = "4.2"},
                     charts::PulseRingOverlay{.centre = QPointF(75, 20), .color = Qt::magenta, .phase = 0}});
  QImage image = blank();
  // Leaving out the window background flag keeps the image's black ground under the overlays,
  // which the check beside the bubble's tail depends on.
  layer.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(10, 50), QColor(Qt::gray));
  EXPECT_EQ(image.pixelColor(75, 75), QColor(Qt::yellow));
  EXPECT_EQ(image.pixelColor(23, 3), QColor(Qt::green));   // the box
  // The box runs from x 20 to 52, so its middle is 36, and it ends at y 20. A green pixel at y 22
  // can come only from the tail.
  EXPECT_EQ(image.pixelColor(36, 22), QColor(Qt::green));  // the tail's middle under it
  EXPECT_EQ(image.pixelColor(24, 26), QColor(Qt::black));  // beside the tail
  EXPECT_EQ(image.pixelColor(75, 20), QColor(Qt::magenta));
}

// Bands of device rows: at a whole ratio each band holds whole logical rows (one at least),
// the last is cut to the area; at any other ratio bands are as many device rows as asked.
TEST(ChartPaintTest, BandsSplitDeviceRowsOnLogicalRows) {
  struct Case {
    QRect area;
    int rows;
    qreal ratio;
    std::vector<std::pair<int, int>> bands;  // top, height
  };
  // At ratio 3 a wish for 8 rows is lowered to 6, the largest multiple of 3 that fits, and 20 rows
  // split into 6, 6, 6 and a rest of 2. At ratio 1.5 the wished 64 stays as it is. An area without
  // height gives no band at all.
  const Case cases[] = {
      {{0, 0, 10, 20}, 8, 1, {{0, 8}, {8, 8}, {16, 4}}},
      {{0, 4, 10, 20}, 8, 2, {{4, 8}, {12, 8}, {20, 4}}},
      {{0, 0, 10, 20}, 8, 3, {{0, 6}, {6, 6}, {12, 6}, {18, 2}}},
      {{0, 0, 10, 8}, 8, 16, {{0, 8}}},  // fewer rows than one logical row: one logical row
      {{0, 0, 10, 40}, 8, 16, {{0, 16}, {16, 16}, {32, 8}}},
      {{0, 0, 10, 150}, 64, 1.5, {{0, 64}, {64, 64}, {128, 22}}},
      {{0, 0, 10, 200}, 64, 3, {{0, 63}, {63, 63}, {126, 63}, {189, 11}}},
      {{0, 10, 10, 0}, 8, 2, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> bands;
    for (const QRect& band : charts::deviceBands(c.area, c.rows, c.ratio)) {
      EXPECT_EQ(band.left(), c.area.left());
      EXPECT_EQ(band.width(), c.area.width());
      bands.emplace_back(band.top(), band.height());
    }
    EXPECT_EQ(bands, c.bands) << c.rows << " rows at " << c.ratio;
  }
}

// The size is given in logical units and the image is made ratio times as large, so 60 by 60 at
// ratio 2 holds 120 by 120 pixels. Setting the ratio lets painters go on using logical
// coordinates.
QImage blankAt(qreal ratio, QSize size = {60, 60}) {
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(20, 22, 30));
  return image;
}

// The kept ring: on a whole device pixel and a whole phase step it paints the pixels the
// drawn marker paints; painted again at another place it draws no new ring; a phase
// between steps takes the nearest step.
TEST(ChartPaintTest, KeptPulseRingsPaintTheDrawnRingsPixelsAndAreDrawnOnce) {
  struct Case {
    qreal ratio;
    QPointF centre;
    double phase;
    QColor color;
  };
  // The centres lie on whole device pixels, the condition for equal pictures: at ratio 2 the point
  // (30.5, 29.5) is device pixel (61, 59).
  const Case cases[] = {
      {1, {30, 30}, 0, QColor(0x9A, 0xC1, 0xFB)},   {1, {29, 31}, 6, QColor(0xE5, 0xC6, 0x22)},
      {2, {30, 30}, 7.5, QColor(0x9A, 0xC1, 0xFB)}, {2, {30.5, 29.5}, 12, QColor(255, 90, 90, 200)},
      {3, {30, 30}, 14, QColor(0x9A, 0xC1, 0xFB)},
  };
  for (const Case& c : cases) {
    // A new store for each case starts the ring count at zero.
    charts::PulseMarkerPictures pictures;
    QImage drawn = blankAt(c.ratio), kept = blankAt(c.ratio), again = blankAt(c.ratio), stepped = blankAt(c.ratio);
    {
      QPainter painter(&drawn);
      charts::paintPulseMarker(painter, c.centre, c.color, c.phase);
    }
    {
      QPainter painter(&kept);
      pictures.paint(painter, c.centre, c.color, c.phase);
    }
    EXPECT_EQ(kept, drawn) << c.ratio << " " << c.phase;
    {
      QPainter painter(&again);
      // The shift of the painter and the shift of the centre cancel out, so the same device pixels
      // are hit while the centre passed in differs. A store that kept rings by that centre would
      // draw a second one.
      painter.translate(-4, 3);
      pictures.paint(painter, c.centre + QPointF(4, -3), c.color, c.phase + 0.2);
    }
    EXPECT_EQ(again, drawn) << c.ratio << " " << c.phase;
    EXPECT_EQ(pictures.ringsDrawn(), 1) << c.ratio << " " << c.phase;
    {
      QPainter painter(&stepped);
      pictures.paint(painter, c.centre, c.color, c.phase + 0.3);
    }
    // With phase steps of 0.5, 7.5 + 0.2 goes back to 7.5 but 7.5 + 0.3 goes on to 8. The picture
    // must change here, which shows that the phase is part of what a ring is kept by.
    EXPECT_NE(stepped, drawn) << c.ratio << " " << c.phase;
  }
}

// Kept texts draw what drawText draws at the snapped origin, at ratios 1 and 2 and at
// origins between device pixels, and lay each text out once.
TEST(ChartPaintTest, KeptTextsDrawWhatDrawTextDrawsAndAreLaidOutOnce) {
  QFont font;
  font.setPixelSize(12);
  const QString texts[] = {QStringLiteral("52%"), QStringLiteral("7%"), QStringLiteral("100%")};
  for (qreal ratio : {1.0, 2.0}) {
    charts::KeptTexts kept;
    int differ = 0;
    // The odd steps spread the 48 origins over many fractions of a pixel. The last one, near
    // (18.1, 33.7), still lies inside the 60 by 40 image.
    for (int i = 0; i < 48; ++i) {
      const QPointF at(10 + i * 0.173, 20 + i * 0.291);
      for (const QString& text : texts) {
        QImage a = blankAt(ratio, {60, 40}), b = blankAt(ratio, {60, 40});
        // Both images get the same hint, font and pen, so a difference can come only from the way
        // the text is drawn.
        for (QImage* image : {&a, &b}) {
          QPainter painter(image);
          painter.setRenderHint(QPainter::Antialiasing);
          painter.setFont(font);
          painter.setPen(QColor(0x9A, 0xC1, 0xFB));
          if (image == &a)
            painter.drawText(charts::KeptTexts::snapped(at), text);
          else
            kept.draw(painter, at, text);
        }
        if (a != b) ++differ;
      }
    }
    EXPECT_EQ(differ, 0) << ratio;
    // Three layouts serve 144 draws at this ratio, one for each text, so neither the origin nor a
    // new painter may cause a layout.
    EXPECT_EQ(kept.layouts(), 3) << ratio;
  }
  // The numbers fit a grid of 1/64: 2.99 * 64 = 191.36 becomes 191, and 191 / 64 = 2.984375, while
  // 0.005 * 64 = 0.32 becomes 0.
  EXPECT_EQ(charts::KeptTexts::snapped({1.0 / 200, 2.99}), QPointF(0, 2.984375));
}

TEST(ChartTransitionTest, MovesLinearlyFromTheShownPointsToTheNewOnes) {
  // Declared before the transition, the scheduler is destroyed after it.
  ManualScheduler scheduler;
  int frames = 0;
  charts::ChartTransition transition(150ms, curves::linear, [&] { ++frames; });
  // With nothing shown yet there is nothing to move from, so the first target stands at once.
  transition.setTarget({{{0, 0}, {1, 10}}});
  EXPECT_FALSE(transition.isRunning());
  EXPECT_EQ(transition.current(), (charts::PointSet{{{0, 0}, {1, 10}}}));

  // At 75 of 150 ms each old point is halfway: y goes from 0 to 4 through 2, and from 10 to 2
  // through 6.
  transition.setTarget({{{0, 4}, {1, 2}, {2, 6}}});
  scheduler.advance(75ms);
  EXPECT_EQ(transition.current(), (charts::PointSet{{{0, 2}, {1, 6}, {2, 6}}}));  // the new point stands at once
  EXPECT_GT(frames, 3);

  // A new target starts a full 150 ms from the points now shown, 2, 6 and 6, so the chart does not
  // jump. After 75 ms they have halved to 1, 3 and 3.
  transition.setTarget({{{0, 0}, {1, 0}, {2, 0}}});  // from the midpoint
  scheduler.advance(75ms);
  EXPECT_EQ(transition.current(), (charts::PointSet{{{0, 1}, {1, 3}, {2, 3}}}));
  scheduler.advance(75ms);
  EXPECT_FALSE(transition.isRunning());
  EXPECT_EQ(transition.current(), (charts::PointSet{{{0, 0}, {1, 0}, {2, 0}}}));
  scheduler.advance(16ms);  // the last frame ends the frames
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

}  // namespace
}  // namespace lumaro::test
