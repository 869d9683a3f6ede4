/*
 * Connects the emotion computation to its client: commands arrive in OnInterfaceDataReceived,
 * spectra in OnPSD, and results leave as FlatBuffers tables through SendTable. A spectrum goes
 * through the NFB handler first, and the band values it yields feed the emotions handler. That
 * handler reports scores by calling the callbacks set in the constructor while ProcessNFBValue is
 * still running, and hands back a minute average for PostStates to upload. The initialize command
 * supplies the upload address and the NFB period; the start command supplies the formulas and
 * begins training.
 */
#include "Source/Processors/emotions_data_proxy.h"

#include <chrono>
#include <cstdlib>

#include <fmt/chrono.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "Include/Utils/uuid.h"
#include "Source/Session/protocol.h"
#include "common_generated.h"
#include "emotions_generated.h"

namespace kestrel::core::processor {
namespace {

namespace emotions_wire = transport::emotions;
using emotions::Emotion;

// The three formulas, in the order of emotions::Band.
constexpr const char* kFormulas[] = {"alpha", "beta", "theta"};
// The NFB period of the emotions, in seconds.
constexpr float kPeriod = 0.05F;

}  // namespace

// The same constant is passed as rate and as maximum step, so adaptation begins at 0.005 with a
// step limit of 0.005.
EmotionsDataProxy::EmotionsDataProxy(ProcessorSession& session, session::SessionDataProvider& provider,
                                     event::Queue& queue)
    : DataProxy(session, provider, queue), nfbHandler_(this), emotionsHandler_(this, kAdaptationRate, kAdaptationRate) {
  Register(kInterface);
  Subscribe<event::Event::PSDReady>([this](const auto& psd) { OnPSD(psd); }, session.GetCurrentDeviceId());

  emotionsHandler_.onStates = [this](EmotionsDataHandler&, const emotions::EmotionalStates& states) {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    // The scores are passed by position, so their order here must match the fields of
    // EmotionsUpdate; swapping two would still compile.
    table.Finish(emotions_wire::CreateEmotionsUpdate(table, states.focus, states.chill, states.stress, states.anger,
                                                     states.selfControl));
    SendTable(kInterface, kUpdate, table);
  };
  emotionsHandler_.onCalibrated = [this](EmotionsDataHandler&) {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    table.Finish(transport::CreateEmptyData(table));
    SendTable(kInterface, kCalibrated, table);
  };
  for (const auto e : {Emotion::Focus, Emotion::Chill, Emotion::Stress, Emotion::Anger, Emotion::SelfControl}) {
    // The callback outlives the loop, so it captures its own copy of e; that number tells the
    // client which score the value belongs to.
    emotionsHandler_.GetTracker(e).onValue = [this, e](EmotionsDataHandler&, float value) {
      flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
      table.Finish(emotions_wire::CreateEmotionsValue(table, static_cast<std::int32_t>(e), value));
      SendTable(kInterface, kValue, table);
    };
  }
}

// Detaches here and not in a base destructor, because the handlers that OnPSD uses are members and
// are already destroyed by the time a base destructor runs.
EmotionsDataProxy::~EmotionsDataProxy() { Detach(); }

void EmotionsDataProxy::OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) {
  if (id != kInterface) {
    // The provider hands each receiver only the ids it registered for.
    GetLogger().critical("Emotions Data Proxy was handed a message of interface {}", static_cast<std::int32_t>(id));
    std::abort();
  }
  // The frame count is checked first, so message[0] and message[1] exist wherever they are read
  // below.
  const auto command = message.size() == 2 ? transport::ReadInt32Frame(message[0]) : std::nullopt;
  if (!command) {
    GetLogger().warn("Emotions Data Proxy dropped a message without command and payload");
    return;
  }
  switch (*command) {
    case kInitialize: {
      const auto payload = transport::FrameBytes(message[1]);
      if (const auto* request = transport::ReadTable<emotions_wire::InitializeRequestData>(payload)) {
        // A missing field still stores a string, so the optional address holds a value after any
        // request that verifies.
        emotionsHandler_.SetPlatformAddress(request->platformAddress() ? request->platformAddress()->str() : "");
        nfbHandler_.Initialize(kPeriod);
      } else {
        GetLogger().warn("Emotions Data Proxy dropped a malformed initialize request ({} bytes)", payload.size());
      }
      flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
      table.Finish(transport::CreateEmptyData(table));
      SendTable(kInterface, kInitialized, table);
      break;
    }
    case kStartCalibration:
      // The order of adding matters: the emotions handler reads the band values by position, so
      // swapping "alpha" and "beta" would turn Focus from beta/alpha into alpha/beta.
      for (const char* formula : kFormulas) {
        nfbHandler_.AddFeedback(formula);
      }
      nfbHandler_.Train();
      break;
    default: break;
  }
}

// A result that is neither a value nor a state sends nothing.
void EmotionsDataProxy::OnPSD(const std::shared_ptr<const event::PSDEvent>& psd) {
  auto result = nfbHandler_.ProcessPSD(psd);
  if (auto* value = std::get_if<NFBValue>(&result)) {
    // The score, calibration and update messages of this step are sent inside this call, so they
    // precede the upload of an average.
    const auto average = emotionsHandler_.ProcessNFBValue(*value);
    if (average.present) {
      PostStates(average);
    }
  } else if (auto* state = std::get_if<NFBState>(&result)) {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    table.Finish(emotions_wire::CreateErrorDirect(table, state->message.c_str()));
    SendTable(kInterface, kError, table);
  }
}

void EmotionsDataProxy::PostStates(const emotions::EmotionalStatesAverage& average) {
  // Read once so that both time fields describe the same instant: at 12:30:45.987, detectedAt ends
  // in 12:30:45 while microTime keeps the fraction.
  const auto now = utils::Now();
  const auto at = [&average](Emotion e) { return average.values[static_cast<std::size_t>(e)]; };
  // nlohmann's objects keep their keys in byte order, and dump() writes compactly.
  const nlohmann::json body = {
      {"detectedAt", fmt::format("{:%Y-%m-%dT%H:%M:%S}", std::chrono::floor<std::chrono::seconds>(now))},
      {"externalSessionId", GetSession().GetUUID()},
      {"externalUuid", utils::GenerateUuidString()},
      {"microTime", utils::ToMicroseconds(now)},
      {"states",
       {{"Anger", at(Emotion::Anger)},
        {"Chill", at(Emotion::Chill)},
        {"Focus", at(Emotion::Focus)},
        {"SelfControl", at(Emotion::SelfControl)},
        {"Stress", at(Emotion::Stress)}}},
      {"type", "EMOTION"},
  };
  // The dereference relies on ProcessNFBValue returning a present average only when an address has
  // been set; a new caller of PostStates must ensure the same.
  GetSession().PostToPlatform(*emotionsHandler_.GetPlatformAddress(), body.dump(), "sessions-states/add/",
                              network::RequestMethod::Post, "Upload states");
}

}  // namespace kestrel::core::processor
