#pragma once

// The language choice pop-up: the dropdown sheet over the offered languages. It changes
// nothing by itself; a confirmed choice reaches onSelected.

#include <functional>
#include <optional>

#include "app/component_library/bci_dropdown_option.h"
#include "app/gui/route_future.h"

class BciIntl {
 public:
  // Shows the pop-up with `selected` marked (none is allowed); the future ends when it
  // closes.
  RouteFuture<std::any> showLanguageSelectionPopUp(std::function<void(const BciDropdownOption&)> onSelected,
                                                   std::optional<BciDropdownOption> selected);
};
