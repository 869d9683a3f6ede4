/*
 * Calls two band tables the same when their band lists and individual alpha frequencies are equal.
 */
#pragma once

#include "Include/Signal/band_list.h"

namespace kestrel::test {

inline bool SameBands(const core::BandTable& a, const core::BandTable& b) {
  return core::BandList(a) == core::BandList(b) && a.individualAlphaFrequency == b.individualAlphaFrequency;
}

}  // namespace kestrel::test
