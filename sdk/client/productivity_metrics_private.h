#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "Include/Core/export.h"
#include "Include/Core/individual_nfb.h"
#include "client/core_private.h"
#include "client/productivity_metrics.h"

namespace kestrel::client {

class ClassificationProductivityPrivate;
class SessionPrivate;

// The implementation of ProductivityMetrics. Its productivity classifier has no
// handle and belongs to the session; this object reaches it through a liveness
// check, so it never touches a classifier (or session) that is gone: then every
// operation throws InvalidApiException and destruction sends nothing.
// On the client's Update thread.
class KESTREL_EXPORT ProductivityMetricsPrivate : public CorePrivate<ProductivityMetrics> {
 public:
  using Metric = ProductivityMetrics::Metric;
  static constexpr std::size_t kMetricCount = 5;

  struct MetricData {
    Delegate<void(ProductivityMetrics&, float)> onUpdate;
    Delegate<void(ProductivityMetricsPrivate&, float)> onUpdatePrivate;
  };

  // Throws spdlog::spdlog_ex when the log file cannot be opened; nothing is registered then.
  ProductivityMetricsPrivate(SessionPrivate& session, ProductivityMetrics* handle,
                             const std::filesystem::path& logFolder);
  // Removes the classifier from its session when both still exist.
  ~ProductivityMetricsPrivate() override;

  void Initialize(const std::string& platformAddress);
  void ResetAccumulatedFatigue();
  void SetIndividualNFBData(const nfb::IndividualNFBData& data);
  float GetIAF() const { return hasIndividualData_ ? individual_.iaf : 0.0F; }
  float GetIAPF() const { return hasIndividualData_ ? individual_.iapf : 0.0F; }
  std::uint64_t GetResultCount() const { return resultCount_; }
  // Throws std::out_of_range for a value that is no Metric.
  Delegate<void(ProductivityMetricsPrivate&, float)>& GetOnUpdateEvent(Metric metric);
  MetricData& GetMetric(Metric metric);
  spdlog::logger& GetProductivityLogger() { return logger_; }
  // The classifier while it exists, else null.
  ClassificationProductivityPrivate* GetClassifier() const;

  Delegate<void(ProductivityMetrics&, const IndividualIndexes&)> onIndividualMeasured;
  Delegate<void(ProductivityMetrics&, const UserArtifacts&)> onUserArtifacts;
  Delegate<void(ProductivityMetrics&, const TrainingInfo&)> onTraining;
  Delegate<void(ProductivityMetrics&)> onBaselineCalibrated;
  Delegate<void(ProductivityMetrics&, const ProductivityValues&)> onProductivityValues;
  Delegate<void(ProductivityMetrics&, const productivity::ProductivityBaselineState&)> onInitialBaselineCalibrated;
  Delegate<void(ProductivityMetricsPrivate&, const IndividualIndexes&)> onIndividualMeasuredPrivate;
  Delegate<void(ProductivityMetricsPrivate&, const UserArtifacts&)> onUserArtifactsPrivate;
  Delegate<void(ProductivityMetricsPrivate&, const TrainingInfo&)> onTrainingPrivate;
  Delegate<void(ProductivityMetricsPrivate&)> onBaselineCalibratedPrivate;
  Delegate<void(ProductivityMetricsPrivate&, const ProductivityValues&)> onProductivityValuesPrivate;
  Delegate<void(ProductivityMetricsPrivate&, const productivity::ProductivityBaselineState&)>
      onInitialBaselineCalibratedPrivate;

 private:
  ClassificationProductivityPrivate& Classifier() const;
  void Log(const std::string& line);
  void OnUserState(const productivity::ProductivityValue& value);
  void OnIndexesState(const productivity::IndexesState& state);

  ClassificationProductivityPrivate* classifier_ = nullptr;
  std::weak_ptr<const void> classifierAlive_;
  std::array<MetricData, kMetricCount> metrics_;
  IndividualIndexes individual_;
  bool hasIndividualData_ = false;
  std::uint64_t resultCount_ = 0;
  spdlog::logger logger_;
};

}  // namespace kestrel::client
