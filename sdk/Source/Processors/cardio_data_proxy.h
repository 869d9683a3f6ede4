#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "Source/Processors/cardio_data_handler.h"
#include "Source/Processors/cardio_metrics.h"
#include "Source/Processors/data_proxy.h"

namespace kestrel::core::processor {

// The session's cardio processor on InterfaceID 4: every PPG block of the
// session (event 7, any device) goes through its CardioDataHandler. Once the
// client has sent command 0 (initialise; repeating it changes nothing), it
// sends after every block the full metrics as command 2, at most every 0.1 s
// (on the monotonic queue clock) the mean heart rate, stress and Kaplan index
// of the updates since the previous average as command 1 (artifacted always
// false), and once, when the handler first becomes ready, an empty table as
// command 3. Before command 0 blocks are analysed but nothing is sent; a
// handler that became ready then never announces it. Other commands are
// logged and ignored. Runs on the session queue's thread (see DataProxy).
class CardioDataProxy : public DataProxy {
 public:
  static constexpr auto kInterface = transport::InterfaceID::Cardio;
  static constexpr std::int32_t kInitialize = 0;
  static constexpr std::int32_t kAverage = 1;
  static constexpr std::int32_t kMetrics = 2;
  static constexpr std::int32_t kCalibrated = 3;

  CardioDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue);
  ~CardioDataProxy() override;

  void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) override;
  // The first channel value of every sample, with the block's time points, to the handler.
  void OnPPGData(const event::EEGTimeData& data);

  const CardioDataHandler& GetHandler() const { return handler_; }

 private:
  void SendMetrics(const cardio::CardioMetrics& metrics);
  void SendCalibrated();

  CardioDataHandler handler_;
  std::vector<cardio::CardioData> pending_;
  // When the last average went out; the clock's epoch at first, so the first
  // update after command 0 is averaged at once.
  std::chrono::nanoseconds lastAverage_{0};
  float averagingInterval_ = 0.1F;  // seconds
  std::vector<float> samples_;      // the block's first channel, reused
};

}  // namespace kestrel::core::processor
