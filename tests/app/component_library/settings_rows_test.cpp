/*
 * Checks the policy line, the fetching of policies and the tappable settings rows, on widgets
 * built directly in the test rather than opened by a router. What a tap or request brings about is
 * caught in local lists and counters through callbacks, a recording launcher or the container's
 * API service. Most of these lists are compared whole, so a missing, repeated or reordered call
 * fails.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/component_library/policy_url.h"
#include "app/component_library/settings_rows.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/kit_fixture.h"
#include "app/utils/url_utils.h"

namespace lumaro::test {
namespace {

class PolicyLinkLauncher final : public app::UrlLauncher {
 public:
  // The address is recorded before the answer is given, so the one for the failing host appears in
  // the list too. That lets a test tell an address that was tried and failed from one that was
  // refused earlier.
  bool openUrl(const QUrl& url) override {
    opened.push_back(url.toString());
    return url.host() != QStringLiteral("broken.example");
  }
  std::vector<QString> opened;
};

class SettingsRowsTest : public KitFixture {};

TEST_F(SettingsRowsTest, PolicyLinkOpensEveryHttpsDocument) {
  PolicyLinkLauncher launcher;
  // Of the five entries three reach the launcher: the one without an address and the http one are
  // dropped, and the failure of the second does not end the loop.
  PolicyUrl line({{QStringLiteral("https://docs.example/terms"), QStringLiteral("Terms")},
                  {QStringLiteral("https://broken.example/privacy"), QStringLiteral("Privacy")},
                  {std::nullopt, QStringLiteral("No address")},
                  {QStringLiteral("http://docs.example/plain"), QStringLiteral("Plain")},
                  {QStringLiteral("https://docs.example/data"), QStringLiteral("Data")}},
                 QStringLiteral("By registering, you agree to the"), &launcher);
  line.show();
  QTest::mouseClick(line.link(), Qt::LeftButton, {}, QPoint(3, 3));
  // The failing one and the refused http address do not stop the others.
  const std::vector<QString> expected = {"https://docs.example/terms", "https://broken.example/privacy",
                                         "https://docs.example/data"};
  EXPECT_EQ(launcher.opened, expected);
  // Called directly, with a launcher that accepts all three addresses, it returns 3.
  EXPECT_EQ(openPolicies({{QStringLiteral("https://a.example/1"), {}},
                          {QStringLiteral("https://a.example/2"), {}},
                          {QStringLiteral("https://a.example/3"), {}}},
                         launcher),
            3);
}

// The terms line stands on one line when the row has room for it, and wraps only in a
// narrower row.
TEST_F(SettingsRowsTest, PolicyLineWrapsOnlyWhenItDoesNotFit) {
  PolicyUrl line({{QStringLiteral("https://docs.example/terms"), QStringLiteral("Terms")}},
                 QStringLiteral("By registering, you agree to the"));
  auto* lead = line.findChild<QLabel*>(QStringLiteral("policyLead"));
  ASSERT_NE(lead, nullptr);
  // Taken from the label's own font, so the limits below hold whatever font the test machine has.
  const int oneLine = lead->fontMetrics().lineSpacing();
  line.resize(390, line.sizeHint().height());
  line.show();
  // Lets the layout run, without which the label's width and height would not be final.
  QApplication::processEvents();
  EXPECT_GE(lead->width(), lead->fontMetrics().horizontalAdvance(lead->text()));
  EXPECT_LT(lead->height(), 2 * oneLine) << "one line";

  // Asks the label for its height at 80 pixels without resizing anything.
  EXPECT_GE(lead->heightForWidth(80), 2 * oneLine) << "a narrow row wraps it";
}

TEST_F(SettingsRowsTest, GetPoliciesThroughTheContainersService) {
  auto api = containerApiService();
  const std::vector<DocumentData> list = {{QStringLiteral("https://docs.example/t"), QStringLiteral("T")}};
  struct Case {
    BaseApiService::DocumentsResult answer;
    std::optional<std::size_t> documents;  // none: an error
  };
  // The flag decides as well as the list: the same one document with false gives a success with no
  // documents. Only the unexpected value becomes an error.
  const Case cases[] = {
      {DocumentsResponse{list, true}, 1},
      {DocumentsResponse{list, false}, 0},
      {std::unexpected(QStringLiteral("no route to host")), std::nullopt},
  };
  for (const auto& c : cases) {
    api->documents = c.answer;
    std::optional<PoliciesResult> got;
    getPolicies(QStringLiteral("country-7"), [&](PoliciesResult r) { got = std::move(r); });
    // No event loop runs between the call and this check, so the callback must have been called
    // before getPolicies() returned.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(api->requests.back(), QStringLiteral("country-7"));
    // An assertion and not an expectation, because the next step dereferences the result whenever
    // documents are expected.
    ASSERT_EQ(got->has_value(), c.documents.has_value());
    if (c.documents) {
      EXPECT_EQ((*got)->size(), *c.documents);
    }
  }
}

TEST_F(SettingsRowsTest, CheckBoxAndRadioTaps) {
  int taps = 0;
  SettingsCheckBox active(
      QStringLiteral("Focus"), true, [&] { ++taps; }, true);
  SettingsCheckBox inert(QStringLiteral("Anger"), false, nullptr, false);
  // The rows are not shown and so get no size from a layout; without this the click at (10, 40)
  // could fall outside them.
  active.resize(300, 80);
  inert.resize(300, 80);
  QTest::mouseClick(&active, Qt::LeftButton, {}, QPoint(10, 40));
  // This row has a null callback: the tap must do nothing, which leaves the count at 1.
  QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(10, 40));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(active.emphasis(), 1.0);
  EXPECT_EQ(inert.emphasis(), 0.5);
  EXPECT_FALSE(active.hasDivider());
  EXPECT_TRUE(inert.hasDivider());

  std::vector<int> changes;
  // A row is selected when its own value, the last number, equals the group's: 2 and 2 here, 2 and
  // 3 below. A tap reports the row's own value even if it is already selected, hence {2, 3}.
  SettingsRadioButton<int> chosen(QStringLiteral("Small"), std::nullopt, 2, 2,
                                  [&](const int& v) { changes.push_back(v); });
  SettingsRadioButton<int> other(QStringLiteral("Large"), QStringLiteral("200 values"), 2, 3,
                                 [&](const int& v) { changes.push_back(v); });
  chosen.resize(300, 80);
  other.resize(300, 80);
  EXPECT_TRUE(chosen.isSelected());
  EXPECT_FALSE(other.isSelected());
  QTest::mouseClick(&chosen, Qt::LeftButton, {}, QPoint(10, 40));
  QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(10, 40));
  EXPECT_EQ(changes, (std::vector<int>{2, 3}));

  std::vector<bool> toggles;
  // Starts switched on, so one tap reports the opposite value, false.
  SettingsToggleButton toggle(
      QStringLiteral("Sound"), QStringLiteral("Plays"), [&](bool v) { toggles.push_back(v); }, true);
  toggle.show();
  QTest::mouseClick(toggle.toggle(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(toggles, std::vector<bool>{false});
}

}  // namespace
}  // namespace lumaro::test
