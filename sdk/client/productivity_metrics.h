#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Include/Core/export.h"
#include "Include/Core/productivity_records.h"
#include "Include/Utils/time.h"
#include "client/core_private.h"

namespace kestrel::client {

class NFBCalibrator;
class ProductivityMetricsPrivate;
class Session;

// The individual alpha values (from the calibrator) and the latest index state.
struct IndividualIndexes {
  float iapf = 0.0F;
  float alphaPowerNormalized = 0.0F;
  float alphaBegin = 0.0F;
  float alphaEnd = 0.0F;
  std::uint8_t relaxPoint = 0;
  std::uint8_t stressPoint = 0;
  float relaxBaseline = 0.0F;
  float fatigueBaseline = 0.0F;
  float gravityBaseline = 0.0F;
  float concentrationBaseline = 0.0F;
  float iaf = 0.0F;
  bool artifactsFlag = false;
};

// The latest values of one productivity result.
struct ProductivityValues {
  float fatigue = 0.0F;
  float gravity = 0.0F;
  float concentration = 0.0F;
  float relaxation = 0.0F;
  float accumulatedFatigue = 0.0F;
  std::int32_t level = 0;
};

struct TrainingInfo {
  float bandInput = 0.0F;
  float relaxation = 0.0F;
};

struct UserArtifacts {
  std::vector<std::uint8_t> artifacts;  // per channel, non-zero: artifact
  utils::TimePoint time{};
};

// Follows a user's productivity during a session: creates its own productivity
// classifier on the session, starts it and its baseline calibration, keeps
// asking for index states, and turns the results into events, among them the
// 1- to 60-minute metrics (every 10, 50, 150, 300 and 600 results). Writes its
// own log "ProductivityMetrics" in <log folder>/Logs. The handle owns its object;
// events fire inside the client's Update. Destroying it after its session is
// gone leaves the session alone; every other operation then throws
// InvalidApiException.
class KESTREL_EXPORT ProductivityMetrics {
 public:
  enum class Metric : std::int32_t {
    OneMinute = 0,
    FiveMinutes = 1,
    FifteenMinutes = 2,
    ThirtyMinutes = 3,
    SixtyMinutes = 4,
  };

  // The three reals are accepted and not used.
  ProductivityMetrics(Session& session, const std::string& logFolder, double, double, double);
  // On the calibrator's session, with its individual data when it has any.
  ProductivityMetrics(NFBCalibrator& calibrator, const std::string& logFolder, double, double, double);
  ~ProductivityMetrics();
  ProductivityMetrics(const ProductivityMetrics&) = delete;
  ProductivityMetrics& operator=(const ProductivityMetrics&) = delete;

  // Starts the classifier with this platform address (empty: no uploads), then
  // its baseline calibration whatever the first request gave.
  void Initialize(const std::string& platformAddress);
  void ResetAccumulatedFatigue();
  // 0 until individual data was set.
  float GetIAF() const;
  float GetIAPF() const;

  Delegate<void(ProductivityMetrics&, const IndividualIndexes&)>& GetOnIndividualMeasuredEvent();
  Delegate<void(ProductivityMetrics&, const UserArtifacts&)>& GetOnUserArtifactsEvent();
  Delegate<void(ProductivityMetrics&, const TrainingInfo&)>& GetOnTrainingEvent();
  Delegate<void(ProductivityMetrics&, const ProductivityValues&)>& GetOnProductivityValuesEvent();
  Delegate<void(ProductivityMetrics&, const productivity::ProductivityBaselineState&)>&
  GetOnInitialBaselineCalibratedEvent();
  // Fires with the productivity value of every result whose count is a
  // multiple of the metric's minutes × 10.
  Delegate<void(ProductivityMetrics&, float)>& GetOnUpdateEvent(Metric metric);

  ProductivityMetricsPrivate* GetImpl() const { return impl_.get(); }

 private:
  std::unique_ptr<ProductivityMetricsPrivate> impl_;
};

}  // namespace kestrel::client
