#include "Source/Processors/psd_data_source.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/exception.h"
#include "Source/Session/session_data_provider.h"

namespace kestrel::core {
namespace {

constexpr std::uint8_t kActivityNone = 0;
constexpr std::uint8_t kActivityIndividualAlphaCalibration = 6;

}  // namespace

PSDDataSource::PSDDataSource(event::Bus& bus, event::Queue& queue, const device::EEGDataSource& source,
                             std::string deviceId, std::string sessionUuid, std::shared_ptr<spdlog::logger> logger,
                             PSDSessionHooks hooks)
    : bus_(bus),
      queue_(queue),
      source_(source),
      deviceId_(std::move(deviceId)),
      sessionUuid_(std::move(sessionUuid)),
      logger_(logger ? std::move(logger) : spdlog::default_logger()),
      hooks_(std::move(hooks)),
      calculator_(logger_),
      threadId_(queue.GetThreadId()) {
  calculator_.Setup(source_);
  calculator_.onIndividualPowers = [this](const IndividualPowers& p) {
    bus_.FireEvent<event::Event::IndividualAlphaReady>(std::make_shared<const event::IndividualAlphaEvent>(
        event::IndividualAlphaEvent{sessionUuid_, static_cast<float>(p.lowerAlpha), static_cast<float>(p.upperAlpha)}));
    bus_.FireEvent<event::Event::IndividualBetaReady>(std::make_shared<const event::IndividualBetaEvent>(
        event::IndividualBetaEvent{sessionUuid_, static_cast<float>(p.lowerBeta), static_cast<float>(p.upperBeta)}));
  };
  calculator_.onStageFinished = [this](const nfb::IndividualNFBStageInfo&) {
    hooks_.markActivity(utils::Now(), kActivityNone);
    hooks_.stageFinished();
  };
  calculator_.onCalibrated = [this](const nfb::IndividualNFBOutcome& outcome) {
    hooks_.markActivity(utils::Now(), kActivityNone);
    bus_.FireEvent<event::Event::IndividualNFBReady>(std::make_shared<const event::IndividualNFBEvent>(
        event::IndividualNFBEvent{sessionUuid_, outcome, calculator_.GetBands()}));
    hooks_.calibrated(outcome);
  };
  bus_.Subscribe<event::Event::EEGData>(
      threadId_, this, [this](std::shared_ptr<const event::EEGTimeData> data) { OnEEGData(data); }, deviceId_);
}

PSDDataSource::~PSDDataSource() {
  if (provider_ != nullptr) {
    provider_->Unregister(this, transport::InterfaceID::NFBCalibrator);
    provider_->Unregister(this, transport::InterfaceID::SessionEEG);
  }
  bus_.Unsubscribe<event::Event::EEGData>(threadId_, this);
}

void PSDDataSource::AddConsumer(std::int64_t periodMs) {
  if (schedule_.AddConsumer(periodMs)) ScheduleCalculation();
}

void PSDDataSource::SetSignalQualityParams(const device::EEGDataSource::SignalQualityParams& params) {
  calculator_.SetSignalQualityParams(params);
}

void PSDDataSource::SetBipolarMode(bool bipolar) { calculator_.SetBipolarMode(bipolar, source_); }

void PSDDataSource::SetFilterEEG(bool filter) { calculator_.SetFilterEEG(filter); }

void PSDDataSource::StartCalibrationStage(nfb::IndividualNFBStageInfo stage) {
  hooks_.markActivity(utils::Now(), kActivityIndividualAlphaCalibration);
  calculator_.GetEvaluator().StartStage(std::move(stage));
}

void PSDDataSource::OnEEGData(const std::shared_ptr<const event::EEGTimeData>& data) {
  auto block = calculator_.ProcessBlock(data->samples, data->timestamps, source_);
  if (streaming_ && !block.empty()) hooks_.sessionEEG(block, data->timestamps);
  const auto now = event::GetQueueClock().MonotonicNow();
  if (lastArrival_) blockInterval_ = now - *lastArrival_;
  lastArrival_ = now;
  // The block has gone on; now the step that waited for it.
  if (waiting_) {
    waiting_.reset();
    RunStep(generation_);
  }
}

void PSDDataSource::ScheduleCalculation() {
  // A running repetition ends at its next tick once a newer one has started;
  // a period of 0 runs nothing.
  const std::int64_t period = schedule_.GetCurrentPeriod();
  if (period <= 0 || !queue_.IsWorker()) return;
  period_ = std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(period) / 1000.0 * 1e9));
  const std::uint64_t generation = ++generation_;
  queue_.Post([this, generation] { OnTick(generation); });
}

void PSDDataSource::OnTick(std::uint64_t generation) {
  if (generation != generation_) return;
  const auto now = event::GetQueueClock().MonotonicNow();
  if (lastArrival_ && blockInterval_) {
    // The device's next block, if it keeps its pace. One that comes while the
    // step runs would wait for it: let that block go first, then step.
    const auto expected = *lastArrival_ + *blockInterval_;
    if (expected > now - kLateBlock && expected <= now + lastStepDuration_) {
      const std::uint64_t wait = ++waits_;
      waiting_ = wait;
      const auto limit = std::max(expected - now, std::chrono::nanoseconds(0)) + lastStepDuration_ + kLateBlock;
      queue_.PostDelayed(
          [this, generation, wait] {
            if (waiting_ != wait) return;  // the block came
            waiting_.reset();
            RunStep(generation);
          },
          std::chrono::duration<double>(limit).count());
      return;
    }
  }
  RunStep(generation);
}

void PSDDataSource::RunStep(std::uint64_t generation) {
  const auto start = event::GetQueueClock().MonotonicNow();
  CalculatePSD();
  // The consumers on this queue took the spectrum in jobs of their own, posted
  // while it was published; this one runs after them and times the whole step.
  queue_.Post([this, start] { lastStepDuration_ = event::GetQueueClock().MonotonicNow() - start; });
  // The next tick one period after this step ended, as long as no newer
  // repetition has replaced this one.
  if (generation == generation_) {
    queue_.PostDelayed([this, generation] { OnTick(generation); }, std::chrono::duration<double>(period_).count());
  }
}

void PSDDataSource::CalculatePSD() {
  try {
    // The step is written into an event whose memory an earlier step left.
    auto step = calculator_.CalculateEvent(deviceId_);
    if (!step) return;
    bus_.FireEvent<event::Event::PSDReady>(std::move(step));
    if (!readySent_) {
      readySent_ = true;
      hooks_.ready();
    }
  } catch (const Exception& e) {
    LogException(*logger_, e);
  }
}

}  // namespace kestrel::core
