// The visibility watcher: the fraction follows the current tab, hiding, the window's
// minimised state and clipping by the parent.

#include <gtest/gtest.h>

#include <QStackedWidget>

#include <vector>

#include "app/gui/visibility_watcher.h"

namespace {

TEST(VisibilityWatcher, FractionFollowsTabsHidingMinimisingAndClipping) {
  std::vector<double> reports;
  QWidget window;
  window.resize(390, 766);
  auto* tabs = new QStackedWidget(&window);
  tabs->setGeometry(0, 0, 390, 700);
  auto* first = new QWidget;
  auto* tracking = new QWidget;
  tabs->addWidget(first);
  tabs->addWidget(tracking);
  visibilityWatcher().watch(tracking, QStringLiteral("Tracking-screen"), [&](const VisibilityInfo& info) {
    EXPECT_EQ(info.key, QStringLiteral("Tracking-screen"));
    reports.push_back(info.visibleFraction);
  });
  ASSERT_EQ(reports, std::vector<double>{0});  // not shown yet
  window.show();
  tabs->setCurrentIndex(1);
  EXPECT_DOUBLE_EQ(reports.back(), 1.0);
  tabs->setCurrentIndex(0);
  EXPECT_DOUBLE_EQ(reports.back(), 0.0);
  tabs->setCurrentIndex(1);
  EXPECT_DOUBLE_EQ(reports.back(), 1.0);
  // A page covering the screen hides it.
  tabs->hide();
  EXPECT_DOUBLE_EQ(reports.back(), 0.0);
  tabs->show();
  EXPECT_DOUBLE_EQ(reports.back(), 1.0);
  window.setWindowState(Qt::WindowMinimized);
  EXPECT_DOUBLE_EQ(visibleFraction(tracking), 0.0);
  window.setWindowState(Qt::WindowNoState);
  EXPECT_DOUBLE_EQ(visibleFraction(tracking), 1.0);
  // Half of it lies outside its parent.
  auto* clipped = new QWidget(&window);
  clipped->setGeometry(0, 383, 390, 766);
  clipped->show();
  EXPECT_DOUBLE_EQ(visibleFraction(clipped), 0.5);
}

}  // namespace
