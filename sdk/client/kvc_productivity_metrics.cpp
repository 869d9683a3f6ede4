// The flat functions of productivity metrics and of the free-standing NFB baseline.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <variant>

#include "client/classification_productivity_private.h"
#include "client/client_private.h"
#include "client/kvc_common.h"
#include "client/nfb_baseline_private.h"
#include "client/nfb_calibrator_private.h"
#include "client/productivity_metrics_private.h"
#include "client/session_private.h"

using namespace kestrel::client;
using namespace kestrel::client::flat;

// These structs are filled value by value from internal records, so only the flat side is pinned.
// For the artifacts, the pointer comes first, the count starts at byte 8 and the time at byte 16,
// giving 24 bytes.
static_assert(sizeof(kvCNFBUserArtifacts) == 24 && offsetof(kvCNFBUserArtifacts, count) == 8 &&
              offsetof(kvCNFBUserArtifacts, time) == 16);
static_assert(sizeof(kvCNFBMetricsProductivityIndividualIndexes) == 44);
// relaxPoint takes the single byte at 20 and stressPoint starts at 21, then the baselines resume
// at 24. Four of them at 24, 28, 32 and 36 lead to the artifacts flag at 40, whose four bytes
// complete the 44.
static_assert(offsetof(kvCNFBMetricsProductivityIndividualIndexes, alphaEnd) == 16 &&
              offsetof(kvCNFBMetricsProductivityIndividualIndexes, relaxPoint) == 20 &&
              offsetof(kvCNFBMetricsProductivityIndividualIndexes, stressPoint) == 21 &&
              offsetof(kvCNFBMetricsProductivityIndividualIndexes, relaxBaseline) == 24 &&
              offsetof(kvCNFBMetricsProductivityIndividualIndexes, concentrationBaseline) == 36 &&
              offsetof(kvCNFBMetricsProductivityIndividualIndexes, artifactsFlag) == 40);
static_assert(sizeof(kvCNFBMetricsProductivityBaselines) == 24 &&
              offsetof(kvCNFBMetricsProductivityBaselines, concentration) == 20);
static_assert(sizeof(kvCNFBMetricsProductivityValues) == 24 && offsetof(kvCNFBMetricsProductivityValues, level) == 20);

namespace {

using Metrics = ProductivityMetricsPrivate;

// The cast happens only once the registry knows the address as a metrics object, so an unknown or
// already destroyed handle yields null without being dereferenced. Taking const void* lets typed
// handles and raw registry entries use the same lookup.
Metrics* FindMetrics(const void* handle) {
  return IsRegistered(Kind::Metrics, handle) ? static_cast<Metrics*>(const_cast<void*>(handle)) : nullptr;
}

// Works like FindMetrics but under its own Kind, which is needed because a void pointer carries no
// type to tell the two objects apart.
NFBBaselinePrivate* FindBaseline(const void* handle) {
  return IsRegistered(Kind::Baseline, handle) ? static_cast<NFBBaselinePrivate*>(const_cast<void*>(handle)) : nullptr;
}

// Ownership passes to the holder of the handle, and kvCNFBMetricsProductivity_Destroy releases it.
// Registration follows construction, so a constructor that throws leaves no entry behind; without
// the entry, FindMetrics would reject the handle.
kvCNFBMetricsProductivity BuildMetrics(SessionPrivate& session, const char* logFolder) {
  auto* metrics = new Metrics(session, nullptr, std::filesystem::path(Text(logFolder)));
  Register(Kind::Metrics, metrics);
  return ToHandle<kvCNFBMetricsProductivity>(metrics);
}

// The event of a live metrics object whose address is `handle`.
template <class Event, class Fn, class Wrap>
void InstallMetricsEvent(const void* handle, Fn fn, std::initializer_list<Event Metrics::*> members, Wrap&& wrap) {
  Silent([&] {
    Event* target = nullptr;
    for (const auto* metrics : Registered(Kind::Metrics)) {
      // The first match is kept, and later objects are passed over without another FindEvent call.
      target = target != nullptr ? target : FindEvent(handle, FindMetrics(metrics), members);
    }
    Install(Checked(target), fn, wrap);
  });
}

// Yields the address of the chosen delegate member within the live object, or null when the handle
// does not resolve. InstallMetricsEvent later searches for exactly this address.
template <class Result, class Event>
Result* MetricsEventOf(const void* handle, Event Metrics::*member) {
  return Silent<Result*>(nullptr, [&] { return ToHandle<Result*>(&(Checked(FindMetrics(handle)).*member)); });
}

// Update events are reached through a getter keyed by metric instead of a member pointer. That is
// why their setter has its own search loop and does not go through InstallMetricsEvent.
kvCNFBMetricsProductivityEventDelegated* UpdateEventOf(const void* handle, Metrics::Metric metric) {
  return Silent<kvCNFBMetricsProductivityEventDelegated*>(nullptr, [&] {
    return ToHandle<kvCNFBMetricsProductivityEventDelegated*>(&Checked(FindMetrics(handle)).GetOnUpdateEvent(metric));
  });
}

// Builds the wrapper in stages: the outer call fixes how a record is converted, the middle one
// receives the C function from Install, and the innermost runs on each event. Both copy and f are
// captured by value because the delegate outlives the setter call.
template <class Flat, class Record, class Copy>
auto MetricsRecordCall(Copy copy) {
  return [copy](auto f) {
    return [f, copy](Metrics& metrics, const Record& record) {
      // The flat record is a local of this one invocation, so the pointer given to the callback
      // dies when the callback returns.
      const Flat flat = copy(record);
      f(ToHandle<kvCNFBMetricsProductivity>(&metrics), &flat);
    };
  };
}

}  // namespace

namespace kestrel::client::flat {

// Counts milliseconds from the system_clock epoch by way of 100-nanosecond ticks: 1'500 ms becomes
// 15'000'000 ticks, or 1.5 seconds. The final cast adapts to the clock's own resolution, which
// differs between platforms. The product alone needs the input to stay below about 9.2e14 in
// magnitude to fit 64 bits.
std::chrono::system_clock::time_point FromMilliseconds(std::int64_t milliseconds) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(milliseconds * 10'000)));
}

}  // namespace kestrel::client::flat

extern "C" {

// ---- Productivity metrics ----

kvCNFBMetricsProductivity kvCNFBMetricsProductivity_Create(kvCSession session, const char* logFolder, double, double,
                                                           double, kvCStatusCode* status) {
  return Handled<kvCNFBMetricsProductivity>({.name = "kvCNFBMetricsProductivity_Create", .status = status}, nullptr,
                                            [&](Call& call) {
                                              call.Write(kvCStatusNone);
                                              // The session must resolve before anything is built,
                                              // since it supplies both the logger and the
                                              // constructor argument.
                                              auto& owner = Checked(FindSession(session));
                                              call.logger = &owner.GetClient().GetLogger();
                                              return BuildMetrics(owner, logFolder);
                                            });
}

kvCNFBMetricsProductivity kvCNFBMetricsProductivity_CreateCalibrated(kvCNFBCalibrator calibrator, const char* logFolder,
                                                                     double, double, double, kvCStatusCode* status) {
  return Handled<kvCNFBMetricsProductivity>(
      {.name = "kvCNFBMetricsProductivity_CreateCalibrated", .status = status, .keepStatus = true}, nullptr,
      [&](Call& call) {
        // With keepStatus set, the body decides the final status itself, so it starts from
        // failure. An unresolved calibrator or a throwing constructor leaves that value in place,
        // and success is written only at the end.
        call.Write(kvCStatusFailure);
        auto& owner = Checked(FindCalibrator(calibrator));
        call.logger = &owner.GetSession().GetClient().GetLogger();
        if (!owner.IsCalibrated()) {
          // The specific code has to be written before the throw, because nothing in the body runs
          // after it.
          call.Write(kvCStatusNotCalibrated);
          throw std::runtime_error("NFB has not been calibrated");
        }
        const auto handle = BuildMetrics(owner.GetSession(), logFolder);
        // The calibrator's outcome is a variant, so the individual data is applied only if it
        // holds that alternative; otherwise the metrics object is returned without it.
        // BuildMetrics gives back just a handle, and FindMetrics resolves it again, which works
        // because the object was registered a moment earlier.
        if (const auto* data = std::get_if<kestrel::nfb::IndividualNFBData>(&owner.GetIndividualNFB())) {
          FindMetrics(handle)->SetIndividualNFBData(*data);
        }
        call.Write(kvCStatusNone);
        return handle;
      });
}

void kvCNFBMetricsProductivity_Destroy(kvCNFBMetricsProductivity handle) {
  Silent([&] {
    // A handle that is no longer registered is ignored, so destroying the same one twice does
    // nothing the second time.
    if (auto* metrics = FindMetrics(handle)) {
      // Unregistering comes before the delete so that the registry never lists an object whose
      // memory is gone; lookups and event searches dereference what they find there.
      Unregister(Kind::Metrics, metrics);
      delete metrics;
    }
  });
}

void kvCNFBMetricsProductivity_InitializeNFB(kvCNFBMetricsProductivity handle, const char* platformAddress,
                                             kvCStatusCode* status) {
  Handled({.name = "kvCNFBMetricsProductivity_InitializeNFB",
           .status = status,
           .message = "Initialization NFB metric Productivity threw an exception: {}"},
          [&](Call& call) {
            call.Write(kvCStatusNone);
            auto& metrics = Checked(FindMetrics(handle));
            // From here the call uses the metrics object's own productivity logger, where the
            // create functions use the client's.
            call.logger = &metrics.GetProductivityLogger();
            metrics.Initialize(Text(platformAddress));
          });
}

void kvCNFBMetricsProductivity_ResetAccumulatedFatigue(kvCNFBMetricsProductivity handle, kvCStatusCode* status) {
  Handled({.name = "kvCNFBMetricsProductivity_ResetAccumulatedFatigue", .status = status}, [&](Call& call) {
    call.Write(kvCStatusNone);
    auto& metrics = Checked(FindMetrics(handle));
    call.logger = &metrics.GetProductivityLogger();
    metrics.ResetAccumulatedFatigue();
  });
}

// Zero is also the fallback for a handle that does not resolve, so it does not prove that a
// frequency was measured. GetIAPF behaves the same way.
float kvCNFBMetricsProductivity_GetIAF(kvCNFBMetricsProductivity handle) {
  return Silent(0.0F, [&] { return Checked(FindMetrics(handle)).GetIAF(); });
}

float kvCNFBMetricsProductivity_GetIAPF(kvCNFBMetricsProductivity handle) {
  return Silent(0.0F, [&] { return Checked(FindMetrics(handle)).GetIAPF(); });
}

// The five update getters differ only in the metric they name. Each returns a separate delegate
// address, and kvCNFBMetricsProductivity_UpdateEvent_Set serves them all.
kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_1min(kvCNFBMetricsProductivity m) {
  return UpdateEventOf(m, Metrics::Metric::OneMinute);
}
kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_5min(kvCNFBMetricsProductivity m) {
  return UpdateEventOf(m, Metrics::Metric::FiveMinutes);
}
kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_15min(kvCNFBMetricsProductivity m) {
  return UpdateEventOf(m, Metrics::Metric::FifteenMinutes);
}
kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_30min(kvCNFBMetricsProductivity m) {
  return UpdateEventOf(m, Metrics::Metric::ThirtyMinutes);
}
kvCNFBMetricsProductivityEventDelegated* kvCNFBMetricsProductivity_GetOnUpdateEvent_60min(kvCNFBMetricsProductivity m) {
  return UpdateEventOf(m, Metrics::Metric::SixtyMinutes);
}

// This getter and those below it hand out member addresses through MetricsEventOf. Each pointer
// stays meaningful only until its metrics object is destroyed, and each belongs with the setter
// that searches the same member.
kvCNFBMetricsProductivityValuesDelegated* kvCNFBMetricsProductivity_GetOnProductivityValuesEvent(
    kvCNFBMetricsProductivity m) {
  return MetricsEventOf<kvCNFBMetricsProductivityValuesDelegated>(m, &Metrics::onProductivityValuesPrivate);
}

kvCNFBMetricsProductivityIndividualDelegated* kvCNFBMetricsProductivity_GetOnIndividualMeasuredEvent(
    kvCNFBMetricsProductivity m) {
  return MetricsEventOf<kvCNFBMetricsProductivityIndividualDelegated>(m, &Metrics::onIndividualMeasuredPrivate);
}

kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated*
kvCNFBMetricsProductivity_GetOnInitialBaselineCalibratedEvent(kvCNFBMetricsProductivity m) {
  return MetricsEventOf<kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated>(
      m, &Metrics::onInitialBaselineCalibratedPrivate);
}

kvCNFBMetricsProductivityCalibratedDelegated* kvCNFBMetricsProductivity_GetOnBaselineCalibratedEvent(
    kvCNFBMetricsProductivity m) {
  return MetricsEventOf<kvCNFBMetricsProductivityCalibratedDelegated>(m, &Metrics::onBaselineCalibratedPrivate);
}

kvCNFBMetricsProductivityTrainingInfoDelegated* kvCNFBMetricsProductivity_GetOnTrainingInfoEvent(
    kvCNFBMetricsProductivity m) {
  return MetricsEventOf<kvCNFBMetricsProductivityTrainingInfoDelegated>(m, &Metrics::onTrainingPrivate);
}

kvCNFBMetricsProductivityArtifactsDelegated* kvCNFBMetricsProductivity_GetOnArtifactsEvent(
    kvCNFBMetricsProductivity m) {
  return MetricsEventOf<kvCNFBMetricsProductivityArtifactsDelegated>(m, &Metrics::onUserArtifactsPrivate);
}

// Finds the owner by comparing the event address with every update delegate of every registered
// metrics object. The search runs to the end even after a match, which is harmless because
// distinct live delegates have distinct addresses.
void kvCNFBMetricsProductivity_UpdateEvent_Set(kvCNFBMetricsProductivityEventDelegated* event,
                                               kvCNFBMetricsProductivityDelegateFloat fn) {
  Silent([&] {
    kestrel::Delegate<void(Metrics&, float)>* target = nullptr;
    for (const auto* handle : Registered(Kind::Metrics)) {
      auto* metrics = FindMetrics(handle);
      // Metrics are visited by number from 0 to kMetricCount - 1, so the enumerators must be
      // contiguous from zero; one outside that range could never have a callback set. The null
      // test sits in the loop condition so an unresolved entry is skipped.
      for (std::int32_t m = 0; metrics != nullptr && m < static_cast<std::int32_t>(Metrics::kMetricCount); ++m) {
        auto& candidate = metrics->GetOnUpdateEvent(static_cast<Metrics::Metric>(m));
        if (static_cast<const void*>(&candidate) == event) {
          target = &candidate;
        }
      }
    }
    Install(Checked(target), fn, [](kvCNFBMetricsProductivityDelegateFloat f) {
      return [f](Metrics& metrics, float value) { f(ToHandle<kvCNFBMetricsProductivity>(&metrics), value); };
    });
  });
}

void kvCNFBMetricsProductivity_ValuesEvent_Set(kvCNFBMetricsProductivityValuesDelegated* event,
                                               kvCNFBMetricsProductivityDelegateValues fn) {
  InstallMetricsEvent<kestrel::Delegate<void(Metrics&, const ProductivityValues&)>>(
      event, fn, {&Metrics::onProductivityValuesPrivate},
      MetricsRecordCall<kvCNFBMetricsProductivityValues, ProductivityValues>([](const ProductivityValues& v) {
        // The initialiser is positional, so this order has to follow the flat struct's
        // declaration. level comes sixth, after five four-byte values, which matches its asserted
        // offset of 20.
        return kvCNFBMetricsProductivityValues{
            v.fatigue, v.gravity, v.concentration, v.relaxation, v.accumulatedFatigue, v.level};
      }));
}

void kvCNFBMetricsProductivity_IndividualMeasuredEvent_Set(kvCNFBMetricsProductivityIndividualDelegated* event,
                                                           kvCNFBMetricsProductivityDelegateIndividual fn) {
  InstallMetricsEvent<kestrel::Delegate<void(Metrics&, const IndividualIndexes&)>>(
      event, fn, {&Metrics::onIndividualMeasuredPrivate},
      MetricsRecordCall<kvCNFBMetricsProductivityIndividualIndexes, IndividualIndexes>([](const IndividualIndexes& i) {
        // The flat order puts iaf first and widens the artifacts flag.
        return kvCNFBMetricsProductivityIndividualIndexes{i.iaf,
                                                          i.iapf,
                                                          i.alphaPowerNormalized,
                                                          i.alphaBegin,
                                                          i.alphaEnd,
                                                          i.relaxPoint,
                                                          i.stressPoint,
                                                          i.relaxBaseline,
                                                          i.fatigueBaseline,
                                                          i.gravityBaseline,
                                                          i.concentrationBaseline,
                                                          i.artifactsFlag ? 1 : 0};
      }));
}

void kvCNFBMetricsProductivity_InitialBaselineCalibratedEvent_Set(
    kvCNFBMetricsProductivityInitialBaselineCalibratedDelegated* event, kvCNFBMetricsProductivityDelegateBaselines fn) {
  using State = kestrel::productivity::ProductivityBaselineState;
  InstallMetricsEvent<kestrel::Delegate<void(Metrics&, const State&)>>(
      event, fn, {&Metrics::onInitialBaselineCalibratedPrivate},
      MetricsRecordCall<kvCNFBMetricsProductivityBaselines, State>([](const State& s) {
        // The order is again that of the flat struct: concentration is last, at the asserted
        // offset 5 * 4 = 20. Exchanging two members of the same type would still compile but
        // deliver them under the wrong names.
        return kvCNFBMetricsProductivityBaselines{s.gravity,        s.productivity, s.fatigue,
                                                  s.reverseFatigue, s.relaxation,   s.concentration};
      }));
}

void kvCNFBMetricsProductivity_CalibratedEvent_Set(kvCNFBMetricsProductivityCalibratedDelegated* event,
                                                   kvCNFBMetricsProductivityDelegate fn) {
  // This event carries no record, so a small wrapper forwards only the handle instead of using
  // MetricsRecordCall.
  InstallMetricsEvent<kestrel::Delegate<void(Metrics&)>>(
      event, fn, {&Metrics::onBaselineCalibratedPrivate}, [](kvCNFBMetricsProductivityDelegate f) {
        return [f](Metrics& metrics) { f(ToHandle<kvCNFBMetricsProductivity>(&metrics)); };
      });
}

void kvCNFBMetricsProductivity_TrainingInfoEvent_Set(kvCNFBMetricsProductivityTrainingInfoDelegated* event,
                                                     kvCNFBMetricsProductivityDelegateTrainingInfo fn) {
  InstallMetricsEvent<kestrel::Delegate<void(Metrics&, const TrainingInfo&)>>(
      event, fn, {&Metrics::onTrainingPrivate}, [](kvCNFBMetricsProductivityDelegateTrainingInfo f) {
        // The two values travel as separate arguments, whereas MetricsRecordCall passes one
        // pointer to a flat struct, hence the hand-written wrapper.
        return [f](Metrics& metrics, const TrainingInfo& info) {
          f(ToHandle<kvCNFBMetricsProductivity>(&metrics), info.bandInput, info.relaxation);
        };
      });
}

void kvCNFBMetricsProductivity_ArtifactsEvent_Set(kvCNFBMetricsProductivityArtifactsDelegated* event,
                                                  kvCNFBMetricsProductivityDelegateArtifacts fn) {
  InstallMetricsEvent<kestrel::Delegate<void(Metrics&, const UserArtifacts&)>>(
      event, fn, {&Metrics::onUserArtifactsPrivate},
      MetricsRecordCall<kvCNFBUserArtifacts, UserArtifacts>([](const UserArtifacts& a) {
        // Only the struct is copied; its pointer still refers to the event's own artifact storage,
        // so a callback must copy the elements it wants to keep. When the list is empty the
        // pointer may be null, so the count should be read first.
        return kvCNFBUserArtifacts{a.artifacts.data(), static_cast<int64_t>(a.artifacts.size()),
                                   kestrel::utils::ToTicks(a.time) / 10'000};
      }));
}

// ---- NFB baseline: every failure is silent ----

kvCNFBBaseline kvCNFBBaseline_Create(float windowSeconds, float stepSeconds) {
  return Handled<kvCNFBBaseline>({.name = "kvCNFBBaseline_Create", .log = false}, nullptr, [&](Call&) {
    // A baseline is built from its window and step alone and belongs to no session, so whoever
    // holds the handle must release it with kvCNFBBaseline_Destroy.
    auto* baseline = new NFBBaselinePrivate(windowSeconds, stepSeconds, nullptr);
    Register(Kind::Baseline, baseline);
    return ToHandle<kvCNFBBaseline>(baseline);
  });
}

void kvCNFBBaseline_Destroy(kvCNFBBaseline handle) {
  Silent([&] {
    // As with metrics, an unregistered handle is ignored and the entry is removed before the
    // object is freed.
    if (auto* baseline = FindBaseline(handle)) {
      Unregister(Kind::Baseline, baseline);
      delete baseline;
    }
  });
}

void kvCNFBBaseline_PushNFB(kvCNFBBaseline handle, float value, int64_t time) {
  // The time arrives in milliseconds and is converted before the push. There is no status argument
  // and logging is off, so a caller gets no sign that a sample was not accepted.
  Handled({.name = "kvCNFBBaseline_PushNFB", .log = false},
          [&](Call&) { Checked(FindBaseline(handle)).PushNFB(value, FromMilliseconds(time)); });
}

// The percentile is forwarded without a range check at this level. A result of 0 can be a real
// value or the fallback after a failure, and nothing is logged to tell them apart.
float kvCNFBBaseline_Get(kvCNFBBaseline handle, uint8_t percentile) {
  return Handled({.name = "kvCNFBBaseline_Get", .log = false}, 0.0F,
                 [&](Call&) { return Checked(FindBaseline(handle)).Get(percentile); });
}

}  // extern "C"
