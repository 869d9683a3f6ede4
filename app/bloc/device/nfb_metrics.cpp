/*
 * Wraps the library's productivity metrics for one session and passes their events on to the
 * owner's handlers. The create function makes the native object with a log folder, registers the
 * wrapper under its handle and binds one C callback to each event. A callback reaches the wrapper
 * through deliverToWrapper, drops a null record, and calls the matching member with the handle
 * first and the values after it. After destroy the handle is 0, which the other calls treat as
 * nothing to do.
 */
#include "app/bloc/device/nfb_metrics.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/bloc/device/kestrel_entry.h"
#include "app/bloc/device/session.h"
#include "app/utils/private_files.h"
#include "my_logger/my_logger.h"

namespace {

using Metrics = kvCNFBMetricsProductivity;

// Slot is a pointer to the member to call, fixed at compile time, so the five window callbacks
// share one delivery path and differ only in their member and entry name.
template <auto Slot>
void windowed(const char* entry, Metrics metrics, float value) {
  deliverToWrapper<NFBMetrics>(entry, metrics, [&](NFBMetrics& m) { (m.*Slot)(kestrelHandle(metrics), value); });
}

extern "C" {

// The library passes just the object and a value, with no hint of the window, and a C callback
// cannot capture one. Each window length therefore needs a function of its own.
static void nfbMetrics1mChangedCallback(Metrics metrics, float value) {
  windowed<&NFBMetrics::onNfbMetrics1mChanged>("nfbMetrics1mChangedCallback", metrics, value);
}
static void nfbMetrics5mChangedCallback(Metrics metrics, float value) {
  windowed<&NFBMetrics::onNfbMetrics5mChanged>("nfbMetrics5mChangedCallback", metrics, value);
}
static void nfbMetrics15mChangedCallback(Metrics metrics, float value) {
  windowed<&NFBMetrics::onNfbMetrics15mChanged>("nfbMetrics15mChangedCallback", metrics, value);
}
static void nfbMetrics30mChangedCallback(Metrics metrics, float value) {
  windowed<&NFBMetrics::onNfbMetrics30mChanged>("nfbMetrics30mChangedCallback", metrics, value);
}
static void nfbMetrics60mChangedCallback(Metrics metrics, float value) {
  windowed<&NFBMetrics::onNfbMetrics60mChanged>("nfbMetrics60mChangedCallback", metrics, value);
}

static void nfbMetricsProductivityCallback(Metrics metrics, const kvCNFBMetricsProductivityValues* values) {
  deliverToWrapper<NFBMetrics>("nfbMetricsProductivityCallback", metrics, [&](NFBMetrics& m) {
    // A null record ends the delivery here, so the owner sees no call at all rather than one with
    // zeros.
    if (!values) return;
    const auto v = *values;
    // The values are passed by position, so a change of order here must be matched in the handlers
    // that owners assign.
    m.onNfbMetricsProductivity(kestrelHandle(metrics), v.fatigue, v.gravity, v.concentration, v.relaxation,
                               v.accumulatedFatigue, v.level);
  });
}

static void nfbIndividualUserIndexesCallback(Metrics metrics,
                                             const kvCNFBMetricsProductivityIndividualIndexes* indexes) {
  deliverToWrapper<NFBMetrics>("nfbIndividualUserIndexesCallback", metrics, [&](NFBMetrics& m) {
    if (!indexes) return;
    const auto r = *indexes;
    // Thirteen positional arguments, the handle included; relaxPoint and stressPoint sit side by
    // side, so swapping them would be easy to miss.
    m.onNfbIndividualUserIndexes(kestrelHandle(metrics), r.iaf, r.iapf, r.alphaPowerNormalized, r.alphaBegin,
                                 r.alphaEnd, r.relaxPoint, r.stressPoint, r.relaxBaseline, r.fatigueBaseline,
                                 r.gravityBaseline, r.concentrationBaseline, r.artifactsFlag);
  });
}

static void nfbArtifactsCallback(Metrics metrics, const kvCNFBUserArtifacts* artifacts) {
  deliverToWrapper<NFBMetrics>("nfbArtifactsCallback", metrics, [&](NFBMetrics& m) {
    if (!artifacts) return;
    // A negative count or a null array is read as 0, which keeps the cast in reserve from turning
    // -1 into a huge size. The owner still receives the library's own count, so it can differ from
    // the number of flags.
    const auto count = artifacts->count > 0 && artifacts->artifacts ? artifacts->count : 0;
    std::vector<int> flags;
    flags.reserve(static_cast<std::size_t>(count));
    // The cast to a signed byte comes before the widening to int, so a byte of 255 arrives as -1.
    for (std::int64_t i = 0; i < count; ++i) flags.push_back(static_cast<std::int8_t>(artifacts->artifacts[i]));
    m.onNfbArtifacts(kestrelHandle(metrics), flags, artifacts->count, artifacts->time);
  });
}

// The two numbers come directly as arguments, so there is no record to test for null.
static void nfbTrainingsCallback(Metrics metrics, float first, float second) {
  deliverToWrapper<NFBMetrics>("nfbTrainingsCallback", metrics,
                               [&](NFBMetrics& m) { m.onNfbTrainings(kestrelHandle(metrics), first, second); });
}

static void baselineCalibratedCallback(Metrics metrics) {
  deliverToWrapper<NFBMetrics>("baselineCalibratedCallback", metrics,
                               [&](NFBMetrics& m) { m.onNfbBaselineCalibrated(kestrelHandle(metrics)); });
}

static void baselinesForPomodoroCallback(Metrics metrics, const kvCNFBMetricsProductivityBaselines* baselines) {
  deliverToWrapper<NFBMetrics>("baselinesForPomodoroCallback", metrics, [&](NFBMetrics& m) {
    // As with the other records, null is dropped before the copy below would dereference it.
    if (!baselines) return;
    const auto b = *baselines;
    m.onBaselinesForPomodoro(kestrelHandle(metrics), b.gravity, b.productivity, b.fatigue, b.reverseFatigue,
                             b.relaxation, b.concentration);
  });
}

}  // extern "C"

}  // namespace

QString NFBMetrics::logFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString folder = QDir(data).filePath(QStringLiteral("logs"));
  // The data folder comes first because the log folder lies inside it; if it fails, the second
  // call is skipped. A failure is only logged, and the path is returned either way, so a returned
  // path does not prove that the folder exists.
  if (!app::makePrivateFolder(data) || !app::makePrivateFolder(folder)) {
    my_logger::MyLogger::log(QStringLiteral("NFBMetrics"), my_logger::DataLogType::ERRORS, QStringLiteral("logFolder"),
                             QStringLiteral("The metrics' log folder %1 could not be created").arg(folder),
                             my_logger::LogLevel::ERROR);
  }
  return folder;
}

// Allocated once and freed in the destructor, so the address given to the library in
// resetAccumulatedFatigue stays valid as long as the wrapper lives.
NFBMetrics::NFBMetrics(Key) : errorCode(new std::int32_t(0)) {}

NFBMetrics::~NFBMetrics() { delete errorCode; }

std::shared_ptr<NFBMetrics> NFBMetrics::create(const Session& session) {
  auto metrics = std::make_shared<NFBMetrics>(Key{});
  // Checked before logFolder runs, so an empty session creates no folders and makes no library
  // call.
  if (session.handle() == 0) throw KestrelError(QStringLiteral("Empty session nfbMetricsHandle"));
  // The library takes the path as plain bytes, so it is encoded the way the platform encodes file
  // names. The local array must outlive the create call, which reads it through constData.
  const QByteArray folder = QFile::encodeName(logFolder());
  kestrelConsole(QStringLiteral("🔌 Create NFB metrics for session UUID: %1 print path: %2 speed: 0.005 maxSpeed "
                                "0.005 slowDown 0.01")
                     .arg(session.uuid(), QFile::decodeName(folder)));
  // The three numbers are the speed, maximum speed and slowdown written out in the console text
  // above; that text holds its own copies, so change both together.
  const auto m = KestrelAPI::_nfbProductivityCreate()(kestrelPointer<kvCSession>(session.handle()), folder.constData(),
                                                      0.005, 0.005, 0.01, nullptr);
  // Without a native object the wrapper is returned unregistered and with no callbacks bound.
  if (!m) return metrics;
  metrics->nfbMetricsHandle = kestrelHandle(m);
  // Registered before any handler is bound, so the first event can already find this wrapper.
  KestrelAPI::obj().add(metrics->nfbMetricsHandle, metrics);
  // The five window events share one setter and one callback signature, so only the pairing of
  // getter and callback says which window a value belongs to. A mismatched pair would compile and
  // report, say, 5-minute values as 1-minute ones.
  KestrelAPI::_setNFBUserStateChangedEventProductivityHandler()(
      KestrelAPI::_getOnUserState1mChangedEventProductivity()(m), nfbMetrics1mChangedCallback);
  KestrelAPI::_setNFBUserStateChangedEventProductivityHandler()(
      KestrelAPI::_getOnUserState5mChangedEventProductivity()(m), nfbMetrics5mChangedCallback);
  KestrelAPI::_setNFBUserStateChangedEventProductivityHandler()(
      KestrelAPI::_getOnUserState15mChangedEventProductivity()(m), nfbMetrics15mChangedCallback);
  KestrelAPI::_setNFBUserStateChangedEventProductivityHandler()(
      KestrelAPI::_getOnUserState30mChangedEventProductivity()(m), nfbMetrics30mChangedCallback);
  KestrelAPI::_setNFBUserStateChangedEventProductivityHandler()(
      KestrelAPI::_getOnUserState60mChangedEventProductivity()(m), nfbMetrics60mChangedCallback);
  // The remaining events carry records or arguments of their own, and each has its own getter and
  // setter.
  KestrelAPI::_setNFBMetricsProductivityOnIndividualMeasuredHandler()(
      KestrelAPI::_getOnIndividualMeasuredEventProductivity()(m), nfbIndividualUserIndexesCallback);
  KestrelAPI::_setOnArtifactsProductivityHandler()(KestrelAPI::_getOnArtifactsEventProductivity()(m),
                                                   nfbArtifactsCallback);
  KestrelAPI::_setOnTrainingsProductivityHandler()(KestrelAPI::_getOnTrainingsEventProductivity()(m),
                                                   nfbTrainingsCallback);
  KestrelAPI::_setOnBaselineCalibratedHandler()(KestrelAPI::_getOnBaselineCalibrated()(m), baselineCalibratedCallback);
  KestrelAPI::_setBaselineHandler()(KestrelAPI::_getBaseline()(m), baselinesForPomodoroCallback);
  KestrelAPI::_setOnProductivityValuesHandler()(KestrelAPI::_getOnProductivityValues()(m),
                                                nfbMetricsProductivityCallback);
  return metrics;
}

void NFBMetrics::startCalibration() {
  kestrelTrace(KestrelTrace::api, QStringLiteral("kvCNFBMetricsProductivity_InitializeNFB"));
  // An empty handle is ignored here, unlike in destroy, which throws. The trace above is written
  // in both cases, so it does not show that the library was called.
  if (nfbMetricsHandle == 0) return;
  KestrelAPI::_nfbProductivityStartCalibration()(kestrelPointer<Metrics>(nfbMetricsHandle), "", noErrorCode);
}

void NFBMetrics::resetAccumulatedFatigue() {
  kestrelConsole(QStringLiteral("kvCNFBMetricsProductivity_ResetAccumulatedFatigue"));
  if (nfbMetricsHandle == 0) return;
  // The library gets the address of the wrapper's own errorCode here, while startCalibration
  // passes noErrorCode.
  KestrelAPI::_resetAccumulatedFatigue()(kestrelPointer<Metrics>(nfbMetricsHandle), errorCode);
}

void NFBMetrics::destroy() {
  if (nfbMetricsHandle == 0) throw KestrelError(QStringLiteral("nfb metrics destroy Empty nfbMetricsHandle"));
  kestrelConsole(QStringLiteral("🔌 NFBMetrics %1 destroy").arg(nfbMetricsHandle));
  // The native object goes first, then its registration, and the handle is cleared last because
  // both steps need it. A second call then throws instead of destroying the same object twice.
  KestrelAPI::_nfbProductivityDestroy()(kestrelPointer<Metrics>(nfbMetricsHandle));
  KestrelAPI::obj().remove(nfbMetricsHandle);
  nfbMetricsHandle = 0;
}
