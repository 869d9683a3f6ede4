/*
 * Feeds three signal paths into one states handler and sends what it reports to the client.
 * Spectra pass through a neurofeedback handler that yields alpha, beta and theta, PPG blocks pass
 * through a cardio handler that yields a stress index, and session events supply the sub-band
 * ratios. The initialize command must have led to a trained neurofeedback handler before band
 * values flow, and a separate command requests calibration. Results leave through two callbacks
 * installed at construction, which serialize them into tables.
 */
#include "Source/Processors/physiological_states_data_proxy.h"

#include <cstdlib>
#include <variant>
#include <vector>

#include <spdlog/spdlog.h>

#include "Source/Session/protocol.h"
#include "physiological_states_generated.h"

namespace kestrel::core::processor {
namespace {

namespace states_wire = transport::physiological_states;
namespace ps = physiological_states;

// The three formulas, in the order OnBands takes their values.
constexpr const char* kFormulas[] = {"alpha", "beta", "theta"};
constexpr float kPeriod = 0.05F;

}  // namespace

// Spectra and PPG are filtered by the device id read here, the individual results by the session's
// UUID. The handlers are members and the callbacks capture this, so the proxy must stay at its
// address.
PhysiologicalStatesDataProxy::PhysiologicalStatesDataProxy(ProcessorSession& session,
                                                           session::SessionDataProvider& provider, event::Queue& queue)
    : DataProxy(session, provider, queue), nfbHandler_(this), statesHandler_(this), cardioHandler_(this) {
  Register(kInterface);
  const auto deviceId = session.GetCurrentDeviceId();
  const auto& uuid = session.GetUUID();
  Subscribe<event::Event::PSDReady>([this](const auto& psd) { OnPSD(psd); }, deviceId);
  // The ratio is upper over lower: edges of 8 and 12 give 1.5. It is stored even while processing
  // is off, ready for the first band step.
  Subscribe<event::Event::IndividualAlphaReady>(
      [this](const auto& e) { statesHandler_.SetAlphaSubBandRatio(ps::SubBandRatio(e->lower, e->upper)); }, uuid);
  Subscribe<event::Event::IndividualBetaReady>(
      [this](const auto& e) { statesHandler_.SetBetaSubBandRatio(ps::SubBandRatio(e->lower, e->upper)); }, uuid);
  // The latest outcome replaces the earlier one, so a failure after a success stops the processing
  // again.
  Subscribe<event::Event::IndividualNFBReady>(
      [this](const auto& e) { individualNFBSucceeded_ = std::holds_alternative<nfb::IndividualNFBData>(e->outcome); },
      uuid);
  Subscribe<event::Event::PPGData>([this](const auto& block) { OnPPGData(*block); }, deviceId);

  statesHandler_.onStates = [this](PhysiologicalStatesDataHandler&, const ps::PhysiologicalStates& s) {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    table.Finish(states_wire::CreatePhysiologicalStates(table, s.raisedAlpha, s.raisedAlphaMixed, s.neutral,
                                                        s.raisedBetaAlpha, s.highBetaAlpha, s.cardioStress,
                                                        s.eegArtifacts, s.cardioArtifacts));
    SendTable(kInterface, kStates, table);
  };
  statesHandler_.onBaselines = [this](PhysiologicalStatesDataHandler&, const ps::Baselines& b) {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    table.Finish(states_wire::CreateBaselines(table, b.alpha, b.beta, b.alphaSubBandRatio, b.betaSubBandRatio,
                                              b.betaAlphaRatio));
    SendTable(kInterface, kCalibrated, table);
  };
}

// Detaching in the body matters because the handlers that the callbacks use are destroyed right
// after it.
PhysiologicalStatesDataProxy::~PhysiologicalStatesDataProxy() { Detach(); }

// Evaluated anew for every spectrum and PPG block, so the flow into the states handler can stop
// and resume.
bool PhysiologicalStatesDataProxy::IsProcessing() const {
  return nfbHandler_.IsTrained() && individualNFBSucceeded_ && cardioHandler_.IsReady();
}

void PhysiologicalStatesDataProxy::OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) {
  if (id != kInterface) {
    // The provider hands each receiver only the ids it registered for.
    GetLogger().critical("Physiological States Data Proxy was handed a message of interface {}",
                         static_cast<std::int32_t>(id));
    std::abort();
  }
  // Both frames are required, even for kStartCalibration, whose payload is not read.
  const auto command = message.size() == 2 ? transport::ReadInt32Frame(message[0]) : std::nullopt;
  if (!command) {
    GetLogger().warn("Physiological States Data Proxy dropped a message without command and payload");
    return;
  }
  switch (*command) {
    case kInitialize: {
      const auto payload = transport::FrameBytes(message[1]);
      std::string reply;
      if (const auto* request = transport::ReadTable<states_wire::InitializeRequestData>(payload)) {
        // This is the averaging period of the reported states, separate from kPeriod, which sets
        // the pace of the neurofeedback handler.
        statesHandler_.SetCalculationPeriod(request->calculationPeriod());
        nfbHandler_.Initialize(kPeriod);
        // The order in which the formulas are added fixes the positions OnPSD reads: 0 for alpha,
        // 1 for beta and 2 for theta. Training follows once all three are added.
        for (const char* formula : kFormulas) {
          nfbHandler_.AddFeedback(formula);
        }
        reply = nfbHandler_.Train().message;
      } else {
        GetLogger().warn("Physiological States Data Proxy dropped a malformed initialize request ({} bytes)",
                         payload.size());
        reply = "Malformed initialize request";
      }
      flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
      // A reply without text is passed as null, which leaves the field out of the table.
      table.Finish(states_wire::CreateInitializeRepDataDirect(table, reply.empty() ? nullptr : reply.c_str()));
      SendTable(kInterface, kInitialized, table);
      break;
    }
    // Only sets a flag; the baselines fill with the band steps that follow. Once the handler is
    // calibrated, a repeated request changes nothing, because OnBands tests for that first.
    case kStartCalibration: statesHandler_.StartCalibration(); break;
    default: break;
  }
}

void PhysiologicalStatesDataProxy::OnPSD(const std::shared_ptr<const event::PSDEvent>& psd) {
  if (!IsProcessing()) {
    return;
  }
  auto result = nfbHandler_.ProcessPSD(psd);
  // An error result holds no NFBValue and ends here. The size test protects the three indexed
  // reads below.
  if (auto* value = std::get_if<NFBValue>(&result); value != nullptr && value->values.size() >= 3) {
    statesHandler_.OnBands(utils::ToTicks(value->time), value->values[0], value->values[1], value->values[2],
                           std::move(value->artifacts));
  }
}

void PhysiologicalStatesDataProxy::OnPPGData(const event::EEGTimeData& block) {
  // Samples and time points are paired by index, so a block whose counts differ cannot be used.
  if (block.samples.empty() || block.samples.size() != block.timestamps.size()) {
    GetLogger().warn("Physiological States Data Proxy dropped a PPG block of {} samples and {} time points",
                     block.samples.size(), block.timestamps.size());
    return;
  }
  std::vector<float> values;
  values.reserve(block.samples.size());
  for (const auto& sample : block.samples) {
    // One empty sample discards the whole block before the cardio handler sees any of it. Skipping
    // just that sample would shift the later values against their time points.
    if (sample.empty()) {
      GetLogger().warn("Physiological States Data Proxy dropped a PPG block with an empty sample");
      return;
    }
    values.push_back(sample.front());
  }
  // Runs ahead of the gate because the gate itself asks whether the cardio handler is ready.
  // Behind it, a handler that is not ready would receive no data.
  cardioHandler_.ProcessPPG(values, block.timestamps);
  if (IsProcessing()) {
    const auto& metrics = cardioHandler_.metrics();
    // Called once per block, so each block adds one entry to the cardio artifact history, however
    // many samples it holds.
    statesHandler_.OnCardio(metrics.stressIndex, metrics.artifacted);
  }
}

}  // namespace kestrel::core::processor
