#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Include/Core/event_bus.h"
#include "Source/Devices/server_device_manager.h"

namespace kestrel::device {

// The library's device manager for the server: its logs in the data folder, its
// events on the bus, and `postToServer` handing the jobs that must run on the
// server's thread to the server's queue. Throws when the manager's logger or
// queue cannot be made.
std::unique_ptr<session::ServerDeviceManager> MakeDeviceManager(std::filesystem::path dataFolder, event::Bus& bus,
                                                                std::function<void(event::Queue::Job)> postToServer);

}  // namespace kestrel::device
