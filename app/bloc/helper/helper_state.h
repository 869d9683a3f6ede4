#pragma once

// What the floating help button of a screen offers: the names of the screens with
// in-place help, the kinds of shortcuts, and the state of the tab helper.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

#include "app/utils/screen_request.h"

enum class HelperParentName {
  home,
  monitoring,
  training,
  productivity,
  trakings,
  connectionHeadband,
  connectionHeadphones,
  resistance,
  calibration,
  metrics,
};
inline constexpr HelperParentName kAllHelperParentNames[] = {
    HelperParentName::home,
    HelperParentName::monitoring,
    HelperParentName::training,
    HelperParentName::productivity,
    HelperParentName::trakings,
    HelperParentName::connectionHeadband,
    HelperParentName::connectionHeadphones,
    HelperParentName::resistance,
    HelperParentName::calibration,
    HelperParentName::metrics,
};
// The value's name alone ("trakings").
QString helperParentNameValue(HelperParentName name);
// "HelperParentName." and the value's name.
QString toString(HelperParentName name);

enum class HelperFloatingButtonType { both, onlySettings, onlyPopUp, onlyFaq };
// "HelperFloatingButtonType." and the value's name.
QString toString(HelperFloatingButtonType type);

// A screen held as a value: "<route name>(<argument>)" as text, "null" for none.
QString screenText(const std::optional<ScreenRequest>& screen);

struct HelperLoading {
  bool operator==(const HelperLoading&) const = default;
};
struct HelperHide {
  bool operator==(const HelperHide&) const = default;
};
struct HelperShow {
  QString popUpMarkdown;
  HelperFloatingButtonType buttonType = HelperFloatingButtonType::onlyPopUp;
  std::optional<ScreenRequest> faqsScreen;
  std::optional<ScreenRequest> settingsScreen;
  bool operator==(const HelperShow&) const = default;
};

class HelperState {
 public:
  HelperState() = default;
  static HelperState loading() { return HelperState(HelperLoading{}); }
  static HelperState hide() { return HelperState(HelperHide{}); }
  static HelperState show(QString popUpMarkdown, HelperFloatingButtonType buttonType,
                          std::optional<ScreenRequest> faqsScreen, std::optional<ScreenRequest> settingsScreen) {
    return HelperState(
        HelperShow{std::move(popUpMarkdown), buttonType, std::move(faqsScreen), std::move(settingsScreen)});
  }

  // Calls the handler of the variant; `show` gets the four fields in order.
  template <typename Loading, typename Hide, typename Show>
  decltype(auto) when(Loading&& loading, Hide&& hide, Show&& show) const {
    if (std::holds_alternative<HelperHide>(value_)) return hide();
    if (const auto* s = std::get_if<HelperShow>(&value_))
      return show(s->popUpMarkdown, s->buttonType, s->faqsScreen, s->settingsScreen);
    return loading();
  }

  // "HelperState.loading()", "HelperState.hide()" or "HelperState.show(popUpMarkdown: ...,
  // buttonType: ..., faqsScreen: ..., settingsScreen: ...)".
  QString toString() const;
  bool operator==(const HelperState&) const = default;

 private:
  template <typename V>
  explicit HelperState(V value) : value_(std::move(value)) {}
  std::variant<HelperLoading, HelperHide, HelperShow> value_;
};
