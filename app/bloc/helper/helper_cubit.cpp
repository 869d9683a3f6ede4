/*
 * Works out what the help button offers for a screen by asking a provider up to three questions
 * and folding the answers into one state. The help text is asked first and gates the rest: without
 * it the state becomes hide and neither screen is requested. With it, the settings and FAQ answers
 * are gathered in a shared record, and the later of the two triggers show. A counter raised by
 * initTabHelper lets callbacks of an earlier call notice that they have been overtaken.
 */
#include "app/bloc/helper/helper_cubit.h"

#include <stdexcept>

#include "app/generated/l10n.h"

void MockTabInfoProvider::getPopUpContent(HelperParentName parentName, Answer<std::optional<QString>> answer) {
  std::optional<QString> content;
  try {
    // Names other than these two leave the content empty, which initTabHelper turns into hide.
    if (parentName == HelperParentName::monitoring) content = S::current().monitoring_popUps_content();
    if (parentName == HelperParentName::trakings) content = S::current().tracking_popUps_content();
  } catch (const std::logic_error&) {
    content.reset();  // no texts loaded yet
  }
  answer(content);
}

void MockTabInfoProvider::getSettingsScreen(HelperParentName parentName, Answer<std::optional<ScreenRequest>> answer) {
  if (parentName == HelperParentName::monitoring) return answer(ScreenRequest{"MonitoringSettingsScreen"});
  if (parentName == HelperParentName::trakings) return answer(ScreenRequest{"TrackingSettingsScreen"});
  answer(std::nullopt);
}

void MockTabInfoProvider::getFaqScreen(HelperParentName parentName, Answer<std::optional<ScreenRequest>> answer) {
  answer(ScreenRequest{QStringLiteral("FAQsScreen"), helperParentNameValue(parentName)});
}

HelperCubit::HelperCubit(std::shared_ptr<TabInfoProvider> tabInfoProvider)
    : StateHolder(HelperState::loading()), tabInfoProvider_(std::move(tabInfoProvider)) {}

namespace {
// The test for both has to come first: with a settings and an FAQ screen present, either single
// test would also match.
HelperFloatingButtonType buttonTypeFor(bool hasSettings, bool hasFaq) {
  if (hasSettings && hasFaq) return HelperFloatingButtonType::both;
  if (hasFaq) return HelperFloatingButtonType::onlyFaq;
  if (hasSettings) return HelperFloatingButtonType::onlySettings;
  return HelperFloatingButtonType::onlyPopUp;
}
}  // namespace

void HelperCubit::initTabHelper(HelperParentName parentName, std::function<void()> done) {
  const std::uint64_t call = ++generation_;
  const AliveToken alive = aliveToken();
  // The token is tested before generation_, because that member is read through this and must not
  // be touched once the holder is gone.
  auto current = [this, call, alive] { return alive.alive() && call == generation_; };
  emitState(HelperState::loading());
  tabInfoProvider_->getPopUpContent(parentName, [=, this](std::optional<QString> content) {
    if (!current()) return;
    if (!content) {
      emitState(HelperState::hide());
      if (done) done();
      return;
    }
    // Both screens are asked at once; the state is emitted when both have answered.
    struct Pending {
      int answers = 0;
      std::optional<ScreenRequest> settings;
      std::optional<ScreenRequest> faq;
    };
    // Shared ownership keeps the record valid for callbacks that run after this function has
    // returned.
    auto pending = std::make_shared<Pending>();
    auto finish = [=, this] {
      // The first answer raises the count to 1 and returns; the second, whichever screen it is
      // for, makes it 2 and goes on.
      if (++pending->answers < 2 || !current()) return;
      emitState(HelperState::show(*content, buttonTypeFor(pending->settings.has_value(), pending->faq.has_value()),
                                  pending->faq, pending->settings));
      if (done) done();
    };
    tabInfoProvider_->getSettingsScreen(parentName, [=](std::optional<ScreenRequest> screen) {
      pending->settings = std::move(screen);
      finish();
    });
    tabInfoProvider_->getFaqScreen(parentName, [=](std::optional<ScreenRequest> screen) {
      pending->faq = std::move(screen);
      finish();
    });
  });
}
