#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Include/Core/event_bus.h"
#include "Source/Collector/session_recorder_factory.h"
#include "Source/Collector/session_recorder_service.h"
#include "Source/Collector/upload_queue.h"
#include "Source/Collector/uploader.h"
#include "Source/Devices/device_manager_factory.h"
#include "Source/Devices/server_device_manager.h"

namespace kestrel::session {

class Server;

// The library's device manager for `server`: its data folder, its bus and its queue.
std::unique_ptr<ServerDeviceManager> MakeLibraryDeviceManager(Server& server, event::Bus& bus);

// The subsystems the server owns but does not build itself: the upload queue,
// the uploader, the device manager and each session's recorder. The client
// library passes the real ones; tests pass fakes that record their calls.
// Every factory must be set.
struct ServerServices {
  // (data directory, upload-queue flag); the library's SQLite queue unless another is given.
  std::function<std::unique_ptr<storage::UploadQueueService>(const std::filesystem::path&, bool)> makeUploadQueue =
      storage::MakeUploadQueue;
  // (the server's upload queue, data directory for the uploader's log); the
  // library's uploader unless another is given.
  std::function<std::unique_ptr<concurrency::UploaderService>(storage::UploadQueueService&,
                                                              const std::filesystem::path&)>
      makeUploader = concurrency::MakeUploader;
  // (the owning server, its event bus); called once, during construction. The
  // library's device manager unless another is given.
  std::function<std::unique_ptr<ServerDeviceManager>(Server&, event::Bus&)> makeDeviceManager =
      MakeLibraryDeviceManager;
  // (the server's sessions folder); one per session. The library's recorder
  // unless another is given.
  std::function<std::unique_ptr<utils::SessionRecorderService>(const std::filesystem::path&)> makeRecorder =
      utils::MakeSessionRecorder;
};

}  // namespace kestrel::session
