/*
 * Exercises the small platform helpers: opening links, judging whether the machine is online,
 * naming the operating system, and the text and geometry helpers of the widgets. Where a helper
 * would reach a browser or the network, the test passes in a fake that records the call or gives a
 * fixed answer. The others get literal input and are compared with literal results, apart from
 * getOSInfo, which takes no input, and the geometry test, which shows real widgets and so needs a
 * running QApplication.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "app/gui/ui_utils.h"
#include "app/support/my_logger_capture.h"
#include "app/utils/connectivity.h"
#include "app/utils/os_info.h"
#include "app/utils/url_utils.h"

namespace app {
namespace {

// Records the address before answering, so a launch that fails still leaves its entry in opened.
class FakeUrlLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened.push_back(url);
    return succeeds;
  }
  std::vector<QUrl> opened;
  bool succeeds = true;
};

// Turns the thrown message into a value to compare. Empty text means no LaunchException came; an
// exception of another type passes through and fails the test.
std::string LaunchFailure(const QString& address, UrlLauncher& launcher) {
  try {
    launchInBrowser(address, launcher);
  } catch (const LaunchException& e) {
    return e.what();
  }
  return {};
}

TEST(LaunchInBrowser, OpensAbsoluteHttpsAddresses) {
  FakeUrlLauncher launcher;
  launchInBrowser(QStringLiteral("https://example.org/policy?lang=en#top"), launcher);
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("https://example.org/policy?lang=en#top")));
}

TEST(LaunchInBrowser, RefusesEverythingElseWithoutOpeningIt) {
  lumaro::test::CapturedLogs logs;
  FakeUrlLauncher launcher;
  // Each address fails in its own way, such as another scheme, no scheme, no host or a space in
  // the host. The message repeats the address unchanged, so the empty one gives "Could not launch
  // " with its trailing blank.
  for (const char* address :
       {"http://example.org/", "file:///etc/passwd", "javascript:alert(1)", "/downloads", "example.org",
        "https:///nohost", "", "HTTPS//example.org", "mailto:ann@example.org", "https://exa mple.org/"}) {
    EXPECT_EQ(LaunchFailure(QString::fromLatin1(address), launcher), std::string("Could not launch ") + address)
        << address;
  }
  EXPECT_TRUE(launcher.opened.empty());
  const auto stored = logs.provider().getAll();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 10u);
  EXPECT_TRUE(logs.lines.front().contains(QLatin1String("http://example.org/")));
}

TEST(LaunchInBrowser, PlatformFailureIsReported) {
  FakeUrlLauncher launcher;
  // The address itself is acceptable here, so the exception can come only from the launcher's
  // false.
  launcher.succeeds = false;
  EXPECT_EQ(LaunchFailure(QStringLiteral("https://example.org/"), launcher), "Could not launch https://example.org/");
}

class FakeConnectivity final : public Connectivity {
 public:
  explicit FakeConnectivity(std::set<ConnectionKind> kinds) : kinds_(std::move(kinds)) {}
  std::set<ConnectionKind> connectionKinds() const override { return kinds_; }

 private:
  std::set<ConnectionKind> kinds_;
};

TEST(Connectivity, OnlineWithWifiMobileEthernetOrVpn) {
  using K = ConnectionKind;
  // One counting kind is enough: Bluetooth alone is offline, Bluetooth with Vpn is online.
  const std::vector<std::pair<std::set<K>, bool>> cases{
      {{}, false},         {{K::Other}, false},   {{K::Bluetooth}, false}, {{K::Wifi}, true},
      {{K::Mobile}, true}, {{K::Ethernet}, true}, {{K::Vpn}, true},        {{K::Bluetooth, K::Vpn}, true},
  };
  for (const auto& [kinds, online] : cases) {
    EXPECT_EQ(isInternetConnectionAvailable(FakeConnectivity(kinds)), online);
  }
}

TEST(OsInfo, NameAndVersionFromOsRelease) {
  // NAME wins over PRETTY_NAME and VERSION over VERSION_ID; the next case has no VERSION and falls
  // back to VERSION_ID.
  EXPECT_EQ(osInfoFromOsRelease(QStringLiteral("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                               "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                               "VERSION=\"12 (bookworm)\"\nID=debian\n")),
            QStringLiteral("Debian GNU/Linux v12 (bookworm)"));
  EXPECT_EQ(osInfoFromOsRelease(QStringLiteral("NAME=Arch\nVERSION_ID=rolling\n")), QStringLiteral("Arch vrolling"));
  EXPECT_EQ(osInfoFromOsRelease(QStringLiteral("# nothing\n")), QString());
  EXPECT_FALSE(getOSInfo().isEmpty());
}

TEST(UiUtils, FormatNumberPadsToTwoCharacters) {
  // The minus sign counts towards the width, so 7 becomes "07" but -3 stays. Zero is the exception
  // and is not padded.
  const std::vector<std::pair<long long, const char*>> cases{
      {0, "0"}, {7, "07"}, {12, "12"}, {123, "123"}, {-3, "-3"}, {-12, "-12"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(formatNumber(value), QLatin1String(text));
  }
}

TEST(UiUtils, CapitalizeUpperCasesOnlyTheFirstNonBlankCharacter) {
  // The search stops at the first non-blank character even if it has no upper case, so "1male" is
  // unchanged.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"male", "Male"},
      {" male", " Male"},
      {"  male", "  Male"},
      {"under 12", "Under 12"},
      {"above fifty", "Above fifty"},
      {"1male", "1male"},
      {"", ""},
      {"   ", "   "},
      {"женский", "Женский"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(capitalize(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
  }
}

TEST(UiUtils, SizesAndOffsetsOfLaidOutWidgets) {
  EXPECT_EQ(getSizes(nullptr), QSize(0, 0));
  EXPECT_EQ(getOffsets(nullptr), std::nullopt);

  // Declared before its child so that the child is destroyed first; a parent deletes the children
  // it still has, and this one is on the stack.
  QWidget window;
  window.setGeometry(100, 50, 300, 200);
  QWidget child(&window);
  child.setGeometry(10, 20, 40, 30);
  window.show();
  EXPECT_EQ(getSizes(&child), QSize(40, 30));
  const auto bounds = getOffsets(&child);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(bounds->size(), QSize(40, 30));
  // Offsets are in screen coordinates. They are compared through mapToGlobal, not with 110 and 70,
  // because the window system may place the window elsewhere.
  EXPECT_EQ(bounds->topLeft(), window.mapToGlobal(QPoint(10, 20)));
}

}  // namespace
}  // namespace app
