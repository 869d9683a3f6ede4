// The session-channel side of the spectral data source: the client's NFB
// calibrator (interface id 3) and the session EEG stream (interface id 6).

#include <spdlog/spdlog.h>

#include "Source/Processors/psd_data_source.h"
#include "Source/Processors/psd_session_messages.h"
#include "Source/Session/protocol.h"
#include "Source/Session/session_data_provider.h"

namespace kestrel::core {
namespace {

using transport::InterfaceID;

// Sends [command][table] through the provider; a failed send is not retried.
void Send(session::SessionDataProvider& provider, spdlog::logger& logger, InterfaceID id, std::int32_t command,
          const flatbuffers::FlatBufferBuilder& table) {
  // Only ZeroMQ errors stop here and become a log line, so the hook's caller carries on as if the
  // message had gone out. An exception of another type still reaches that caller.
  try {
    zmq::multipart_t message;
    message.add(transport::MakeInt32Frame(command));
    message.add(transport::MakeTableFrame(table));
    provider.SendData(id, message);
  } catch (const zmq::error_t& e) {
    logger.error("PSDDataSource: could not send command {} of interface {}: {}", command, static_cast<std::int32_t>(id),
                 e.what());
  }
}

// Turns each hook into one message on the channel, apart from markActivity, which is handed
// through from the session. The hooks hold the provider by reference, so they must not be called
// after it is gone. They share ownership of the logger and copy the session's id, so `session`
// itself is needed only during this call.
PSDSessionHooks MakeChannelHooks(session::SessionDataProvider& provider, const PSDSessionLink& session,
                                 std::shared_ptr<spdlog::logger> logger) {
  PSDSessionHooks hooks;
  hooks.markActivity = session.markActivity;
  hooks.ready = [&provider, logger] {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    psd_messages::BuildEmpty(table);
    Send(provider, *logger, InterfaceID::NFBCalibrator, psd_messages::kReady, table);
  };
  hooks.stageFinished = [&provider, logger] {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    psd_messages::BuildEmpty(table);
    Send(provider, *logger, InterfaceID::NFBCalibrator, psd_messages::kStageFinished, table);
  };
  // Called for a failed calibration too: the outcome holds either the result or the fail reason,
  // and both go out under the same command.
  hooks.calibrated = [&provider, logger](const nfb::IndividualNFBOutcome& outcome) {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    psd_messages::BuildIndividualNFB(table, outcome);
    Send(provider, *logger, InterfaceID::NFBCalibrator, psd_messages::kCalibrated, table);
  };
  // One builder for every block of the stream: it keeps its memory from block to block.
  hooks.sessionEEG = [&provider, logger, sessionId = session.id,
                      table = std::make_shared<flatbuffers::FlatBufferBuilder>(transport::kBuilderInitialSize)](
                         const std::vector<std::vector<float>>& block, const std::vector<std::int64_t>& timePoints) {
    // A finished builder has to be cleared before it can build again. It sits behind a shared
    // pointer because std::function needs a copyable callable and a FlatBufferBuilder can only be
    // moved; copies of this hook therefore share one builder.
    table->Clear();
    psd_messages::BuildSessionEEGData(*table, sessionId, block, timePoints);
    Send(provider, *logger, InterfaceID::SessionEEG, psd_messages::kSessionEEGData, *table);
  };
  return hooks;
}

// Puts spdlog's default logger in place of a null one, so the hooks can dereference their logger
// without a check.
std::shared_ptr<spdlog::logger> OrDefault(std::shared_ptr<spdlog::logger> logger) {
  return logger ? std::move(logger) : spdlog::default_logger();
}

}  // namespace

// The order in which the delegated constructor's arguments are evaluated is not fixed, and several
// of them read `session` and `logger`. Both are therefore copied, not moved: a move in one
// argument could leave another with an emptied value.
PSDDataSource::PSDDataSource(event::Bus& bus, event::Queue& queue, const device::EEGDataSource& source,
                             std::string deviceId, PSDSessionLink session, session::SessionDataProvider& provider,
                             std::shared_ptr<spdlog::logger> logger)
    : PSDDataSource(bus, queue, source, std::move(deviceId), session.uuid, OrDefault(logger),
                    MakeChannelHooks(provider, session, OrDefault(logger))) {
  // The delegated constructor has finished here, so the object counts as built and an exception
  // from a registration below would run the destructor. It then finds provider_ already set.
  sessionId_ = session.id;
  provider_ = &provider;
  provider_->Register(this, InterfaceID::NFBCalibrator);
  provider_->Register(this, InterfaceID::SessionEEG);
}

void PSDDataSource::OnInterfaceDataReceived(InterfaceID id, const zmq::multipart_t& message) {
  // Exactly two frames are required, even for a command whose payload is not read. A message of
  // one or three frames yields no command and is dropped below.
  const auto command = message.size() == 2 ? transport::ReadInt32Frame(message[0]) : std::nullopt;
  if (!command) {
    logger_->warn("PSDDataSource: dropped a session message of interface {} without command and payload",
                  static_cast<std::int32_t>(id));
    return;
  }
  const auto payload = transport::FrameBytes(message[1]);
  if (id == InterfaceID::NFBCalibrator) {
    OnCalibratorMessage(*command, payload);
  } else if (id == InterfaceID::SessionEEG) {
    OnSessionEEGMessage(*command, payload);
  }
}

void PSDDataSource::OnCalibratorMessage(std::int32_t command, std::span<const std::uint8_t> payload) {
  // Each such command adds a further consumer. Repeating it leaves the step's period as it is,
  // since another 50 does not change a common divisor that already includes 50.
  if (command == psd_messages::kAddConsumer) {
    AddConsumer(psd_messages::kCalibratorPeriodMs);
  } else if (command == psd_messages::kStartStage) {
    auto stage = psd_messages::ReadIndividualNFBStage(payload);
    if (!stage) {
      logger_->warn("PSDDataSource: dropped a malformed IndividualNFBStage ({} bytes)", payload.size());
      return;
    }
    StartCalibrationStage(std::move(*stage));
  }
}

void PSDDataSource::OnSessionEEGMessage(std::int32_t command, std::span<const std::uint8_t> payload) {
  // Returns before the payload is looked at, so the server's own data command coming in from the
  // client is ignored without a warning.
  if (command != psd_messages::kSessionEEGRequest) return;
  const auto request = psd_messages::ReadSessionEEGRequest(payload);
  if (!request) {
    logger_->warn("PSDDataSource: dropped a malformed SessionEEGReqData ({} bytes)", payload.size());
    return;
  }
  // A request that names another session changes nothing, whether it asks for on or off, and
  // leaves no log entry.
  if (request->sessionId == sessionId_) SetSessionEEGStreaming(request->enable);
}

}  // namespace kestrel::core
