/*
 * Fills in a dropdown with the current texts and the offered languages, and returns that
 * dropdown's own future.
 */
#include "app/gui/bci_intl.h"

#include "app/component_library/bci_dropdown.h"
#include "app/generated/l10n.h"
#include "app/gui/language_options.h"

// Both arguments are taken by value and moved on into the dropdown's request, so nothing here
// refers back to the caller's objects.
RouteFuture<std::any> BciIntl::showLanguageSelectionPopUp(std::function<void(const BciDropdownOption&)> onSelected,
                                                          std::optional<BciDropdownOption> selected) {
  const S& texts = S::current();
  return showBciDropdown({.title = texts.language_selection_title(),
                          .message = texts.language_selection_message(),
                          .options = languageOptions(),
                          .selectedOption = std::move(selected),
                          .onSelected = std::move(onSelected),
                          .searchBar = false});
}
