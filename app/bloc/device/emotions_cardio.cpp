/*
 * Ties the library's emotions and cardio classifiers to wrapper objects. `create` makes a
 * classifier for a session, keeps its handle, registers the wrapper in the handle table and sets a
 * native callback, which hands each sample to the wrapper's std::function as plain numbers.
 * CardioClassifier is initialized inside `create`, whereas NFBEmotions needs a separate
 * `initialize()` call. `destroy` ends the library object, removes the table entry and empties the
 * handle.
 */
#include "app/bloc/device/emotions_cardio.h"

#include <cstring>

#include "app/bloc/device/kestrel_entry.h"
#include "app/bloc/device/session.h"

namespace {

extern "C" {

static void nfbEmotionsChangedCallback(kvCEmotions emotions, const kvCEmotionalStates* states) {
  deliverToWrapper<NFBEmotions>("nfbEmotionsChangedCallback", emotions, [&](NFBEmotions& e) {
    if (!states) return;
    const auto s = *states;
    // The order has to match the handler's parameters: `chill` arrives as calmness and `stress` as
    // tension. Values are passed on unscaled.
    e.onNfbEmotionsChanged(kestrelHandle(emotions), s.focus, s.chill, s.stress, s.anger, s.selfControl);
  });
}

static void cardioStateChangedCallback(kvCCardio cardio, kvCCardioData data) {
  deliverToWrapper<CardioClassifier>("cardioStateChangedCallback", cardio, [&](CardioClassifier& c) {
    // The flag is read as its byte: any value other than 0 marks an artifact.
    unsigned char flag = 0;
    // Reading a C++ bool whose byte is neither 0 nor 1 is undefined behaviour, while copying the
    // byte is defined for any content.
    std::memcpy(&flag, reinterpret_cast<const unsigned char*>(&data) + offsetof(kvCCardioData, artifacted), 1);
    c.onCardioStateChanged(data.heartRate, data.stressIndex, data.kaplanIndex, flag != 0);
  });
}

}  // extern "C"

}  // namespace

std::shared_ptr<NFBEmotions> NFBEmotions::create(const Session& session) {
  auto wrapper = std::make_shared<NFBEmotions>(Key{});
  if (session.handle() == 0) throw KestrelError(QStringLiteral("Empty session handle"));
  const auto e = KestrelAPI::_nfbEmotionsCreate()(kestrelPointer<kvCSession>(session.handle()), 0.005, 0.005);
  wrapper->handle = kestrelHandle(e);
  kestrelConsole(QStringLiteral("🔌 Create NFB Emotions for session UUID: %1 print speed: 0.005 maxSpeed 0.005 %2")
                     .arg(session.uuid())
                     .arg(wrapper->handle));
  // The wrapper keeps handle 0: startEmotionCalibration() then only logs, while initialize() and
  // destroy() throw.
  if (!e) return wrapper;
  // Registered before the event handler is set, so the first notification already finds its
  // wrapper.
  KestrelAPI::obj().add(wrapper->handle, wrapper);
  KestrelAPI::_setNFBEmotionsEventHandler()(KestrelAPI::_getOnEmotionalStatesUpdateEvent()(e),
                                            nfbEmotionsChangedCallback);
  return wrapper;
}

void NFBEmotions::initialize() {
  if (handle == 0) throw KestrelError(QStringLiteral("emotions initialize Empty handle"));
  KestrelAPI::_nfbEmotionsInitialize()(kestrelPointer<kvCEmotions>(handle), "");
}

void NFBEmotions::startEmotionCalibration() {
  kestrelConsole(QStringLiteral("🔌 Start NFBEmotions calibration"));
  if (handle == 0) return;
  KestrelAPI::_nfbEmotionsStartCalibration()(kestrelPointer<kvCEmotions>(handle));
}

void NFBEmotions::destroy() {
  if (handle == 0) throw KestrelError(QStringLiteral("emotions destroy Empty handle"));
  kestrelConsole(QStringLiteral("🔌 NFBEmotions %1 destroy").arg(handle));
  KestrelAPI::_nfbEmotionsDestroy()(kestrelPointer<kvCEmotions>(handle));
  // Drops the table's shared owner. The caller must hold its own, or the object would be gone
  // before the next line writes `handle`.
  KestrelAPI::obj().remove(handle);
  handle = 0;
}

std::shared_ptr<CardioClassifier> CardioClassifier::create(const Session& session) {
  auto wrapper = std::make_shared<CardioClassifier>(Key{});
  if (session.handle() == 0) throw KestrelError(QStringLiteral("Empty session handle"));
  const auto c = KestrelAPI::_cardioCreate()(kestrelPointer<kvCSession>(session.handle()));
  if (!c) return wrapper;
  wrapper->handle = kestrelHandle(c);
  KestrelAPI::_cardioInitialize()(c);
  KestrelAPI::obj().add(wrapper->handle, wrapper);
  KestrelAPI::_setCardioStateChangedEventHandler()(KestrelAPI::_getOnIndexesUpdateEventCardio()(c),
                                                   cardioStateChangedCallback);
  return wrapper;
}

void CardioClassifier::destroy() {
  kestrelConsole(QStringLiteral("🔌 PPGCardio %1 destroy").arg(handle));
  // An empty handle is allowed here, unlike in NFBEmotions::destroy, so a second call only logs.
  if (handle != 0) {
    KestrelAPI::_ppgCardioDestroy()(kestrelPointer<kvCCardio>(handle));
    KestrelAPI::obj().remove(handle);
  }
  handle = 0;
}
