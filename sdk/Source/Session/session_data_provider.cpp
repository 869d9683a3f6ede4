/*
 * Outgoing messages get the id frame pushed in front and go to the connection. Incoming ones are
 * read by Update and passed to Dispatch, which checks them, looks up the receivers and takes the
 * id frame off again. On both sides a receiver therefore deals in the same [command][payload]
 * form.
 */
#include "Source/Session/session_data_provider.h"

#include <exception>

#include "Source/Session/protocol.h"
#include "Source/Utils/environment.h"

namespace kestrel::session {

SessionDataProvider::SessionDataProvider(SessionConnection& connection, std::string_view sessionFolderName)
    : connection_(&connection), logger_(utils::CreateSessionLogger("SessionDataProvider", sessionFolderName)) {}

void SessionDataProvider::Register(SessionDataReceiver* receiver, transport::InterfaceID id) {
  receivers_[id].insert(receiver);
}

void SessionDataProvider::Unregister(SessionDataReceiver* receiver, transport::InterfaceID id) {
  // Uses find, not operator[], so that an unknown id gains no empty set. A set emptied here stays
  // in the map, which is why Dispatch also tests for an empty one.
  if (const auto found = receivers_.find(id); found != receivers_.end()) {
    found->second.erase(receiver);
  }
}

bool SessionDataProvider::SendData(transport::InterfaceID id, zmq::multipart_t& message) {
  const std::size_t frames = message.size();
  message.push(transport::MakeInt32Frame(static_cast<std::int32_t>(id)));
  if (connection_->SendMultipart(message)) {
    return true;
  }
  // With [command][payload], frames is 2 and a size of 3 means the id frame is still in front. At
  // any other size a pop could take a frame of the message itself.
  if (message.size() == frames + 1) {
    message.pop();  // nothing went out: hand the message back as it came
  }
  return false;
}

void SessionDataProvider::Update() {
  try {
    zmq::multipart_t message;
    std::size_t budget = kMaxMessagesPerUpdate;
    while (connection_->ReceiveMultipart(message, budget)) {
      Dispatch(message);
    }
  } catch (const std::exception& e) {
    logger_.error("SessionDataProvider: [multipart.recv error] [{}]", e.what());
  }
}

void SessionDataProvider::Dispatch(zmq::multipart_t& message) {
  // Has to run before the pop below, since the check needs the id frame still in place.
  const auto data = transport::ReadSessionData(message);
  if (!data) {
    logger_.warn("Dropped a malformed session message ({} frames): {}", message.size(),
                 transport::Describe(data.error()));
    return;
  }
  const auto found = receivers_.find(data->id);
  if (found == receivers_.end() || found->second.empty()) {
    return;
  }
  message.pop();  // the id frame; receivers get [command][payload]
  // A receiver may unregister itself (or another) while handling the message.
  const std::unordered_set<SessionDataReceiver*> receivers = found->second;
  for (SessionDataReceiver* receiver : receivers) {
    receiver->OnInterfaceDataReceived(data->id, message);
  }
}

}  // namespace kestrel::session
