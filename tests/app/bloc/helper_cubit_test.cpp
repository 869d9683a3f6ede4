/*
 * Checks which help state a screen ends in, how states compare and print, and what happens when
 * two requests overlap. A call to initTabHelper asks a provider for the pop-up text and the two
 * linked screens, turns the answers into one state, delivers it to listeners and then calls the
 * done callback. With the default provider this has finished by the time the call returns; the
 * deferred provider here holds the answers back, so that a second request can start in between.
 * The texts come from the loaded language, and without one the help stays hidden.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/bloc/helper/helper_cubit.h"
#include "app/generated/l10n.h"
#include "app/support/scoped_language.h"

namespace lumaro::test {
namespace {

using ButtonType = HelperFloatingButtonType;

// Monitoring and trakings have a help text and a settings screen, so they show both buttons. The
// other names end hidden, which makes hide the default expectation below.
TEST(HelperCubitTest, EveryScreenEndsInItsState) {
  // Has to be in place before the texts are read, and stays loaded for the whole loop.
  ScopedLanguage language(QStringLiteral("en"));
  const S& texts = S::current();
  for (HelperParentName name : kAllHelperParentNames) {
    // A new cubit for each name, so each run begins in the loading state.
    HelperCubit cubit;
    std::vector<HelperState> seen;
    auto sub = cubit.onState([&](const HelperState& s) { seen.push_back(s); });
    bool done = false;
    cubit.initTabHelper(name, [&] { done = true; });
    EXPECT_TRUE(done);
    HelperState expected = HelperState::hide();
    const ScreenRequest faq{QStringLiteral("FAQsScreen"), helperParentNameValue(name)};
    if (name == HelperParentName::monitoring)
      expected = HelperState::show(texts.monitoring_popUps_content(), ButtonType::both, faq,
                                   ScreenRequest{QStringLiteral("MonitoringSettingsScreen")});
    if (name == HelperParentName::trakings)
      expected = HelperState::show(texts.tracking_popUps_content(), ButtonType::both, faq,
                                   ScreenRequest{QStringLiteral("TrackingSettingsScreen")});
    EXPECT_EQ(cubit.state(), expected) << toString(name).toStdString();
    // Loading was already the state, so only the final one is delivered.
    EXPECT_EQ(seen.size(), 1u) << toString(name).toStdString();
  }
}

// Uses a screen that does show help once texts exist, so the missing texts are what hides it. It
// relies on no language being loaded at this point.
TEST(HelperCubitTest, NoTextsLoadedMeansNoHelp) {
  HelperCubit cubit;
  cubit.initTabHelper(HelperParentName::monitoring);
  EXPECT_EQ(cubit.state(), HelperState::hide());
}

TEST(HelperCubitTest, TextFormsAndEquality) {
  EXPECT_EQ(toString(HelperParentName::trakings), QStringLiteral("HelperParentName.trakings"));
  EXPECT_EQ(toString(ButtonType::onlyFaq), QStringLiteral("HelperFloatingButtonType.onlyFaq"));
  EXPECT_EQ(HelperState::loading().toString(), QStringLiteral("HelperState.loading()"));
  EXPECT_EQ(HelperState::hide().toString(), QStringLiteral("HelperState.hide()"));
  const auto a = HelperState::show("# Help", ButtonType::onlyFaq, ScreenRequest{"FAQsScreen", "home"}, std::nullopt);
  const auto b = HelperState::show("# Help", ButtonType::onlyFaq, ScreenRequest{"FAQsScreen", "home"}, std::nullopt);
  // The two states were built separately, so equality goes by content. The next check changes
  // nothing but the second part of the screen request, and that is enough to differ.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, HelperState::show("# Help", ButtonType::onlyFaq, ScreenRequest{"FAQsScreen", "metrics"}, std::nullopt));
  EXPECT_NE(HelperState::loading(), HelperState::hide());
  EXPECT_EQ(a.toString(), QStringLiteral("HelperState.show(popUpMarkdown: # Help, buttonType: "
                                         "HelperFloatingButtonType.onlyFaq, faqsScreen: FAQsScreen(home), "
                                         "settingsScreen: null)"));
  // The callbacks stand for loading, hide and show in that order, so a shown state has to pick the
  // third.
  const int variant = a.when([] { return 0; }, [] { return 1; },
                             [](const QString&, ButtonType, const auto&, const auto&) { return 2; });
  EXPECT_EQ(variant, 2);
}

// Answers only when the test says so, in the order asked.
class DeferredProvider final : public TabInfoProvider {
 public:
  void getPopUpContent(HelperParentName name, Answer<std::optional<QString>> answer) override {
    pending.push_back([name, answer] { answer(helperParentNameValue(name)); });
  }
  void getSettingsScreen(HelperParentName, Answer<std::optional<ScreenRequest>> answer) override {
    // Answers that there is no settings screen, which is why the state expected below has the FAQ
    // button alone.
    pending.push_back([answer] { answer(std::nullopt); });
  }
  void getFaqScreen(HelperParentName name, Answer<std::optional<ScreenRequest>> answer) override {
    pending.push_back([name, answer] { answer(ScreenRequest{"FAQsScreen", helperParentNameValue(name)}); });
  }
  void answerAll() {
    // Runs until the queue is empty instead of over a fixed count, because an answer can make the
    // cubit ask its next question, which joins the end.
    while (!pending.empty()) {
      // Taken out of the queue before it is called, since the call itself may add to the queue.
      auto next = std::move(pending.front());
      pending.pop_front();
      next();
    }
  }
  std::deque<std::function<void()>> pending;
};

// Both requests are open before anything is answered. The answers for home then arrive, but that
// request has been overtaken: it delivers no state and its done callback is not called.
TEST(HelperCubitTest, AnEarlierCallEmitsNothingOnceALaterOneStarted) {
  auto provider = std::make_shared<DeferredProvider>();
  HelperCubit cubit(provider);
  std::vector<HelperState> seen;
  auto sub = cubit.onState([&](const HelperState& s) { seen.push_back(s); });
  int doneHome = 0;
  int doneMetrics = 0;
  cubit.initTabHelper(HelperParentName::home, [&] { ++doneHome; });
  cubit.initTabHelper(HelperParentName::metrics, [&] { ++doneMetrics; });
  provider->answerAll();
  EXPECT_EQ(doneHome, 0);
  EXPECT_EQ(doneMetrics, 1);
  // Exactly one state, so home's result did not flash up before the one for metrics.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.back(),
            HelperState::show("metrics", ButtonType::onlyFaq, ScreenRequest{"FAQsScreen", "metrics"}, std::nullopt));
}

}  // namespace
}  // namespace lumaro::test
