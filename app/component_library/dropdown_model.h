#pragma once

// The selection and filter of the dropdown sheet, apart from its widgets. The selection
// stays when the filter hides the selected option; confirming is possible while an
// option is selected, also one that is not among the options.

#include <QString>

#include <optional>
#include <vector>

#include "app/component_library/bci_dropdown_option.h"

// Which corners of a list row are rounded.
struct RowCorners {
  bool top = false;
  bool bottom = false;
  bool operator==(const RowCorners&) const = default;
};
// All four for a single row; the top two for the first, the bottom two for the last.
RowCorners dropdownRowCorners(std::size_t index, std::size_t count);

class DropdownModel {
 public:
  DropdownModel(std::vector<BciDropdownOption> options, std::optional<BciDropdownOption> selected);

  const std::vector<BciDropdownOption>& filteredOptions() const { return filtered_; }
  const std::optional<BciDropdownOption>& selectedOption() const { return selected_; }
  // Lists the options whose lower-cased title contains the lower-cased text, in their
  // given order; an empty text lists all of them.
  void filter(const QString& searchText);
  void select(const BciDropdownOption& option) { selected_ = option; }
  // Whether `option` carries the check mark (same uuid as the selection).
  bool isMarked(const BciDropdownOption& option) const;
  bool canConfirm() const { return selected_.has_value(); }

 private:
  std::vector<BciDropdownOption> options_;
  std::vector<BciDropdownOption> filtered_;
  std::optional<BciDropdownOption> selected_;
};
