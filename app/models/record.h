#pragma once

// Records are immutable values: a change is a copy with some fields replaced.
//   auto renamed = app::copyWith(playlist, [](Playlist& p) { p.name = "rain"; });

#include <utility>

namespace app {

template <typename Record, typename Change>
Record copyWith(const Record& record, Change&& change) {
  Record copy = record;
  std::forward<Change>(change)(copy);
  return copy;
}

}  // namespace app
