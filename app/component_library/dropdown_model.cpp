/*
 * Filters options by title and marks the selection by uuid; each filter starts from the full list,
 * so a shorter text brings options back.
 */
#include "app/component_library/dropdown_model.h"

RowCorners dropdownRowCorners(std::size_t index, std::size_t count) {
  return {.top = index == 0, .bottom = index + 1 == count};
}

// `filtered_` copies the member, not the moved-from parameter, so `options_` must be declared
// first.
DropdownModel::DropdownModel(std::vector<BciDropdownOption> options, std::optional<BciDropdownOption> selected)
    : options_(std::move(options)), filtered_(options_), selected_(std::move(selected)) {}

void DropdownModel::filter(const QString& searchText) {
  const QString needle = searchText.toLower();
  filtered_.clear();
  for (const auto& option : options_) {
    if (needle.isEmpty() || option.title.toLower().contains(needle)) filtered_.push_back(option);
  }
}

bool DropdownModel::isMarked(const BciDropdownOption& option) const {
  return selected_ && selected_->uuid == option.uuid;
}
