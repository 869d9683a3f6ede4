/*
 * Checks the Qt tray service: the menu built from a list of items, the tooltip text, and how the
 * service behaves on a desktop with no tray. The menu tests share one item list, whose quit entry
 * counts its calls through a pointer, so a test can tell whether an entry acted. The last test
 * renders the menu to image files.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPixmap>

#include "app_test_paths.h"
#include "host/tray_service_qt.h"

namespace lumaro::test {
namespace {

using platform::TrayMenuItem;

// Gives four items when connected and three when not, so the positions after the first shift by
// one. The quit entry keeps the pointer, so the counter must outlive any menu built from the list.
std::vector<TrayMenuItem> deviceMenu(bool connected, int* quits) {
  std::vector<TrayMenuItem> items;
  items.push_back({.text = QStringLiteral("Lumaro BCI 1.4.2"), .enabled = false});
  if (connected) items.push_back({.text = QStringLiteral("Headband 87%"), .enabled = false});
  items.push_back({.kind = TrayMenuItem::Kind::separator, .text = {}});
  items.push_back({.text = QStringLiteral("Quit app"), .enabled = true, .chosen = [quits] { ++*quits; }});
  return items;
}

TEST(QtTrayServiceTest, MenuHoldsLabelsSeparatorsAndOnlyEnabledEntriesAct) {
  int quits = 0;
  auto menu = host::BuildTrayMenu(deviceMenu(true, &quits));
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Lumaro BCI 1.4.2"));
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_FALSE(actions[1]->isEnabled());
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_TRUE(actions[3]->isEnabled());
  // Qt ignores trigger() on a disabled action, so the count stays at 0; the enabled quit entry
  // then raises it to 1.
  actions[0]->trigger();
  EXPECT_EQ(quits, 0);
  actions[3]->trigger();
  EXPECT_EQ(quits, 1);
}

// With an empty title the tooltip is the name alone, with no trailing line break.
TEST(QtTrayServiceTest, TitleIsTheTooltipsSecondLine) {
  EXPECT_EQ(host::TrayToolTip(QStringLiteral("Lumaro BCI"), QString()), QStringLiteral("Lumaro BCI"));
  EXPECT_EQ(host::TrayToolTip(QStringLiteral("Lumaro BCI"), QStringLiteral("73%")), QStringLiteral("Lumaro BCI\n73%"));
}

TEST(QtTrayServiceTest, WithoutATrayOnTheDesktopNoIconIsMadeAndCallsGoNowhere) {
  auto tray = host::MakeQtTrayService();
  // The rest of the test holds only where there is no tray, so it stops here if one is found.
  ASSERT_FALSE(tray->Available());  // the offscreen platform has no tray
  EXPECT_FALSE(
      tray->Create(QStringLiteral("id"), QString(), QStringLiteral("missing.ico"), QStringLiteral("Lumaro BCI")));
  int quits = 0;
  // These calls follow a failed Create, so each has to cope with having no icon; the final count
  // shows that none of them ran the quit entry.
  tray->SetMenu(deviceMenu(true, &quits));
  tray->PopUpMenu();
  tray->SetTitle(QStringLiteral("50%"));
  tray->Remove();
  auto watch = tray->Watch([](const QString&) {});
  EXPECT_EQ(quits, 0);
}

// The gallery: the menu with and without a connected device.
TEST(QtTrayServiceTest, MenuScreenshots) {
  // The macro must expand to a string literal, since it is joined to "/tray" at compile time.
  const QString folder = QStringLiteral(LUMARO_SCREENSHOT_DIR "/tray");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (bool connected : {true, false}) {
    int quits = 0;
    auto menu = host::BuildTrayMenu(deviceMenu(connected, &quits));
    // The menu is never popped up, so it is sized to its contents here before being drawn off
    // screen.
    menu->adjustSize();
    const QPixmap shot = menu->grab();
    // The connected menu has one more entry, hence the higher bound; an empty or collapsed menu
    // would fall below either.
    EXPECT_GT(shot.height(), connected ? 60 : 40);
    const QString name =
        connected ? QStringLiteral("tray_menu_connected.png") : QStringLiteral("tray_menu_disconnected.png");
    EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name));
  }
}

}  // namespace
}  // namespace lumaro::test
