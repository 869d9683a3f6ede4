// The flat functions of the NFB calibrator.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <variant>

#include "client/client_private.h"
#include "client/kvc_common.h"
#include "client/nfb_calibrator_private.h"
#include "client/session_private.h"

using namespace kestrel::client;
using namespace kestrel::client::flat;

// The calibrated event hands the C callback the internal IndividualNFBData viewed as the flat
// struct, with no copying, so the two must describe the same bytes. The flat side is eight
// four-byte slots at offsets 0 to 28, 32 bytes in all. Resizing either type or moving a flat field
// stops the build instead of shifting the values a callback reads.
static_assert(sizeof(kvCIndividualNFBData) == 32 && sizeof(kestrel::nfb::IndividualNFBData) == 32);
static_assert(offsetof(kvCIndividualNFBData, individualFrequency) == 0);
static_assert(offsetof(kvCIndividualNFBData, individualPeakFrequency) == 4);
static_assert(offsetof(kvCIndividualNFBData, individualPeakFrequencyPower) == 8);
static_assert(offsetof(kvCIndividualNFBData, individualPeakFrequencySuppression) == 12);
static_assert(offsetof(kvCIndividualNFBData, individualBandwidth) == 16);
static_assert(offsetof(kvCIndividualNFBData, individualNormalizedPower) == 20);
static_assert(offsetof(kvCIndividualNFBData, lowerFrequency) == 24);
static_assert(offsetof(kvCIndividualNFBData, upperFrequency) == 28);
static_assert(offsetof(kestrel::nfb::IndividualNFBData, upperFrequency) == 28);
// Standard layout is what makes offsetof dependable on the internal type.
static_assert(std::is_standard_layout_v<kestrel::nfb::IndividualNFBData>);

namespace {

// Resolves the handle first, because the logger is reached through the calibrator's session and
// client. Setting call.logger here means the calibration work that follows already runs with that
// client's logger attached to the call.
NFBCalibratorPrivate& CalibratorOf(Call& call, kvCNFBCalibrator handle) {
  auto& calibrator = Checked(FindCalibrator(handle));
  call.logger = &calibrator.GetSession().GetClient().GetLogger();
  return calibrator;
}

// The event argument is just the address of a delegate inside some calibrator, so its owner is
// found by search: each visited session's calibrator is asked whether the given member lives at
// that address. wrap then turns the C function into a callable of the delegate's signature.
template <class Event, class Fn, class Wrap>
void InstallCalibratorEvent(void* event, Fn fn, Event NFBCalibratorPrivate::*member, Wrap&& wrap) {
  Silent([&] {
    Event* target = nullptr;
    ForEachSession([&](SessionPrivate& session) {
      // A session has no calibrator until kvCNFBCalibrator_CreateOrGet has run for it, so
      // FindEvent can be given null here. target is reassigned on each visit, which is why the
      // lambda reports a match through its result.
      target = FindEvent(event, session.GetCalibrator(), {member});
      return target != nullptr;
    });
    Install(Checked(target), fn, wrap);
  });
}

// Adapts callbacks that take nothing but the handle. The function pointer is captured by value, so
// the closure stays usable after the setter has returned.
auto Plain(kvCNFBCalibratorDelegate f) {
  return [f](NFBCalibratorPrivate& calibrator) { f(ToHandle<kvCNFBCalibrator>(&calibrator)); };
}

}  // namespace

extern "C" {

kvCNFBCalibrator kvCNFBCalibrator_CreateOrGet(kvCSession handle) {
  return Handled<kvCNFBCalibrator>({.name = "kvCNFBCalibrator_CreateOrGet"}, nullptr, [&](Call& call) {
    auto& session = Checked(FindSession(handle));
    call.logger = &session.GetClient().GetLogger();
    // A session holds at most one calibrator and owns it through the unique_ptr. A second call
    // skips this branch and returns the same handle.
    if (session.GetCalibrator() == nullptr) {
      session.SetCalibrator(std::make_unique<NFBCalibratorPrivate>(session, nullptr));
    }
    return ToHandle<kvCNFBCalibrator>(session.GetCalibrator());
  });
}

void kvCNFBCalibrator_CalibrateIndividualNFB(kvCNFBCalibrator handle, kvCNFBCalibratorStage stage,
                                             kvCStatusCode* status) {
  Handled({.name = "kvCNFBCalibrator_CalibrateIndividualNFB", .status = status}, [&](Call& call) {
    call.Write(kvCStatusNone);
    // The stage crosses by numeric value with no range check, so the flat and internal
    // enumerations must keep the same numbers.
    CalibratorOf(call, handle).CalibrateIndividualNFB(static_cast<NFBCalibrator::Stage>(stage));
  });
}

void kvCNFBCalibrator_CalibrateIndividualNFBQuick(kvCNFBCalibrator handle, kvCStatusCode* status) {
  Handled({.name = "kvCNFBCalibrator_CalibrateIndividualNFBQuick", .status = status}, [&](Call& call) {
    call.Write(kvCStatusNone);
    CalibratorOf(call, handle).CalibrateIndividualNFBQuick();
  });
}

// False is also the result when the handle cannot be resolved, so a caller cannot tell that apart
// from a calibrator that is not ready. The next two queries share this rule.
bool kvCNFBCalibrator_IsReady(kvCNFBCalibrator handle) {
  return Silent(false, [&] { return Checked(FindCalibrator(handle)).IsReady(); });
}

bool kvCNFBCalibrator_IsCalibrated(kvCNFBCalibrator handle) {
  return Silent(false, [&] { return Checked(FindCalibrator(handle)).IsCalibrated(); });
}

bool kvCNFBCalibrator_HasCalibrationFailed(kvCNFBCalibrator handle) {
  return Silent(false, [&] { return Checked(FindCalibrator(handle)).HasCalibrationFailed(); });
}

// Returns the address of a delegate stored inside the calibrator. The matching setter recognises
// the event by this address, so it is meaningful only while that calibrator exists.
kvCNFBCalibratorDelegateReadyToCalibrated* kvCNFBCalibrator_GetOnReadyToCalibrate(kvCNFBCalibrator handle) {
  return Silent<kvCNFBCalibratorDelegateReadyToCalibrated*>(nullptr, [&] {
    return ToHandle<kvCNFBCalibratorDelegateReadyToCalibrated*>(&Checked(FindCalibrator(handle)).onReadyPrivate);
  });
}

kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged* kvCNFBCalibrator_GetOnIndividualNFBStageFinishedEvent(
    kvCNFBCalibrator handle) {
  return Silent<kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged*>(nullptr, [&] {
    return ToHandle<kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged*>(
        &Checked(FindCalibrator(handle)).onStageFinishedPrivate);
  });
}

kvCNFBCalibratorDelegateIndividualNFBCalibratedd* kvCNFBCalibrator_GetOnIndividualNFBCalibratedEvent(
    kvCNFBCalibrator handle) {
  return Silent<kvCNFBCalibratorDelegateIndividualNFBCalibratedd*>(nullptr, [&] {
    return ToHandle<kvCNFBCalibratorDelegateIndividualNFBCalibratedd*>(
        &Checked(FindCalibrator(handle)).onCalibratedPrivate);
  });
}

void kvCNFBCalibratorDelegateReadyToCalibrate_Set(kvCNFBCalibratorDelegateReadyToCalibrated* event,
                                                  kvCNFBCalibratorDelegate fn) {
  InstallCalibratorEvent(event, fn, &NFBCalibratorPrivate::onReadyPrivate, Plain);
}

void kvCNFBCalibratorDelegateIndividualNFBCalibrationStage_Set(
    kvCNFBCalibratorDelegateIndividualNFBCalibrationStaged* event, kvCNFBCalibratorDelegate fn) {
  InstallCalibratorEvent(event, fn, &NFBCalibratorPrivate::onStageFinishedPrivate, Plain);
}

void kvCNFBCalibratorDelegateIndividualNFBCalibrated_Set(kvCNFBCalibratorDelegateIndividualNFBCalibratedd* event,
                                                         kvCNFBCalibratorDelegateIndividualNFBCalibrated fn) {
  InstallCalibratorEvent(
      event, fn, &NFBCalibratorPrivate::onCalibratedPrivate, [](kvCNFBCalibratorDelegateIndividualNFBCalibrated f) {
        return [f](NFBCalibratorPrivate& calibrator, const NFBCalibrator::Result& result) {
          const auto handle = ToHandle<kvCNFBCalibrator>(&calibrator);
          // The data pointer refers into the event's own result, so a callback that needs the
          // values later must copy them. A result holding neither alternative triggers no
          // callback.
          if (const auto* data = std::get_if<kestrel::nfb::IndividualNFBData>(&result)) {
            f(handle, reinterpret_cast<const kvCIndividualNFBData*>(data), 0);
          } else if (const auto* reason = std::get_if<kestrel::nfb::CalibrationFailReason>(&result)) {
            const auto r = static_cast<std::int32_t>(*reason);
            // Only reasons 1 and 2 pass through; a reason of 3, for example, is reported as 0.
            // Success also sends 0, so the null data pointer is what marks a failure.
            f(handle, nullptr, r == 1 || r == 2 ? r : 0);
          }
        };
      });
}

}  // extern "C"
