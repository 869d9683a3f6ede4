#pragma once

#include <memory>

#include "Include/Core/event_bus.h"
#include "Source/Session/server_device_manager.h"

namespace kestrel::session {
class Server;
}

namespace kestrel::device {

// The library's device manager for the server (its data folder, its bus, its
// queue for connect jobs). Throws when the manager's logger or queue cannot be made.
std::unique_ptr<session::ServerDeviceManager> MakeDeviceManager(session::Server& server,
                                                                event::Bus& bus);

}  // namespace kestrel::device
