/*
 * Connects a neurofeedback handler to the client's message interface: spectra and commands come
 * in, serialized tables go out. Each spectrum is handed to the handler, and the kind of result it
 * returns decides whether a user state, a state update or nothing is sent. Commands arrive as two
 * frames, are decoded here and then passed to the same handler, so training done by a command
 * affects how later spectra are answered. Replies that carry the trained flag and a text share one
 * sending helper.
 */
#include "Source/Processors/nfb_data_proxy.h"

#include <cstdlib>

#include <spdlog/spdlog.h>

#include "Source/Session/protocol.h"
#include "nfb_generated.h"

namespace kestrel::core::processor {
namespace {

namespace nfb_wire = transport::nfb;

}  // namespace

// The device id is read once, so the spectrum subscription keeps filtering on the device that was
// current at construction.
NFBDataProxy::NFBDataProxy(ProcessorSession& session, session::SessionDataProvider& provider, event::Queue& queue)
    : DataProxy(session, provider, queue), handler_(std::make_unique<NFBDataHandler>(this)) {
  Register(kInterface);
  Subscribe<event::Event::PSDReady>([this](const auto& psd) { OnPSD(psd); }, session.GetCurrentDeviceId());
}

// Detaching comes before the release of the handler, because the spectrum callback and the command
// path both dereference handler_.
NFBDataProxy::~NFBDataProxy() {
  Detach();
  handler_.reset();
}

void NFBDataProxy::OnPSD(const std::shared_ptr<const event::PSDEvent>& psd) {
  auto result = handler_->ProcessPSD(psd);
  if (auto* value = std::get_if<NFBValue>(&result)) {
    flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
    table.Finish(nfb_wire::CreateUserStateDataDirect(table, &value->values, utils::ToMicroseconds(value->time),
                                                     &value->artifacts, &value->quality));
    SendTable(kInterface, kUserState, table);
  } else if (auto* state = std::get_if<NFBState>(&result)) {
    SendState(*state);
  }
}

void NFBDataProxy::SendState(const NFBState& state) {
  flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
  // An empty message is passed as null, which leaves the text field out of the table.
  table.Finish(nfb_wire::CreateStateUpdateDataDirect(table, state.trained,
                                                     state.message.empty() ? nullptr : state.message.c_str()));
  SendTable(kInterface, kStateUpdate, table);
}

void NFBDataProxy::OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) {
  if (id != kInterface) {
    // The provider hands each receiver only the ids it registered for.
    GetLogger().critical("NFB Data Proxy was handed a message of interface {}", static_cast<std::int32_t>(id));
    std::abort();
  }
  // Exactly two frames are required, so even kTrain, whose payload is not used, needs a second
  // one. Reading message[1] below relies on this check.
  const auto command = message.size() == 2 ? transport::ReadInt32Frame(message[0]) : std::nullopt;
  if (!command) {
    GetLogger().warn("NFB Data Proxy dropped a message without command and payload");
    return;
  }
  const auto payload = transport::FrameBytes(message[1]);
  switch (*command) {
    case kTrain: SendState(handler_->Train()); break;
    case kReset: {
      const auto* request = transport::ReadTable<nfb_wire::ResetRequestData>(payload);
      if (request == nullptr) {
        GetLogger().warn("NFB Data Proxy dropped a malformed reset request ({} bytes)", payload.size());
        // The answer repeats the unchanged trained flag, so a client waiting for a reply still
        // gets one.
        SendState({handler_->IsTrained(), {}});
        break;
      }
      SendState({handler_->Reset(request->reset()), {}});
      break;
    }
    case kInitialize: {
      const auto* request = transport::ReadTable<nfb_wire::InitializeRequestData>(payload);
      if (request == nullptr) {
        GetLogger().warn("NFB Data Proxy dropped a malformed initialize request ({} bytes)", payload.size());
      } else {
        handler_->Initialize(request->period());
      }
      flatbuffers::FlatBufferBuilder table(transport::kBuilderInitialSize);
      table.Finish(nfb_wire::CreateInitializeRepDataDirect(table, ""));
      SendTable(kInterface, kInitializeReply, table);
      break;
    }
    case kAddFeedback: {
      const auto* request = transport::ReadTable<nfb_wire::AddFeedbackRequestData>(payload);
      // A table that verifies can still lack optional fields, so the request, its function and the
      // expression are tested in turn before the text is read.
      const auto* function = request != nullptr ? request->function() : nullptr;
      if (function == nullptr || function->expression() == nullptr) {
        GetLogger().warn("NFB Data Proxy dropped a malformed feedback request ({} bytes)", payload.size());
        SendState({handler_->IsTrained(), "Malformed feedback request"});
        break;
      }
      SendState(handler_->AddFeedback(function->expression()->str()));
      break;
    }
    default: break;
  }
}

}  // namespace kestrel::core::processor
