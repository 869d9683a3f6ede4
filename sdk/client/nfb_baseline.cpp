/*
 * Keeps the public baseline class a thin shell: the constructor builds the private object that
 * holds the values, and pushes and queries are forwarded to it.
 */
#include "client/nfb_baseline.h"

#include "client/nfb_baseline_private.h"

namespace kestrel::client {

NFBBaselinePrivate::NFBBaselinePrivate(float windowSec, float stepSec, NFBBaseline* handle)
    : CorePrivate<NFBBaseline>(handle), baseline_(windowSec, stepSec) {}

NFBBaseline::NFBBaseline(float windowSec, float stepSec)
    : impl_(std::make_unique<NFBBaselinePrivate>(windowSec, stepSec, this)) {}

// Defined here because unique_ptr needs the complete NFBBaselinePrivate to delete it.
NFBBaseline::~NFBBaseline() = default;

void NFBBaseline::PushNFB(float value, std::chrono::system_clock::time_point time) { impl_->PushNFB(value, time); }
float NFBBaseline::Get(std::uint8_t percentile) const { return impl_->Get(percentile); }
bool NFBBaseline::IsFull() const { return impl_->IsFull(); }
double NFBBaseline::GetStandardDeviation() const { return impl_->GetStandardDeviation(); }

}  // namespace kestrel::client
