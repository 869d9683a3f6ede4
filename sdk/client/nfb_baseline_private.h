#pragma once

#include <chrono>
#include <cstdint>

#include "Include/Core/export.h"
#include "Include/Signal/nfb_baseline.h"
#include "client/core_private.h"
#include "client/nfb_baseline.h"

namespace kestrel::client {

// The implementation of the NFBBaseline handle: one baseline over system-clock
// time points. The flat interface hands it out without a handle.
class KESTREL_EXPORT NFBBaselinePrivate : public CorePrivate<NFBBaseline> {
 public:
  NFBBaselinePrivate(float windowSec, float stepSec, NFBBaseline* handle);

  void PushNFB(float value, std::chrono::system_clock::time_point time) { baseline_.PushNFB(value, time); }
  float Get(std::uint8_t percentile) const { return baseline_.Get(percentile); }
  bool IsFull() const { return baseline_.IsFull(); }
  double GetStandardDeviation() const { return baseline_.GetStandardDeviation(); }

 private:
  nfb::NFBBaseline<std::chrono::system_clock::time_point> baseline_;
};

}  // namespace kestrel::client
