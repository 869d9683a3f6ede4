/*
 * Connects PPG events and client commands to the cardio analysis and sends its results out as
 * FlatBuffers tables. A PPG event reaches OnPPGData, which reduces the block to one value per
 * sample and runs the handler. The handler then calls back into SendMetrics and SendCalibrated
 * within that same call, but only once the initialise command has installed those callbacks.
 */
#include "Source/Processors/cardio_data_proxy.h"

#include <cstdlib>

#include <spdlog/spdlog.h>

#include "Include/Core/queue_clock.h"
#include "Source/Session/protocol.h"
#include "cardio_generated.h"
#include "common_generated.h"

namespace kestrel::core::processor {

CardioDataProxy::CardioDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue)
    : DataProxy(session, provider, queue), handler_(this) {
  Subscribe<event::Event::PPGData>([this](const auto& data) { OnPPGData(*data); });
  Register(kInterface);
}

CardioDataProxy::~CardioDataProxy() { Detach(); }

void CardioDataProxy::OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) {
  if (id != kInterface) {
    // The provider hands each receiver only the ids it registered for.
    GetLogger().critical("Cardio Proxy was handed a message of interface {}", static_cast<std::int32_t>(id));
    std::abort();
  }
  // Only a message of exactly two frames can carry a command; any other shape leaves this empty
  // and ends in the error log below.
  const auto command = message.size() == 2 ? transport::ReadInt32Frame(message[0]) : std::nullopt;
  if (command == kInitialize) {
    handler_.onMetrics = [this](CardioDataHandler&, const cardio::CardioMetrics& metrics) { SendMetrics(metrics); };
    handler_.onCalibrated = [this](CardioDataHandler&) { SendCalibrated(); };
    return;
  }
  GetLogger().error("Cardio Proxy got message with unknown type!");
}

void CardioDataProxy::OnPPGData(const event::EEGTimeData& data) {
  samples_.clear();
  for (const auto& sample : data.samples) {
    // A sample without channels becomes 0 instead of being skipped, so samples_ stays aligned
    // index by index with the time points.
    samples_.push_back(sample.empty() ? 0.0F : sample[0]);
  }
  // ProcessPPG requires at least one sample and one time point for each, so a block that breaks
  // this is dropped whole before the handler's state changes.
  if (samples_.empty() || samples_.size() != data.timestamps.size()) {
    GetLogger().warn("Cardio Proxy dropped a PPG block of {} samples and {} time points", samples_.size(),
                     data.timestamps.size());
    return;
  }
  handler_.ProcessPPG(samples_, data.timestamps);
}

void CardioDataProxy::SendMetrics(const cardio::CardioMetrics& m) {
  flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
  table.Finish(transport::cardio::CreateMetrics(
      table, m.heartRate, m.stressIndex, m.kaplanIndex, m.histogramMeanRR, m.sdnn, m.modeRR, m.modeAmplitude,
      m.variationRange, m.variationCoefficient, m.pnn50, m.totalVariationRange, m.sessionPnn50, m.artifacted));
  SendTable(kInterface, kMetrics, table);

  pending_.push_back({m.heartRate, m.stressIndex, m.kaplanIndex, m.artifacted});
  const auto now = event::GetQueueClock().MonotonicNow();
  const auto elapsed = static_cast<float>((now - lastAverage_).count());
  // Both sides are in nanoseconds. With updates 40 ms apart after an average, those at 40 and 80
  // ms return here and stay pending; the one at 120 ms sends the mean of three.
  if (averagingInterval_ * 1e9F > elapsed) {
    return;
  }
  lastAverage_ = now;
  float heartRate = 0.0F;
  float stress = 0.0F;
  float kaplan = 0.0F;
  for (const auto& entry : pending_) {
    heartRate += entry.heartRate;
    stress += entry.stressIndex;
    kaplan += entry.kaplanIndex;
  }
  // Never 0, because this update was pushed above.
  const auto n = static_cast<float>(pending_.size());
  flatbuffers::FlatBufferBuilder average(transport::kBuilderInitialSize);
  average.Finish(transport::cardio::CreateData(average, heartRate / n, stress / n, kaplan / n, false));
  SendTable(kInterface, kAverage, average);
  pending_.clear();
}

void CardioDataProxy::SendCalibrated() {
  flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
  table.Finish(transport::CreateEmptyData(table));
  SendTable(kInterface, kCalibrated, table);
}

}  // namespace kestrel::core::processor
