#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "Include/Core/export.h"

namespace kestrel::client {

class NFBBaselinePrivate;

// A rolling percentile baseline of an application's own neurofeedback values:
// values at least one step apart, up to floor(window / step) of them; once full
// every accepted value replaces the oldest. The handle owns its object. Not
// thread-safe, Get included.
class KESTREL_EXPORT NFBBaseline {
 public:
  // window and step in seconds.
  NFBBaseline(float windowSec, float stepSec);
  ~NFBBaseline();
  NFBBaseline(const NFBBaseline&) = delete;
  NFBBaseline& operator=(const NFBBaseline&) = delete;

  // A value less than one step after the newest entry is ignored.
  void PushNFB(float value, std::chrono::system_clock::time_point time);
  // The value at index floor(percentile × n / 100) of the ascending values (the
  // largest for 100 or more); 0 when empty.
  float Get(std::uint8_t percentile) const;
  bool IsFull() const;
  // Population standard deviation of the values; NaN when empty, 0 for one entry.
  double GetStandardDeviation() const;

  NFBBaselinePrivate* GetImpl() const { return impl_.get(); }

 private:
  std::unique_ptr<NFBBaselinePrivate> impl_;
};

}  // namespace kestrel::client
