/*
 * Fixes the rounding rules of the sliders on bare numbers first, then checks that the single and
 * the double slider follow them. Most widget tests hand values to dragTo(), which leaves out the
 * geometry; the last one uses mouse events on the track and works out the expected value from the
 * pointer's position. Reported values, labels and the shared list are all compared after snapping.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/component_library/settings_slider.h"
#include "app/component_library/slider_rules.h"
#include "app/support/kit_fixture.h"
#include "app/theme/design_units.h"

#include <cmath>

namespace lumaro::test {
namespace {

using namespace design_literals;

TEST(SliderRulesTest, DivisionsAndSingleSnap) {
  // The count depends on the step alone, as 100 divided by it: 100 / 5 is 20 and 100 / 0.2 is 500.
  const std::pair<double, int> divisions[] = {{10, 10}, {5, 20}, {1, 100}, {0.2, 500}};
  for (const auto& [step, count] : divisions) EXPECT_EQ(sliderDivisions(step), count) << step;
  // Halves go away from zero: 45 / 10 is 4.5 and gives 50, and -45 gives -50. The tolerance is
  // needed because 17 * 0.2 is not exactly 3.4 in a double.
  const std::tuple<double, double, double> snaps[] = {
      {44.9, 10, 40}, {45, 10, 50}, {-45, 10, -50}, {117, 5, 115}, {7.5, 5, 10}, {3.39, 0.2, 3.4},
  };
  for (const auto& [v, step, expected] : snaps) EXPECT_NEAR(snapToStep(v, step), expected, 1e-9) << v;
}

TEST(SliderRulesTest, RangeSnap) {
  struct Case {
    double s, e, min, max, step, start, end;
  };
  // Both ends are snapped first and then kept apart: 3.31 and 3.35 both snap to 3.4, so the end
  // moves up to 3.6. At the top the end has no room, so 100 and 100 become 95 and 100.
  const Case cases[] = {
      {60, 60, 0, 100, 5, 60, 65},     // start dragged onto the end
      {100, 100, 0, 100, 5, 95, 100},  // both at the top
      {22, 78, 0, 100, 5, 20, 80},    {3.31, 3.35, 0, 10, 0.2, 3.4, 3.6},
      {10, 10, 0, 10, 0.2, 9.8, 10},  {5, 5, 0, 10, 0.1, 5, 5.2},  // a step below 0.2 keeps 0.2 apart
      {-3, 120, 0, 100, 5, -5, 100},
  };
  for (const auto& c : cases) {
    const auto [s, e] = snapRange(c.s, c.e, c.min, c.max, c.step);
    EXPECT_NEAR(s, c.start, 1e-9) << c.s << " " << c.e;
    EXPECT_NEAR(e, c.end, 1e-9) << c.s << " " << c.e;
  }
  // With "%" the fraction is cut off and not rounded, so 72.9 shows as 72%. With the other signs
  // here one decimal stays, which also hides the rounding error of 3.4000000000000004.
  EXPECT_EQ(rangeLabel(3.4000000000000004, ""), QStringLiteral("3.4"));
  EXPECT_EQ(rangeLabel(72, " "), QStringLiteral("72.0 "));
  EXPECT_EQ(rangeLabel(72.9, "%"), QStringLiteral("72%"));
}

class SlidersTest : public KitFixture {};

TEST_F(SlidersTest, SingleSliderReportsSnappedValuesAndRestBounds) {
  std::vector<double> reported;
  SettingsSlider slider(
      {.value = 30, .min = 0, .max = 100, .step = 10, .onChanged = [&](double v) { reported.push_back(v); }});
  slider.dragTo(44.9);
  slider.dragTo(45);
  EXPECT_EQ(reported, (std::vector<double>{40, 50}));
  EXPECT_EQ(slider.endLabel(), QStringLiteral("50%"));

  // In this mode the labels show the bounds 5 and 30, and dragging to 17 does not change them.
  SettingsSlider rest(
      {.value = 12, .min = 5, .max = 30, .step = 1, .valueSign = "", .noBackground = true, .isRestInTracking = true});
  rest.dragTo(17);
  EXPECT_EQ(rest.startLabel(), QStringLiteral("5"));
  EXPECT_EQ(rest.endLabel(), QStringLiteral("30"));
}

TEST_F(SlidersTest, DoubleSliderWritesTheScreensListAndGuardsTheSwitch) {
  // The slider writes into this very array, so the test sees the new pair through its own pointer
  // as well as through the callback.
  auto values = std::make_shared<std::array<double, 2>>(std::array<double, 2>{20, 80});
  std::vector<std::array<double, 2>> reported;
  std::vector<bool> toggles;
  SettingsDoubleSlider slider({.values = values,
                               .min = 0,
                               .max = 100,
                               .step = 5,
                               .onChanged = [&](const auto& v) { reported.push_back(v); },
                               .valueSign = "%",
                               .isCustomPreset = true,
                               .isEnableSelect = false,
                               .onPressedToggle = [&](bool on) { toggles.push_back(on); }});
  slider.dragTo(60, 60);
  EXPECT_EQ(*values, (std::array<double, 2>{60, 65}));
  EXPECT_EQ(reported.back(), *values);
  EXPECT_EQ(slider.startLabel(), QStringLiteral("60%"));

  // With isEnableSelect false the switch refuses to go on, yet the callback still hears of the
  // attempt.
  slider.flipSwitch(true);
  EXPECT_FALSE(slider.switchOn());
  EXPECT_EQ(toggles, std::vector<bool>{true});

  // Switching off is allowed in the same state; the guard works in one direction.
  SettingsDoubleSlider on({.values = values, .isCustomPreset = true, .isEnableSelect = false, .isSelected = true});
  on.flipSwitch(false);
  EXPECT_FALSE(on.switchOn());
}

// The pulse range (40 to 150, step 5) has 20 divisions of 5.5: a drag lands on the
// division nearest the pointer, and the value reported is that division snapped to 5,
// as on the single slider; between divisions the thumb does not follow the pointer.
TEST_F(SlidersTest, DoubleSliderMovesFromDivisionToDivision) {
  auto values = std::make_shared<std::array<double, 2>>(std::array<double, 2>{40, 150});
  SettingsDoubleSlider slider({.values = values, .min = 40, .max = 150, .step = 5, .valueSign = " "});
  slider.resize(390, slider.sizeHint().height());
  slider.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
  auto* track = slider.findChild<QWidget*>(QStringLiteral("rangeTrack"));
  ASSERT_NE(track, nullptr);
  const double r = 12_r;
  // The middle of a thumb travels from r to the width less r, so x equal to r stands for 40.
  const double usable = track->width() - 2 * r;
  const int y = track->height() / 2;
  int checked = 0;
  // Stays in the left half, so that the pointer keeps to the low thumb's side, far from the high
  // one at 150.
  for (int x = qCeil(r); x < qCeil(r + usable / 2); x += 3) {
    (*values) = {40, 150};
    // The values were just put back to 40 and 150, so the low thumb is at the left end, under this
    // press.
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(qCeil(r) + 1, y));
    QTest::mouseMove(track, QPoint(x, y));
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(x, y));
    // Division 3, for example, lies at 40 + 16.5 = 56.5, which snaps to 55.
    const double division = std::round((x - r) / usable * 20);
    EXPECT_DOUBLE_EQ((*values)[0], snapToStep(40 + 5.5 * division, 5)) << "at x " << x;
    ++checked;
  }
  // Makes sure the loop ran: on a track that is too narrow it would check little or nothing and
  // still pass.
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace lumaro::test
