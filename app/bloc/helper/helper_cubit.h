#pragma once

// The tab helper: what the floating help button offers for a screen. One holder serves
// the whole application. UI thread only.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/bloc/helper/helper_state.h"
#include "app/core/state_holder.h"

// The source of the help content. Each answer arrives through its callback, possibly
// later; callbacks run on the UI thread.
class TabInfoProvider {
 public:
  template <typename T>
  using Answer = std::function<void(T)>;
  virtual ~TabInfoProvider() = default;
  // The help text (markdown) of the screen, or none.
  virtual void getPopUpContent(HelperParentName parentName, Answer<std::optional<QString>> answer) = 0;
  // The settings screen that belongs to the screen, or none.
  virtual void getSettingsScreen(HelperParentName parentName, Answer<std::optional<ScreenRequest>> answer) = 0;
  // The FAQ screen for the screen.
  virtual void getFaqScreen(HelperParentName parentName, Answer<std::optional<ScreenRequest>> answer) = 0;
};

// The built-in help: the Monitoring and Tracking tabs have help texts and settings
// screens; every screen has the FAQ list opened at its section. Before any texts are
// loaded there is no help text.
class MockTabInfoProvider final : public TabInfoProvider {
 public:
  void getPopUpContent(HelperParentName parentName, Answer<std::optional<QString>> answer) override;
  void getSettingsScreen(HelperParentName parentName, Answer<std::optional<ScreenRequest>> answer) override;
  void getFaqScreen(HelperParentName parentName, Answer<std::optional<ScreenRequest>> answer) override;
};

class HelperCubit : public StateHolder<HelperState> {
 public:
  explicit HelperCubit(std::shared_ptr<TabInfoProvider> tabInfoProvider = std::make_shared<MockTabInfoProvider>());

  // Emits loading, then hide or show for `parentName`; `done` runs after the final state.
  // Once a later call has started, an earlier one emits nothing more and its `done` is
  // not called.
  void initTabHelper(HelperParentName parentName, std::function<void()> done = {});

  const std::shared_ptr<TabInfoProvider>& tabInfoProvider() const { return tabInfoProvider_; }

 private:
  std::shared_ptr<TabInfoProvider> tabInfoProvider_;
  std::uint64_t generation_ = 0;
};
