// The flat functions of the classifiers a session owns: NFB, emotions, cardio,
// motion and physiological states.
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

#include "Include/Utils/time.h"
#include "client/classification_cardio_private.h"
#include "client/classification_emotions_private.h"
#include "client/classification_mems_private.h"
#include "client/classification_nfb_private.h"
#include "client/classification_physiological_states_private.h"
#include "client/client_private.h"
#include "client/kvc_common.h"
#include "client/nfb_calibrator_private.h"
#include "client/session_private.h"

using namespace kestrel::client;
using namespace kestrel::client::flat;
using kestrel::transport::InterfaceID;

// These checks pin the flat records to a fixed layout, because callers read them by offset. Here
// kaplanIndex sits at 8 and the one-byte flag at 12, and padding rounds the size up to 16. A
// reordered or widened field stops the build instead of giving callers wrong values.
static_assert(sizeof(kvCCardioData) == 16 && offsetof(kvCCardioData, kaplanIndex) == 8 &&
              offsetof(kvCCardioData, artifacted) == 12);
// The pointer to the values comes first, then the count at 8 and the time at 16, each taking eight
// bytes, which makes 24.
static_assert(sizeof(kvCNFBUserState) == 24 && offsetof(kvCNFBUserState, count) == 8 &&
              offsetof(kvCNFBUserState, time) == 16);
// Five four-byte values with no padding: the fifth starts at 16 and ends at 20.
static_assert(sizeof(kvCEmotionalStates) == 20 && offsetof(kvCEmotionalStates, selfControl) == 16);
// Six four-byte values fill bytes 0 to 23, with cardioStress last at 20. The two flags take bytes
// 24 and 25, and two bytes of padding bring the size to 28.
static_assert(sizeof(kvCPhysiologicalStatesValue) == 28 && offsetof(kvCPhysiologicalStatesValue, cardioStress) == 20 &&
              offsetof(kvCPhysiologicalStatesValue, eegArtifacts) == 24 &&
              offsetof(kvCPhysiologicalStatesValue, cardioArtifacts) == 25);
static_assert(sizeof(kvCPhysiologicalStatesBaselines) == 20 &&
              offsetof(kvCPhysiologicalStatesBaselines, betaAlphaRatio) == 16);

namespace {

// Maps a classifier type to its interface id at compile time. FindFamily relies on this mapping
// for its cast, so a wrong pairing here would make it treat one class as another.
template <class Private>
constexpr InterfaceID IdOf() {
  if constexpr (std::is_same_v<Private, ClassificationNFBPrivate>) {
    return InterfaceID::NFB;
  } else if constexpr (std::is_same_v<Private, ClassificationEmotionsPrivate>) {
    return InterfaceID::Emotions;
  } else if constexpr (std::is_same_v<Private, ClassificationCardioPrivate>) {
    return InterfaceID::Cardio;
  } else if constexpr (std::is_same_v<Private, ClassificationMEMSPrivate>) {
    return InterfaceID::MEMS;
  } else {
    // Without this check a type missing from the chain would quietly get the physiological-states
    // id. With it, a new family fails to compile until it has its own branch.
    static_assert(std::is_same_v<Private, ClassificationPhysiologicalStatesPrivate>);
    return InterfaceID::PhysiologicalStates;
  }
}

// The live classifier of this family behind a handle, or null.
template <class Private>
Private* FindFamily(const void* handle) {
  // The static_cast does no check at run time. It is correct only because the lookup is limited to
  // the id that IdOf ties to Private.
  return static_cast<Private*>(FindClassifier(handle, static_cast<std::int32_t>(IdOf<Private>())));
}

// Resolves a handle for a command that logs its failures. It also points the call at the logger of
// the client that owns the classifier's session, so whatever fails later in the same call is
// reported there.
template <class Private>
Private& ClassifierOf(Call& call, const void* handle) {
  // The lookup must come first, since the logger can be reached only through a classifier that was
  // found.
  auto& classifier = Checked(FindFamily<Private>(handle));
  call.logger = &classifier.GetSession().GetClient().GetLogger();
  return classifier;
}

// Builds a classifier of this family on the session, hands it over and registers its handle.
template <class Handle, class Private>
Handle Build(SessionPrivate& session) {
  // The new object is held by a unique_ptr until the session takes it, so an exception on the way
  // does not leak it.
  auto classifier = std::make_unique<Private>(session, nullptr);
  // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. The same
  // address becomes the handle.
  auto* object = classifier.get();
  session.AddClassifier(std::move(classifier));
  // A new classifier may take the address of one that ended with its session.
  ForgetEndedClassifiers();
  // Registration comes last, once the session owns the object, and records that session beside it.
  // An exception in an earlier step therefore leaves no entry for a classifier the caller never
  // received.
  Register(Kind::Classifier, object, &session);
  return ToHandle<Handle>(object);
}

// The shared body of the session-based create functions: it resolves the session, sets the logger,
// then builds. The caller gets null after a failure, and `name` is the function name given to the
// call for its log.
template <class Handle, class Private>
Handle Create(const char* name, kvCSession handle) {
  return Handled<Handle>({.name = name}, nullptr, [&](Call& call) {
    auto& session = Checked(FindSession(handle));
    // Set before Build so that a failure while constructing the classifier goes to this client's
    // log.
    call.logger = &session.GetClient().GetLogger();
    return Build<Handle, Private>(session);
  });
}

// The calibrator's session once it is calibrated; raises "NFB has not been calibrated" otherwise.
SessionPrivate& CalibratedSession(Call& call, kvCNFBCalibrator handle) {
  auto& calibrator = Checked(FindCalibrator(handle));
  // The logger is set before the calibration test so that the exception below is reported on the
  // client's own log.
  call.logger = &calibrator.GetSession().GetClient().GetLogger();
  if (!calibrator.IsCalibrated()) {
    throw std::runtime_error("NFB has not been calibrated");
  }
  return calibrator.GetSession();
}

// Like Create, but the session comes from the calibrator. CalibratedSession is an argument of
// Build, so it runs first, and an uncalibrated calibrator means that no classifier is constructed
// at all.
template <class Handle, class Private>
Handle CreateCalibrated(const char* name, kvCNFBCalibrator handle) {
  return Handled<Handle>({.name = name}, nullptr,
                         [&](Call& call) { return Build<Handle, Private>(CalibratedSession(call, handle)); });
}

// Ends a classifier in two steps whose order matters. The caller must not use the reference
// afterwards, because the session gives up the object here.
template <class Private>
void Remove(Private& classifier) {
  // The handle leaves the registry first, while the object still exists, so no lookup can return a
  // classifier that the session is already removing.
  Unregister(Kind::Classifier, &classifier);
  classifier.GetSession().RemoveClassifier(classifier);
}

// Looks the handle up within one family, so passing the handle of another family, such as a cardio
// handle to the emotions function, does not remove that other classifier.
template <class Private>
void Destroy(const char* name, const void* handle) {
  Handled({.name = name}, [&](Call& call) { Remove(ClassifierOf<Private>(call, handle)); });
}

// The event of a live classifier of this family whose address is `handle`.
template <class Private, class Event>
Event* FindClassifierEvent(const void* handle, std::initializer_list<Event Private::*> members) {
  // The caller passes only an event address, so each registered classifier is tried in turn.
  // FindFamily gives null for entries of other families, and FindEvent must accept that null and
  // report no match.
  for (const auto* classifier : Registered(Kind::Classifier)) {
    if (auto* event = FindEvent(handle, FindFamily<Private>(classifier), members)) {
      return event;
    }
  }
  return nullptr;
}

// The shared body of the event setters. `wrap` turns the caller's plain function pointer into a
// handler with the signature of the event, adding the classifier handle as first argument.
// `members` must list each event that shares the flat event type, because the address alone does
// not say which one the caller means.
template <class Private, class Event, class Fn, class Wrap>
void InstallClassifierEvent(const void* event, Fn fn, std::initializer_list<Event Private::*> members, Wrap&& wrap) {
  // An address that matches no event of a live classifier gives null, which Checked receives
  // before Install can touch it.
  Silent([&] { Install(Checked(FindClassifierEvent<Private>(event, members)), fn, wrap); });
}

// A getter of one event of a classifier.
template <class Result, class Private, class Event>
Result* EventOf(const void* handle, Event Private::*member) {
  // The result is the address of the delegate inside the classifier, not a copy. The setters later
  // compare against this same address, so it is of use only while the classifier lives.
  return Silent<Result*>(nullptr, [&] { return ToHandle<Result*>(&(Checked(FindFamily<Private>(handle)).*member)); });
}

// A handler calling fn(classifier) only.
template <class Handle, class Private>
auto PlainCall() {
  // The outer lambda takes the caller's function and returns the handler. The handler captures
  // just the function pointer by value and builds the handle from the classifier it is called
  // with, so it holds no pointer to a classifier that could go stale.
  return [](auto f) { return [f](Private& classifier) { f(ToHandle<Handle>(&classifier)); }; };
}

// A handler calling fn(classifier, &copy) with the record copied into its flat layout.
template <class Handle, class Private, class Flat, class Record, class Copy>
auto RecordCall(Copy copy) {
  // Two layers as in PlainCall: the outer one receives the function, the inner one runs for each
  // event. `copy` is captured by value because the handler outlives the setter call that created
  // it.
  return [copy](auto f) {
    return [f, copy](Private& classifier, const Record& record) {
      // The flat record lives on the stack for the length of the callback. The caller's function
      // must copy what it wants to keep, because the pointer dangles once it returns.
      const Flat flat = copy(record);
      f(ToHandle<Handle>(&classifier), &flat);
    };
  };
}

// There are 10,000 ticks in a millisecond, and the division drops the remainder: 25,000 ticks give
// 2.
std::int64_t Milliseconds(kestrel::utils::TimePoint time) { return kestrel::utils::ToTicks(time) / 10'000; }

}  // namespace

extern "C" {

// ---- NFB ----

kvCNFB kvCNFB_Create(kvCSession session) { return Create<kvCNFB, ClassificationNFBPrivate>("kvCNFB_Create", session); }

// Does not go through CreateCalibrated because it has a status to report. It also turns on the
// notCalibratedWrites5 option, which the other calibrated create functions leave at its default.
kvCNFB kvCNFB_CreateCalibrated(kvCNFBCalibrator calibrator, kvCStatusCode* status) {
  return Handled<kvCNFB>({.name = "kvCNFB_CreateCalibrated", .status = status, .notCalibratedWrites5 = true}, nullptr,
                         [&](Call& call) {
                           // Written before anything can fail, so that after a success the caller
                           // does not read an old value from its own variable. A later failure can
                           // still replace it.
                           call.Write(kvCStatusNone);
                           return Build<kvCNFB, ClassificationNFBPrivate>(CalibratedSession(call, calibrator));
                         });
}

// Unlike the other destroy functions this one runs under Silent, without a call name or a logger.
void kvCNFB_Destroy(kvCNFB nfb) {
  Silent([&] { Remove(Checked(FindFamily<ClassificationNFBPrivate>(nfb))); });
}

// The NFB commands return the classifier's own result as an integer and give 1 after a logged
// failure, where the emotions and physiological-states commands give 2.
int32_t kvCNFB_Initialize(kvCNFB nfb) {
  return Handled<int32_t>({.name = "kvCNFB_Initialize"}, 1, [&](Call& call) {
    // The value 0.05 is fixed here, since the flat function has no parameter through which a
    // caller could choose another.
    return static_cast<int32_t>(ClassifierOf<ClassificationNFBPrivate>(call, nfb).Initialize(0.05F));
  });
}

int32_t kvCNFB_Train(kvCNFB nfb) {
  return Handled<int32_t>({.name = "kvCNFB_Train"}, 1, [&](Call& call) {
    return static_cast<int32_t>(ClassifierOf<ClassificationNFBPrivate>(call, nfb).Train());
  });
}

// Passes true in every case; the flat interface does not offer the choice.
int32_t kvCNFB_Reset(kvCNFB nfb) {
  return Handled<int32_t>({.name = "kvCNFB_Reset"}, 1, [&](Call& call) {
    return static_cast<int32_t>(ClassifierOf<ClassificationNFBPrivate>(call, nfb).Reset(true));
  });
}

int32_t kvCNFB_AddFeedbackFunction(kvCNFB nfb, const char* formula) {
  return Handled<int32_t>({.name = "kvCNFB_AddFeedbackFunction"}, 1, [&](Call& call) {
    // The handle is resolved before the argument is evaluated, so the logger is already set if
    // converting the formula fails.
    return static_cast<int32_t>(ClassifierOf<ClassificationNFBPrivate>(call, nfb).AddFeedback(Text(formula)));
  });
}

// Meant for polling, so it runs under Silent. A false result also stands for a handle that could
// not be resolved, not just for a classifier still waiting to be initialized.
bool kvCNFB_IsInitialized(kvCNFB nfb) {
  return Silent(false, [&] { return Checked(FindFamily<ClassificationNFBPrivate>(nfb)).IsInitialized(); });
}

bool kvCNFB_IsModelTrained(kvCNFB nfb) {
  return Silent(false, [&] { return Checked(FindFamily<ClassificationNFBPrivate>(nfb)).IsModelTrained(); });
}

int32_t kvCNFB_MarkState(kvCNFB nfb) {
  (void)nfb;
  return 0;
}

// This event and the model-trained event have the same flat type, and kvCNFBDelegate_Set serves
// both. It tells them apart by the address returned here.
kvCNFBDelegated* kvCNFB_GetOnInitializedEvent(kvCNFB nfb) {
  return EventOf<kvCNFBDelegated>(nfb, &ClassificationNFBPrivate::onInitializedPrivate);
}

kvCNFBDelegated* kvCNFB_GetOnModelTrainedEvent(kvCNFB nfb) {
  return EventOf<kvCNFBDelegated>(nfb, &ClassificationNFBPrivate::onModelTrainedPrivate);
}

kvCNFBDelegateBoold* kvCNFB_GetOnResetEvent(kvCNFB nfb) {
  return EventOf<kvCNFBDelegateBoold>(nfb, &ClassificationNFBPrivate::onResetPrivate);
}

kvCNFBDelegateNFBUserStated* kvCNFB_GetOnUserStateChangedEvent(kvCNFB nfb) {
  return EventOf<kvCNFBDelegateNFBUserStated>(nfb, &ClassificationNFBPrivate::onUserStateChangedPrivate);
}

kvCNFBDelegateStringd* kvCNFB_GetOnErrorEvent(kvCNFB nfb) {
  return EventOf<kvCNFBDelegateStringd>(nfb, &ClassificationNFBPrivate::onErrorPrivate);
}

// Both members must stay in the list. Dropping one would leave its getter working while the setter
// no longer finds the address.
void kvCNFBDelegate_Set(kvCNFBDelegated* event, kvCNFBDelegate fn) {
  InstallClassifierEvent<ClassificationNFBPrivate, kestrel::Delegate<void(ClassificationNFBPrivate&)>>(
      event, fn, {&ClassificationNFBPrivate::onInitializedPrivate, &ClassificationNFBPrivate::onModelTrainedPrivate},
      PlainCall<kvCNFB, ClassificationNFBPrivate>());
}

// PlainCall does not fit here because the reset event carries a bool, so the handler is written
// out to pass it on.
void kvCNFBDelegateBool_Set(kvCNFBDelegateBoold* event, kvCNFBDelegateBool fn) {
  InstallClassifierEvent<ClassificationNFBPrivate, kestrel::Delegate<void(ClassificationNFBPrivate&, bool)>>(
      event, fn, {&ClassificationNFBPrivate::onResetPrivate}, [](kvCNFBDelegateBool f) {
        return [f](ClassificationNFBPrivate& classifier, bool value) { f(ToHandle<kvCNFB>(&classifier), value); };
      });
}

void kvCNFBDelegateNFBUserState_Set(kvCNFBDelegateNFBUserStated* event, kvCNFBDelegateNFBUserState fn) {
  InstallClassifierEvent<ClassificationNFBPrivate,
                         kestrel::Delegate<void(ClassificationNFBPrivate&, const kestrel::NFBValue&)>>(
      event, fn, {&ClassificationNFBPrivate::onUserStateChangedPrivate},
      RecordCall<kvCNFB, ClassificationNFBPrivate, kvCNFBUserState, kestrel::NFBValue>(
          [](const kestrel::NFBValue& value) {
            // Only the pointer and the count are copied; the values stay in the event's own array.
            // A callback that keeps the flat record must therefore copy the array too. With three
            // values the count is 3 and valid indexes run from 0 to 2.
            return kvCNFBUserState{value.values.data(), static_cast<int64_t>(value.values.size()),
                                   Milliseconds(value.time)};
          }));
}

void kvCNFBDelegateString_Set(kvCNFBDelegateStringd* event, kvCNFBDelegateString fn) {
  InstallClassifierEvent<ClassificationNFBPrivate,
                         kestrel::Delegate<void(ClassificationNFBPrivate&, const std::string&)>>(
      event, fn, {&ClassificationNFBPrivate::onErrorPrivate}, [](kvCNFBDelegateString f) {
        // The text is borrowed from the string owned by the event, so the pointer holds only
        // during the callback.
        return [f](ClassificationNFBPrivate& classifier, const std::string& text) {
          f(ToHandle<kvCNFB>(&classifier), text.c_str());
        };
      });
}

// ---- Emotions ----
// The emotions and physiological-states commands give 2 (not sent) after a logged failure.

kvCEmotions kvCEmotions_Create(kvCSession session, double, double) {
  // The two unnamed double parameters belong to the flat signature but are not used: whatever the
  // caller passes has no effect on the classifier.
  return Create<kvCEmotions, ClassificationEmotionsPrivate>("kvCEmotions_Create", session);
}

// The two doubles are ignored here as well.
kvCEmotions kvCEmotions_CreateCalibrated(kvCNFBCalibrator calibrator, double, double) {
  return CreateCalibrated<kvCEmotions, ClassificationEmotionsPrivate>("kvCEmotions_CreateCalibrated", calibrator);
}

void kvCEmotions_Destroy(kvCEmotions emotions) {
  Destroy<ClassificationEmotionsPrivate>("kvCEmotions_Destroy", emotions);
}

int32_t kvCEmotions_Initialize(kvCEmotions emotions, const char* platformAddress) {
  return Handled<int32_t>({.name = "kvCEmotions_Initialize"}, 2, [&](Call& call) {
    return static_cast<int32_t>(
        ClassifierOf<ClassificationEmotionsPrivate>(call, emotions).Initialize(Text(platformAddress)));
  });
}

int32_t kvCEmotions_StartCalibration(kvCEmotions emotions) {
  return Handled<int32_t>({.name = "kvCEmotions_StartCalibration"}, 2, [&](Call& call) {
    return static_cast<int32_t>(ClassifierOf<ClassificationEmotionsPrivate>(call, emotions).StartCalibration());
  });
}

kvCEmotionsDelegated* kvCEmotions_GetOnInitializedEvent(kvCEmotions emotions) {
  return EventOf<kvCEmotionsDelegated>(emotions, &ClassificationEmotionsPrivate::onInitializedPrivate);
}

kvCEmotionsDelegated* kvCEmotions_GetOnCalibratedEvent(kvCEmotions emotions) {
  return EventOf<kvCEmotionsDelegated>(emotions, &ClassificationEmotionsPrivate::onCalibratedPrivate);
}

kvCEmotionsDelegateEmotionalStatesUpdated* kvCEmotions_GetOnEmotionalStatesUpdateEvent(kvCEmotions emotions) {
  return EventOf<kvCEmotionsDelegateEmotionalStatesUpdated>(
      emotions, &ClassificationEmotionsPrivate::onEmotionalStatesUpdatePrivate);
}

// There is one event for each emotion, kept in an array, so EventOf with its member pointer cannot
// reach a single one and the lookup is written out.
kvCEmotionsDelegateFloatd* kvCEmotions_GetOnEmotionUpdateEvent(kvCEmotions emotions, kvCEmotion emotion) {
  return Silent<kvCEmotionsDelegateFloatd*>(nullptr, [&] {
    auto& classifier = Checked(FindFamily<ClassificationEmotionsPrivate>(emotions));
    // Must stay ahead of the subscript below, which does no bounds check and would otherwise form
    // an address outside the array.
    CheckIndex(emotion, classifier.onEmotionUpdatePrivate.size());
    return ToHandle<kvCEmotionsDelegateFloatd*>(&classifier.onEmotionUpdatePrivate[static_cast<std::size_t>(emotion)]);
  });
}

kvCEmotionsDelegateStringd* kvCEmotions_GetOnErrorEvent(kvCEmotions emotions) {
  return EventOf<kvCEmotionsDelegateStringd>(emotions, &ClassificationEmotionsPrivate::onErrorPrivate);
}

void kvCEmotionsDelegate_Set(kvCEmotionsDelegated* event, kvCEmotionsDelegate fn) {
  InstallClassifierEvent<ClassificationEmotionsPrivate, kestrel::Delegate<void(ClassificationEmotionsPrivate&)>>(
      event, fn,
      {&ClassificationEmotionsPrivate::onInitializedPrivate, &ClassificationEmotionsPrivate::onCalibratedPrivate},
      PlainCall<kvCEmotions, ClassificationEmotionsPrivate>());
}

void kvCEmotionsDelegateEmotionalStatesUpdate_Set(kvCEmotionsDelegateEmotionalStatesUpdated* event,
                                                  kvCEmotionsDelegateEmotionalStatesUpdate fn) {
  using States = kestrel::emotions::EmotionalStates;
  InstallClassifierEvent<ClassificationEmotionsPrivate,
                         kestrel::Delegate<void(ClassificationEmotionsPrivate&, const States&)>>(
      event, fn, {&ClassificationEmotionsPrivate::onEmotionalStatesUpdatePrivate},
      RecordCall<kvCEmotions, ClassificationEmotionsPrivate, kvCEmotionalStates, States>([](const States& s) {
        return kvCEmotionalStates{s.focus, s.chill, s.stress, s.anger, s.selfControl};
      }));
}

// Does the work of InstallClassifierEvent by hand: the targets are elements of an array, and the
// member list there can name only whole delegates.
void kvCEmotionsDelegateFloat_Set(kvCEmotionsDelegateFloatd* event, kvCEmotionsDelegateFloat fn) {
  Silent([&] {
    ClassificationEmotionsPrivate::EmotionEvent* target = nullptr;
    for (const auto* handle : Registered(Kind::Classifier)) {
      if (auto* classifier = FindFamily<ClassificationEmotionsPrivate>(handle)) {
        for (auto& candidate : classifier->onEmotionUpdatePrivate) {
          // Only addresses are compared and `event` itself is not dereferenced, so a stale or
          // foreign pointer simply fails to match. Two elements cannot share an address, so at
          // most one candidate is chosen even though the loops run to the end.
          if (static_cast<const void*>(&candidate) == event) {
            target = &candidate;
          }
        }
      }
    }
    Install(Checked(target), fn, [](kvCEmotionsDelegateFloat f) {
      return
          [f](ClassificationEmotionsPrivate& classifier, float value) { f(ToHandle<kvCEmotions>(&classifier), value); };
    });
  });
}

void kvCEmotionsDelegateString_Set(kvCEmotionsDelegateStringd* event, kvCEmotionsDelegateString fn) {
  InstallClassifierEvent<ClassificationEmotionsPrivate,
                         kestrel::Delegate<void(ClassificationEmotionsPrivate&, std::string_view)>>(
      event, fn, {&ClassificationEmotionsPrivate::onErrorPrivate}, [](kvCEmotionsDelegateString f) {
        return [f](ClassificationEmotionsPrivate& classifier, std::string_view text) {
          // A string_view need not end in a zero byte, while the callback expects a C string. The
          // copy supplies the terminator and lives until the callback returns.
          const std::string terminated(text);
          f(ToHandle<kvCEmotions>(&classifier), terminated.c_str());
        };
      });
}

// ---- Cardio ----

kvCCardio kvCCardio_Create(kvCSession session) {
  return Create<kvCCardio, ClassificationCardioPrivate>("kvCCardio_Create", session);
}

kvCCardio kvCCardio_CreateCalibrated(kvCNFBCalibrator calibrator) {
  return CreateCalibrated<kvCCardio, ClassificationCardioPrivate>("kvCCardio_CreateCalibrated", calibrator);
}

void kvCCardio_Destroy(kvCCardio cardio) { Destroy<ClassificationCardioPrivate>("kvCCardio_Destroy", cardio); }

// Calls a free Initialize function that takes the classifier, not a member. Nothing is returned,
// so a failure shows only in the log.
void kvCCardio_Initialize(kvCCardio cardio) {
  Handled({.name = "kvCCardio_Initialize"},
          [&](Call& call) { Initialize(ClassifierOf<ClassificationCardioPrivate>(call, cardio)); });
}

kvCCardioIndexesDelegated* kvCCardio_GetOnIndexesUpdateEvent(kvCCardio cardio) {
  return EventOf<kvCCardioIndexesDelegated>(cardio, &ClassificationCardioPrivate::onIndexesUpdatePrivate);
}

kvCCardioCalibratedDelegated* kvCCardio_GetOnCalibratedEvent(kvCCardio cardio) {
  return EventOf<kvCCardioCalibratedDelegated>(cardio, &ClassificationCardioPrivate::onCalibratedPrivate);
}

// The four getters accept null and answer 0 or false for it. A caller cannot tell that from a
// record that really holds 0.
float kvCCardioData_GetHeartRate(const kvCCardioData* data) { return data != nullptr ? data->heartRate : 0.0F; }
float kvCCardioData_GetStressIndex(const kvCCardioData* data) { return data != nullptr ? data->stressIndex : 0.0F; }
float kvCCardioData_GetKaplanIndex(const kvCCardioData* data) { return data != nullptr ? data->kaplanIndex : 0.0F; }
bool kvCCardioData_GetArtifacted(const kvCCardioData* data) { return data != nullptr && data->artifacted; }

// The callback takes the record by value, so RecordCall, which passes a pointer, does not fit. The
// function receives its own copy and may keep it.
void kvCCardioDelegateIndexesUpdate_Set(kvCCardioIndexesDelegated* event, kvCCardioDelegateIndexesUpdate fn) {
  using Data = kestrel::cardio::CardioData;
  InstallClassifierEvent<ClassificationCardioPrivate,
                         kestrel::Delegate<void(ClassificationCardioPrivate&, const Data&)>>(
      event, fn, {&ClassificationCardioPrivate::onIndexesUpdatePrivate}, [](kvCCardioDelegateIndexesUpdate f) {
        return [f](ClassificationCardioPrivate& classifier, const Data& d) {
          // The fields are filled by position, so this order must follow the declaration of
          // kvCCardioData. Swapping two floats would still compile.
          f(ToHandle<kvCCardio>(&classifier), kvCCardioData{d.heartRate, d.stressIndex, d.kaplanIndex, d.artifacted});
        };
      });
}

void kvCCardioDelegateCalibrated_Set(kvCCardioCalibratedDelegated* event, kvCCardioDelegateCalibrated fn) {
  InstallClassifierEvent<ClassificationCardioPrivate, kestrel::Delegate<void(ClassificationCardioPrivate&)>>(
      event, fn, {&ClassificationCardioPrivate::onCalibratedPrivate},
      PlainCall<kvCCardio, ClassificationCardioPrivate>());
}

// ---- Motion ----

kvCMEMS kvCMEMS_Create(kvCSession session) {
  return Create<kvCMEMS, ClassificationMEMSPrivate>("kvCMEMS_Create", session);
}

kvCMEMS kvCMEMS_CreateCalibrated(kvCNFBCalibrator calibrator) {
  return CreateCalibrated<kvCMEMS, ClassificationMEMSPrivate>("kvCMEMS_CreateCalibrated", calibrator);
}

void kvCMEMS_Destroy(kvCMEMS mems) { Destroy<ClassificationMEMSPrivate>("kvCMEMS_Destroy", mems); }

void kvCMEMS_Initialize(kvCMEMS mems) {
  Handled({.name = "kvCMEMS_Initialize"},
          [&](Call& call) { Initialize(ClassifierOf<ClassificationMEMSPrivate>(call, mems)); });
}

kvCMEMSTimedDataDelegated* kvCMEMS_GetOnMEMSTimedDataUpdateEvent(kvCMEMS mems) {
  return EventOf<kvCMEMSTimedDataDelegated>(mems, &ClassificationMEMSPrivate::onMEMSDataUpdatePrivate);
}

void kvCMEMSDelegateMEMSTimedDataUpdate_Set(kvCMEMSTimedDataDelegated* event, kvCMEMSDelegateMEMSTimedDataUpdate fn) {
  using Data = kestrel::mems::MEMSTimedData;
  InstallClassifierEvent<ClassificationMEMSPrivate, kestrel::Delegate<void(ClassificationMEMSPrivate&, const Data&)>>(
      event, fn, {&ClassificationMEMSPrivate::onMEMSDataUpdatePrivate}, [](kvCMEMSDelegateMEMSTimedDataUpdate f) {
        return [f](ClassificationMEMSPrivate& classifier, const Data& data) {
          // Marks the record as live MEMS data for this scope only. It must be declared before the
          // call so that the callback can use the pointer, and its end makes the pointer invalid
          // again.
          ScopedData live(Kind::MEMSData, &data);
          // The flat type is an opaque view of the original record and no copy is made, so the
          // pointer must not be kept after the callback.
          f(ToHandle<kvCMEMS>(&classifier), reinterpret_cast<const kvCMEMSTimedData*>(&data));
        };
      });
}

// ---- Physiological states ----

kvCPhysiologicalStates kvCPhysiologicalStates_Create(kvCSession session) {
  // This is the one family here that has no create function taking a calibrator.
  return Create<kvCPhysiologicalStates, ClassificationPhysiologicalStatesPrivate>("kvCPhysiologicalStates_Create",
                                                                                  session);
}

void kvCPhysiologicalStates_Destroy(kvCPhysiologicalStates states) {
  Destroy<ClassificationPhysiologicalStatesPrivate>("kvCPhysiologicalStates_Destroy", states);
}

// Uses a calculation period of 120 seconds, the same as calling the next function with 120.
int32_t kvCPhysiologicalStates_Initialize(kvCPhysiologicalStates states) {
  return Handled<int32_t>({.name = "kvCPhysiologicalStates_Initialize"}, 2, [&](Call& call) {
    return static_cast<int32_t>(
        ClassifierOf<ClassificationPhysiologicalStatesPrivate>(call, states).Initialize(120.0F));
  });
}

// The period is given in seconds and handed on unchanged, so any limits on it are up to the
// classifier.
int32_t kvCPhysiologicalStates_InitializeWithCalculationPeriod(kvCPhysiologicalStates states, float seconds) {
  return Handled<int32_t>({.name = "kvCPhysiologicalStates_InitializeWithCalculationPeriod"}, 2, [&](Call& call) {
    return static_cast<int32_t>(
        ClassifierOf<ClassificationPhysiologicalStatesPrivate>(call, states).Initialize(seconds));
  });
}

int32_t kvCPhysiologicalStates_StartCalibration(kvCPhysiologicalStates states) {
  return Handled<int32_t>({.name = "kvCPhysiologicalStates_StartCalibration"}, 2, [&](Call& call) {
    return static_cast<int32_t>(
        ClassifierOf<ClassificationPhysiologicalStatesPrivate>(call, states).StartCalibration());
  });
}

kvCPhysiologicalStatesDelegateInitializedd* kvCPhysiologicalStates_GetOnInitializedEvent(
    kvCPhysiologicalStates states) {
  return EventOf<kvCPhysiologicalStatesDelegateInitializedd>(
      states, &ClassificationPhysiologicalStatesPrivate::onInitializedPrivate);
}

kvCPhysiologicalStatesDelegateCalibratedd* kvCPhysiologicalStates_GetOnCalibratedEvent(kvCPhysiologicalStates states) {
  return EventOf<kvCPhysiologicalStatesDelegateCalibratedd>(
      states, &ClassificationPhysiologicalStatesPrivate::onCalibratedPrivate);
}

kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdated* kvCPhysiologicalStates_GetOnPhysiologicalStatesUpdateEvent(
    kvCPhysiologicalStates states) {
  return EventOf<kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdated>(
      states, &ClassificationPhysiologicalStatesPrivate::onPhysiologicalStatesUpdatePrivate);
}

// Initialized and calibrated have separate flat types here because the calibrated event also
// carries baselines. Each setter therefore lists a single event.
void kvCPhysiologicalStatesOnInitializedEvent_Set(kvCPhysiologicalStatesDelegateInitializedd* event,
                                                  kvCPhysiologicalStatesDelegateInitialized fn) {
  InstallClassifierEvent<ClassificationPhysiologicalStatesPrivate,
                         kestrel::Delegate<void(ClassificationPhysiologicalStatesPrivate&)>>(
      event, fn, {&ClassificationPhysiologicalStatesPrivate::onInitializedPrivate},
      PlainCall<kvCPhysiologicalStates, ClassificationPhysiologicalStatesPrivate>());
}

void kvCPhysiologicalStatesOnCalibratedEvent_Set(kvCPhysiologicalStatesDelegateCalibratedd* event,
                                                 kvCPhysiologicalStatesDelegateCalibrated fn) {
  using Baselines = kestrel::physiological_states::Baselines;
  InstallClassifierEvent<ClassificationPhysiologicalStatesPrivate,
                         kestrel::Delegate<void(ClassificationPhysiologicalStatesPrivate&, const Baselines&)>>(
      event, fn, {&ClassificationPhysiologicalStatesPrivate::onCalibratedPrivate},
      RecordCall<kvCPhysiologicalStates, ClassificationPhysiologicalStatesPrivate, kvCPhysiologicalStatesBaselines,
                 Baselines>([](const Baselines& b) {
        // Filled by position. The layout check at the top pins only the last field, betaAlphaRatio
        // at 16, so exchanging two of the earlier floats would go unnoticed.
        return kvCPhysiologicalStatesBaselines{b.alpha, b.beta, b.alphaSubBandRatio, b.betaSubBandRatio,
                                               b.betaAlphaRatio};
      }));
}

void kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdate_Set(
    kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdated* event,
    kvCPhysiologicalStatesDelegatePhysiologicalStatesUpdate fn) {
  using States = kestrel::physiological_states::PhysiologicalStates;
  InstallClassifierEvent<ClassificationPhysiologicalStatesPrivate,
                         kestrel::Delegate<void(ClassificationPhysiologicalStatesPrivate&, const States&)>>(
      event, fn, {&ClassificationPhysiologicalStatesPrivate::onPhysiologicalStatesUpdatePrivate},
      RecordCall<kvCPhysiologicalStates, ClassificationPhysiologicalStatesPrivate, kvCPhysiologicalStatesValue, States>(
          [](const States& s) {
            // The six floats must come first and the two artifact flags last, in the order of the
            // flat record. cardioStress is the sixth value and so lands at offset 20, as checked
            // at the top.
            return kvCPhysiologicalStatesValue{s.raisedAlpha,   s.raisedAlphaMixed, s.neutral,      s.raisedBetaAlpha,
                                               s.highBetaAlpha, s.cardioStress,     s.eegArtifacts, s.cardioArtifacts};
          }));
}

}  // extern "C"
