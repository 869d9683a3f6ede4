/*
 * Tests the kit's hand-drawn parts and the animations that drive them. Ring, slider and stripe
 * geometry come from plain functions, so most cases compare numbers and need no image. The
 * animated widgets run on the fixture's scheduler, which the tests advance by hand. Its count of
 * pending timers shows whether something at rest or hidden still asks for frames.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

#include "app/component_library/bci_progress_indicator.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/curves.h"
#include "app/component_library/kit_animation.h"
#include "app/component_library/painters.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

TEST(PaintersTest, RingClampsAtNinetySevenPercentAndDrawsNothingAtZero) {
  const std::pair<double, double> cases[] = {{-0.5, 0}, {0, 0}, {0.5, 0.5}, {0.97, 0.97}, {1, 0.97}, {3, 0.97}};
  for (const auto& [progress, share] : cases) {
    // The stroke of 4 is centred on the ring's line, so the box is inset by 2 on each side of the
    // 48 wide circle, which leaves 44. Progress is held between 0 and 0.97: for 1 and for 3 the
    // sweep is 0.97 * 2 * pi, about 6.09.
    const RingGeometry ring = gradientRingGeometry(24, 4, progress);
    EXPECT_NEAR(ring.sweep, share * 2 * M_PI, 1e-12) << progress;
    EXPECT_EQ(ring.box, QRectF(2, 2, 44, 44));
    EXPECT_EQ(ring.startAngle, 1.0);
  }
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    GradientCircularProgressPainter(24, 4, 0).paint(painter);
  }
  // Every pixel is checked, since even a small dot left at the starting point would be wrong at
  // zero progress.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

class ProgressIndicatorTest : public KitFixture {};

// Growth takes the first second and follows the square of the time, so half a second gives 0.5 *
// 0.5 = 0.25. Rotation stays at 0 until the growth is done.
TEST_F(ProgressIndicatorTest, GrowsAlongEaseInThenOnlySpins) {
  BciProgressIndicator indicator(24, 4);
  EXPECT_EQ(indicator.progress(), 0);
  scheduler.advance(500ms);
  EXPECT_NEAR(indicator.progress(), 0.25, 1e-9);
  EXPECT_EQ(indicator.rotation(), 0);
  scheduler.advance(500ms);
  EXPECT_EQ(indicator.progress(), 1);
  EXPECT_NEAR(gradientRingGeometry(24, 4, indicator.progress()).sweep, 0.97 * 2 * M_PI, 1e-12);
  scheduler.advance(250ms);
  EXPECT_NEAR(indicator.rotation(), 0.25, 1e-9);
  // One turn takes a second, so a further 1000 ms brings the rotation back to 0.25. It is a share
  // of a turn and does not add up over turns.
  scheduler.advance(1000ms);
  EXPECT_NEAR(indicator.rotation(), 0.25, 1e-9);
  EXPECT_EQ(indicator.progress(), 1);
}

// A hidden ring (another tab's, a page's waiting view) runs no frames; shown again, it
// stands where its time puts it.
TEST_F(ProgressIndicatorTest, RunsFramesOnlyWhileShown) {
  QWidget page;
  auto* indicator = new BciProgressIndicator(12, 4, &page);
  EXPECT_FALSE(indicator->isTicking());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  page.show();
  EXPECT_TRUE(indicator->isTicking());
  // 1000 ms of growth and 250 ms of spinning give a quarter turn.
  scheduler.advance(1250ms);
  EXPECT_NEAR(indicator->rotation(), 0.25, 1e-9);
  page.hide();
  EXPECT_FALSE(indicator->isTicking());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  // Hidden time counts too: these 250 ms run no frames, yet the ring stands at 0.25 + 0.25 = 0.5
  // when it is shown again.
  scheduler.advance(250ms);
  page.show();
  EXPECT_TRUE(indicator->isTicking());
  EXPECT_NEAR(indicator->rotation(), 0.5, 1e-9);
}

class KitAnimationTest : public KitFixture {};

// An animation runs its frames for its duration only: at rest, and asked for the value it
// rests at, nothing ticks; the curve and duration stay as given.
TEST_F(KitAnimationTest, TicksOnlyWhileMovingAlongItsCurve) {
  int frames = 0;
  KitAnimation animation(0, 300ms, curves::easeIn, [&] { ++frames; });
  animation.animateTo(0);
  EXPECT_FALSE(animation.isRunning());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  animation.animateTo(1);
  EXPECT_EQ(scheduler.pendingTimers(), 1u);
  // 144 is a multiple of the 16 ms used as one frame further down, so the value is read right at a
  // frame, at 0.48 of the duration.
  scheduler.advance(144ms);
  EXPECT_NEAR(animation.value(), curves::easeIn(144.0 / 300), 1e-12);
  // This goes past the 300 ms, and the value must end at exactly 1 without overshooting.
  scheduler.advance(200ms);
  EXPECT_EQ(animation.value(), 1);
  EXPECT_FALSE(animation.isRunning());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  // The count is taken at rest, so a later target equal to the resting value must leave it
  // unchanged even after a second.
  const int atRest = frames;
  animation.animateTo(1);
  scheduler.advance(1s);
  EXPECT_EQ(frames, atRest);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);

  // Sent away and called back before it moved: it rests at once, with one last frame.
  animation.animateTo(0);
  animation.animateTo(1);
  EXPECT_FALSE(animation.isRunning());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  EXPECT_EQ(frames, atRest + 1);
  EXPECT_EQ(animation.value(), 1);
  // Called back halfway, it runs back from where it stands.
  animation.animateTo(0);
  scheduler.advance(160ms);
  // The value now shown is kept to prove that the way back starts here: one frame later it must be
  // greater, where a restart from 0 would make it smaller.
  const double halfway = animation.value();
  animation.animateTo(1);
  EXPECT_TRUE(animation.isRunning());
  scheduler.advance(16ms);
  EXPECT_GT(animation.value(), halfway);
  scheduler.advance(400ms);
  EXPECT_EQ(animation.value(), 1);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// A tap's shrink and return leave no timer behind, and a new action on a shell at rest
// starts none.
TEST_F(KitAnimationTest, APressedShellComesToRest) {
  QWidget window;
  window.resize(200, 100);
  auto* child = new QWidget;
  auto* tap = new BciScaleTap(
      child, [] {}, 0.97, &window);
  tap->setGeometry(0, 0, 200, 100);
  window.show();
  QTest::mousePress(tap, Qt::LeftButton, {}, QPoint(100, 50));
  // The button is still held while time passes, so the shell has to stay shrunk and not spring
  // back by itself.
  scheduler.advance(400ms);
  EXPECT_NEAR(tap->currentScale(), 0.97, 1e-9);
  QTest::mouseRelease(tap, Qt::LeftButton, {}, QPoint(100, 50));
  scheduler.advance(400ms);
  EXPECT_EQ(tap->currentScale(), 1);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  tap->setOnPressed([] {});
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(PaintersTest, SliderTable) {
  struct Case {
    const char* name;
    SliderPainterOptions options;
    double start, end, thumb, thickness, thumbRadius;
  };
  // A value maps to value / maxValue of the width 200, so a range of 25 to 75 out of 100 runs from
  // 50 to 150. What lies outside is held to the ends: a value of 150 puts the thumb at 200. The
  // height of 20 puts the centre line at 10.
  const QSizeF size(200, 20);
  const Case cases[] = {
      {"inside", {.value = 50, .rangeStart = 25, .rangeEnd = 75, .maxValue = 100}, 50, 150, 100, 2, 5},
      {"large", {.value = 0, .rangeStart = 0, .rangeEnd = 100, .maxValue = 100, .isLarge = true}, 0, 200, 0, 4, 10},
      {"value above max", {.value = 150, .rangeStart = 0, .rangeEnd = 10, .maxValue = 100}, 0, 20, 200, 2, 5},
      {"range outside", {.value = -5, .rangeStart = -20, .rangeEnd = 130, .maxValue = 100}, 0, 200, 0, 2, 5},
      {"max zero", {.value = 5, .rangeStart = 1, .rangeEnd = 5, .maxValue = 0}, 0, 0, 0, 2, 5},
      {"max negative", {.value = 5, .rangeStart = 1, .rangeEnd = 5, .maxValue = -10}, 0, 0, 0, 2, 5},
  };
  // For a maximum of zero or below, highlight and thumb all stand at 0, so there is no division by
  // zero and no mirrored slider.
  for (const auto& c : cases) {
    const SliderGeometry g = sliderGeometry(c.options, size);
    EXPECT_DOUBLE_EQ(g.highlightStart, c.start) << c.name;
    EXPECT_DOUBLE_EQ(g.highlightEnd, c.end) << c.name;
    EXPECT_DOUBLE_EQ(g.thumbCentre.x(), c.thumb) << c.name;
    EXPECT_DOUBLE_EQ(g.thumbCentre.y(), 10) << c.name;
    EXPECT_DOUBLE_EQ(g.thickness, c.thickness) << c.name;
    EXPECT_DOUBLE_EQ(g.thumbRadius, c.thumbRadius) << c.name;
    // The track has the full width whatever the values are, and is centred on y 10: a thickness of
    // 4 runs from 8 to 12.
    EXPECT_EQ(g.track, QRectF(0, 10 - c.thickness / 2, 200, c.thickness)) << c.name;
  }
}

// The two 4s make a period of 8 across the stripes. Measured along an edge at 45 degrees that is 8
// * sqrt(2), about 11.31.
TEST(PaintersTest, SeventeenStripesElevenPointThreeOneApart) {
  const auto lines = stripeLines(QSizeF(100, 40), 4, 4);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines.front().length(), 0);
  // The lines run from the left edge to the top edge. Both ends move on by the same step, which
  // keeps the stripes parallel. The loop starts at 1 because each line is compared with the one
  // before it.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i].p1().y() - lines[i - 1].p1().y(), 11.31, 0.005);
    EXPECT_NEAR(lines[i].p2().x() - lines[i - 1].p2().x(), 11.31, 0.005);
    EXPECT_EQ(lines[i].p1().x(), 0);
    EXPECT_EQ(lines[i].p2().y(), 0);
  }
}

}  // namespace
}  // namespace lumaro::test
