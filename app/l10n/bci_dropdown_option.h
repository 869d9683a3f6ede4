#pragma once

// One choice of a list: its identifier and the title shown for it.

#include <QString>

struct BciDropdownOption {
  QString uuid;
  QString title;

  bool operator==(const BciDropdownOption&) const = default;
};
