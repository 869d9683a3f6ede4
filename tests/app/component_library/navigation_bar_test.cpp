/*
 * Checks which tabs the bottom navigation shows and which one it marks as the balance switch
 * changes. The tab list is first tested as a plain function of the state. A real bar is then built
 * under a root widget that provides a fake bloc, and the test changes that bloc's state to see the
 * bar follow.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/component_library/bci_bottom_navigation_bar.h"
#include "app/component_library/bci_tab_bar.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

class NavigationBarTest : public KitFixture {
 protected:
  QWidget root;
  std::shared_ptr<FakeExperimentalBloc> experimental = std::make_shared<FakeExperimentalBloc>();
  NavigationBarTest() {
    // The provider returns the one shared bloc, so a state set through the fixture reaches the
    // bar. It is registered on root before a bar is built as root's child.
    provide<ExperimentalBloc>(&root, [this] { return experimental; });
  }
  static std::vector<QString> labels(const BciBottomNavigationBar& bar) {
    std::vector<QString> out;
    for (auto* tab : bar.tabs()) out.push_back(tab->label());
    return out;
  }
};

// An index does not name a fixed tab: 3 is Tracking without balance and Balance with it, which
// moves Tracking to 4. Code that wants Tracking has to ask for its index by state.
TEST_F(NavigationBarTest, TabsWithAndWithoutBalance) {
  ExperimentalState off;
  ExperimentalState on{.enableBalance = true};
  EXPECT_EQ(navigationTabs(off).size(), 4u);
  EXPECT_EQ(navigationTabs(off).back(), (NavigationTab{3, "assets/svg/tab_bar_productivity.svg", "Tracking"}));
  ASSERT_EQ(navigationTabs(on).size(), 5u);
  EXPECT_EQ(navigationTabs(on)[3], (NavigationTab{3, "assets/svg/tab_bar_productivity.svg", "Balance"}));
  EXPECT_EQ(navigationTabs(on)[4].index, 4);
  EXPECT_EQ(newTrackingTabIndex(on), 4);
  EXPECT_EQ(newTrackingTabIndex(off), 3);
}

TEST_F(NavigationBarTest, LoadsTheSwitchesAndFollowsThem) {
  // The stored state is set before the bar is built, so the bar must come up with five tabs
  // without a later change.
  experimental->stored = {.kind = ExperimentalState::Kind::data, .enableBalance = true};
  std::vector<int> taps;
  auto* bar = new BciBottomNavigationBar(
      4, [&](int i) { taps.push_back(i); }, &root);
  root.resize(390, 100);
  root.show();
  const std::vector<QString> five = {"Home", "Monitoring", "Training", "Balance", "Tracking"};
  EXPECT_EQ(labels(*bar), five);
  EXPECT_TRUE(bar->tabs()[4]->isSelected());
  EXPECT_EQ(bar->tabs()[4]->color(), QColor(Qt::white));
  EXPECT_EQ(bar->tabs()[0]->color(), QColor(0xFF6D6D6D));

  QTest::mouseClick(bar->tabs()[2]->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(taps, std::vector<int>{2});

  experimental->set({.kind = ExperimentalState::Kind::done, .enableBalance = false});
  const std::vector<QString> four = {"Home", "Monitoring", "Training", "Tracking"};
  EXPECT_EQ(labels(*bar), four);
  for (auto* tab : bar->tabs()) EXPECT_FALSE(tab->isSelected());  // 4 matches no tab now
  // The bar does not move its selection when a tab goes away. Its owner has to pass the new index,
  // 3 for Tracking in this state.
  bar->setCurrentIndex(3);
  EXPECT_TRUE(bar->tabs()[3]->isSelected());
}

}  // namespace
}  // namespace lumaro::test
