/*
 * Turns the results of one productivity classifier into events and timed metrics. The private
 * object creates the classifier, hands it to the session and keeps a raw pointer guarded by a
 * liveness token. Initialize starts the classifier and its baseline calibration. From then on each
 * user state raises the result count and fires the value events, while each index state is merged
 * into individual_, published and followed by the next request. Public listeners are reached
 * through forwarders that the event getters install, so an event whose getter was not called stays
 * on the private side.
 */
#include "client/productivity_metrics.h"

#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "Source/Utils/environment.h"
#include "client/classification_productivity_private.h"
#include "client/classification_wire.h"
#include "client/client_exceptions.h"
#include "client/nfb_calibrator.h"
#include "client/nfb_calibrator_private.h"
#include "client/productivity_metrics_private.h"
#include "client/session.h"
#include "client/session_private.h"

namespace kestrel::client {

namespace {

// (metric, minutes): a metric fires when the result count is a multiple of minutes × 10.
constexpr std::array<std::pair<ProductivityMetrics::Metric, std::uint64_t>, ProductivityMetricsPrivate::kMetricCount>
    kMetricTable{{{ProductivityMetrics::Metric::OneMinute, 1},
                  {ProductivityMetrics::Metric::FiveMinutes, 5},
                  {ProductivityMetrics::Metric::FifteenMinutes, 15},
                  {ProductivityMetrics::Metric::ThirtyMinutes, 30},
                  {ProductivityMetrics::Metric::SixtyMinutes, 60}}};

// The metric's number doubles as its index into metrics_. It is compared as a signed value, so a
// negative one is rejected before the cast to size_t would make it huge.
std::size_t IndexOf(ProductivityMetrics::Metric metric) {
  const auto index = static_cast<std::int32_t>(metric);
  if (index < 0 || index >= static_cast<std::int32_t>(ProductivityMetricsPrivate::kMetricCount)) {
    throw std::out_of_range("Metric out of range");
  }
  return static_cast<std::size_t>(index);
}

// Called while the constructor's arguments are evaluated, so a detached session throws before a
// logger or classifier has been created.
SessionPrivate& SessionOfHandle(const Session& session) {
  if (session.GetImpl() == nullptr) {
    throw InvalidApiException("Session has been detached", "Session");
  }
  return *session.GetImpl();
}

}  // namespace

// ---- ProductivityMetricsPrivate ----------------------------------------------------

ProductivityMetricsPrivate::ProductivityMetricsPrivate(SessionPrivate& session, ProductivityMetrics* handle,
                                                       const std::filesystem::path& logFolder)
    : CorePrivate<ProductivityMetrics>(handle),
      logger_(utils::CreateLogger("ProductivityMetrics", logFolder, std::nullopt, "Logs")) {
  auto classifier = std::make_unique<ClassificationProductivityPrivate>(session, nullptr);
  // Pointer and token are taken before the move below, which leaves the local unique_ptr empty.
  // The session owns the classifier from then on.
  classifier_ = classifier.get();
  classifierAlive_ = classifier->GetLivenessToken();
  session.AddClassifier(std::move(classifier));
  Log("Create ProductivityMetrics");

  // These callbacks capture this but live in an object the session owns. The destructor therefore
  // has to remove the classifier, or a later result would call into a destroyed object.
  classifier_->onInitializedPrivate = [this](ClassificationProductivityPrivate&) { Log("GetOnInitializedEvent"); };
  classifier_->onUserStateChangedPrivate = [this](ClassificationProductivityPrivate&,
                                                  const productivity::ProductivityValue& value) { OnUserState(value); };
  classifier_->onIndexesStatePrivate = [this](ClassificationProductivityPrivate&,
                                              const productivity::IndexesState& state) { OnIndexesState(state); };
  classifier_->onBaselineCalibratedPrivate = [this](ClassificationProductivityPrivate&,
                                                    const productivity::ProductivityBaselineState& state) {
    // One baseline result raises two events: first the one without data, then the one that carries
    // the state.
    onBaselineCalibratedPrivate(*this);
    onInitialBaselineCalibratedPrivate(*this, state);
  };
}

ProductivityMetricsPrivate::~ProductivityMetricsPrivate() {
  // A session destroyed first took the classifier with it: nothing to remove then.
  if (auto* classifier = GetClassifier()) {
    classifier->GetSession().RemoveClassifier(*classifier);
  }
}

// classifier_ keeps its old address after the session has destroyed the classifier, so the token
// decides. The destructor uses this form because it must not throw; operations use Classifier(),
// which does.
ClassificationProductivityPrivate* ProductivityMetricsPrivate::GetClassifier() const {
  return classifierAlive_.expired() ? nullptr : classifier_;
}

ClassificationProductivityPrivate& ProductivityMetricsPrivate::Classifier() const {
  auto* classifier = GetClassifier();
  if (classifier == nullptr) {
    throw InvalidApiException("Classification has been detached", "ProductivityMetrics");
  }
  return *classifier;
}

void ProductivityMetricsPrivate::Log(const std::string& line) {
  logger_.debug(line);
  // Flushed line by line, so a line has been handed on before the events that follow it are
  // raised.
  logger_.flush();
}

void ProductivityMetricsPrivate::Initialize(const std::string& platformAddress) {
  auto& classifier = Classifier();
  // The outcome only decides whether the log line is written.
  if (classifier.Initialize(platformAddress) == ClassificationProductivity::CallResult::success) {
    Log(fmt::format("result Initialize productivity = {}", true));
  }
  classifier.StartBaselineCalibration();
}

void ProductivityMetricsPrivate::ResetAccumulatedFatigue() { Classifier().ResetAccumulatedFatigue(); }

// Fills the calibrator's share of individual_. OnIndexesState leaves these fields alone, so one
// call here is enough for all later index events. All are floats, so a mixed-up pair such as iapf
// (peak frequency) and iaf (frequency) would still compile.
void ProductivityMetricsPrivate::SetIndividualNFBData(const nfb::IndividualNFBData& data) {
  logger_.debug("GetOnIndividualAlphaRangeEvent IAPF: {}", data.individualPeakFrequency);
  individual_.iapf = data.individualPeakFrequency;
  individual_.alphaPowerNormalized = data.individualNormalizedPower;
  individual_.alphaBegin = data.lowerFrequency;
  individual_.alphaEnd = data.upperFrequency;
  individual_.iaf = data.individualFrequency;
  hasIndividualData_ = true;
}

ProductivityMetricsPrivate::MetricData& ProductivityMetricsPrivate::GetMetric(Metric metric) {
  return metrics_[IndexOf(metric)];
}

Delegate<void(ProductivityMetricsPrivate&, float)>& ProductivityMetricsPrivate::GetOnUpdateEvent(Metric metric) {
  return GetMetric(metric).onUpdatePrivate;
}

void ProductivityMetricsPrivate::OnUserState(const productivity::ProductivityValue& value) {
  // Counted before the metrics are tested, so the first result is 1. A count of 0 would be a
  // multiple of every period and fire all five at once.
  ++resultCount_;
  Log(fmt::format("GetOnUserStateChangedEvent productivity value: {}, current data = {}", value.productivity,
                  resultCount_));
  onUserArtifactsPrivate(*this, UserArtifacts{value.artifacts, value.time});
  onTrainingPrivate(*this, TrainingInfo{value.alpha, value.relaxation});
  for (const auto& [metric, minutes] : kMetricTable) {
    // At count 150 the remainders for 10, 50 and 150 are 0, so the 1-, 5- and 15-minute metrics
    // fire in that order, while 300 and 600 do not. The value passed is that of the current
    // result, not a mean over the period.
    if (resultCount_ % (minutes * 10) == 0) {
      metrics_[IndexOf(metric)].onUpdatePrivate(*this, value.productivity);
    }
  }
  // The fields are filled by position, so this order must follow the declaration of
  // ProductivityValues; alphaGravity lands in gravity and concentrationLevel in level.
  onProductivityValuesPrivate(
      *this, ProductivityValues{value.fatigue, value.alphaGravity, value.concentration, value.relaxation,
                                value.accumulatedFatigue, value.concentrationLevel});
}

void ProductivityMetricsPrivate::OnIndexesState(const productivity::IndexesState& state) {
  Log(fmt::format("GetOnIndexesStateEvent relax: {}", static_cast<int>(state.state)));
  // Only the index part is overwritten. The alpha values set earlier stay, and listeners get both
  // parts in one record; without a calibration the alpha part is 0.
  individual_.relaxPoint = static_cast<std::uint8_t>(state.state);
  individual_.stressPoint = static_cast<std::uint8_t>(state.stressState);
  individual_.relaxBaseline = state.baselines.relaxation;
  individual_.fatigueBaseline = state.baselines.fatigue;
  individual_.gravityBaseline = state.baselines.gravity;
  individual_.concentrationBaseline = state.baselines.concentration;
  individual_.artifactsFlag = state.artifacts;
  onIndividualMeasuredPrivate(*this, individual_);
  // Every index state is answered by the next request.
  Classifier().RequestIndexesState();
}

// ---- ProductivityMetrics -----------------------------------------------------------

ProductivityMetrics::ProductivityMetrics(Session& session, const std::string& logFolder, double, double, double)
    : impl_(std::make_unique<ProductivityMetricsPrivate>(SessionOfHandle(session), this,
                                                         std::filesystem::path(logFolder))) {}

ProductivityMetrics::ProductivityMetrics(NFBCalibrator& calibrator, const std::string& logFolder, double, double,
                                         double)
    : impl_(std::make_unique<ProductivityMetricsPrivate>(CalibratorSession(calibrator), this,
                                                         std::filesystem::path(logFolder))) {
  // The calibrator's result starts out as a fail reason, so get_if gives null until data has
  // arrived. Without data the object still works, and GetIAF and GetIAPF stay at 0.
  const auto* data = std::get_if<nfb::IndividualNFBData>(&calibrator.GetImpl()->GetIndividualNFB());
  if (calibrator.GetImpl()->IsCalibrated() && data != nullptr) {
    impl_->SetIndividualNFBData(*data);
  }
}

// Defined here, where the private class is complete. Deleting it also takes the classifier out of
// a session that still exists.
ProductivityMetrics::~ProductivityMetrics() = default;

void ProductivityMetrics::Initialize(const std::string& platformAddress) { impl_->Initialize(platformAddress); }
void ProductivityMetrics::ResetAccumulatedFatigue() { impl_->ResetAccumulatedFatigue(); }
float ProductivityMetrics::GetIAF() const { return impl_->GetIAF(); }
float ProductivityMetrics::GetIAPF() const { return impl_->GetIAPF(); }

// Links the private delegate, which carries the private object, to the public one, which carries
// the handle. The same pattern serves the getters below, and each must name a pair with matching
// arguments.
Delegate<void(ProductivityMetrics&, const IndividualIndexes&)>& ProductivityMetrics::GetOnIndividualMeasuredEvent() {
  InstallForwarder(*impl_, &ProductivityMetricsPrivate::onIndividualMeasuredPrivate,
                   &ProductivityMetricsPrivate::onIndividualMeasured);
  return impl_->onIndividualMeasured;
}

Delegate<void(ProductivityMetrics&, const UserArtifacts&)>& ProductivityMetrics::GetOnUserArtifactsEvent() {
  InstallForwarder(*impl_, &ProductivityMetricsPrivate::onUserArtifactsPrivate,
                   &ProductivityMetricsPrivate::onUserArtifacts);
  return impl_->onUserArtifacts;
}

Delegate<void(ProductivityMetrics&, const TrainingInfo&)>& ProductivityMetrics::GetOnTrainingEvent() {
  InstallForwarder(*impl_, &ProductivityMetricsPrivate::onTrainingPrivate, &ProductivityMetricsPrivate::onTraining);
  return impl_->onTraining;
}

Delegate<void(ProductivityMetrics&, const ProductivityValues&)>& ProductivityMetrics::GetOnProductivityValuesEvent() {
  InstallForwarder(*impl_, &ProductivityMetricsPrivate::onProductivityValuesPrivate,
                   &ProductivityMetricsPrivate::onProductivityValues);
  return impl_->onProductivityValues;
}

Delegate<void(ProductivityMetrics&, const productivity::ProductivityBaselineState&)>&
ProductivityMetrics::GetOnInitialBaselineCalibratedEvent() {
  // Of the two baseline events, this is the one that carries the state; the one without data has
  // no getter here.
  InstallForwarder(*impl_, &ProductivityMetricsPrivate::onInitialBaselineCalibratedPrivate,
                   &ProductivityMetricsPrivate::onInitialBaselineCalibrated);
  return impl_->onInitialBaselineCalibrated;
}

Delegate<void(ProductivityMetrics&, float)>& ProductivityMetrics::GetOnUpdateEvent(Metric metric) {
  // Throws std::out_of_range for an unknown metric before a forwarder is installed.
  auto& data = impl_->GetMetric(metric);
  // Written out by hand because the delegates sit in an element of metrics_, which a pointer to a
  // member of the private class cannot name. Capturing data by reference works because that
  // element also holds the delegate that keeps this lambda.
  data.onUpdatePrivate.Set([&data](ProductivityMetricsPrivate& object, float value) {
    // A private object built without a public handle has nobody to report to, so the value is
    // dropped.
    if (auto* handle = object.GetHandle()) {
      data.onUpdate(*handle, value);
    }
  });
  return data.onUpdate;
}

}  // namespace kestrel::client
