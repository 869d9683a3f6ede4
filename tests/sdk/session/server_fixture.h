#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <flatbuffers/flatbuffers.h>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/time.h"
#include "Source/Network/upload_address.h"
#include "Source/Session/protocol.h"
#include "Source/Session/server.h"
#include "Source/Session/server_session.h"
#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"
#include "sdk/session/log_capture.h"
#include "support/event_queue_sync.h"
#include "support/fake_device_manager.h"
#include "support/fake_recorder.h"
#include "support/fake_upload.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// Replaces the process-wide configuration "server" for one test.
class ScopedServerConfig {
 public:
  explicit ScopedServerConfig(const nlohmann::json& config) {
    auto& store = kestrel::utils::Configs::Instance();
    if (store.Contains("server")) {
      previous_ = store.Get("server");
    }
    store.Create("server", config);
  }
  ~ScopedServerConfig() {
    kestrel::utils::Configs::Instance().Create("server",
                                               previous_.value_or(nlohmann::json{{"heartbeatEnabled", true},
                                                                                 {"heartbeatIntervalSec", 1.0},
                                                                                 {"maxLostHeartbeats", 10},
                                                                                 {"ignoreClientDeviceType", false}}));
  }

 private:
  std::optional<nlohmann::json> previous_;
};

// A server in process with fake subsystems, a manual clock that drives its
// queues and time stamps, and a raw client: REQ for requests, SUB for broadcasts.
class ServerFixture : public ::testing::Test {
 protected:
  ServerFixture() {
    kestrel::network::AllowLoopbackHttpForTests(false);
    // The library's process-wide files and configurations follow the server's
    // data folder, which is this test's: configurations set before the server
    // is made go there too, the simulated radio among them.
    kestrel::utils::SetLibraryDataDirectory(data_.path());
    kestrel::utils::Configs::Instance().Create("bluetooth", {{"radio", "simulated"}});
  }
  ~ServerFixture() override {
    req_.reset();
    sub_.reset();
    server_.reset();
  }

  // Builds the server (in process unless other endpoints are given) and
  // attaches a log capture to its "Server" logger.
  void MakeServer(std::string requestEndpoint = "inproc://kestrel",
                  std::string publishEndpoint = "inproc://kestrel_device") {
    kestrel::session::ServerServices services;
    if (collectorCaFile_.empty()) {
      services.makeUploadQueue = [this](const std::filesystem::path& dir, bool flag) {
        auto queue = std::make_unique<FakeUploadQueue>(dir, flag);
        uploadQueue_ = queue.get();
        if (onUploadQueue_) {
          onUploadQueue_(*queue);
        }
        return queue;
      };
      services.makeUploader = [this](kestrel::storage::UploadQueueService&, const std::filesystem::path&) {
        auto uploader = std::make_unique<FakeUploader>();
        uploader_ = uploader.get();
        return uploader;
      };
    } else {
      // The library's queue (the default) and its uploader, trusting the test collector.
      services.makeUploader = [ca = collectorCaFile_.string()](kestrel::storage::UploadQueueService& queue,
                                                               const std::filesystem::path& dir) {
        return std::make_unique<kestrel::concurrency::Uploader>(queue, dir, kestrel::network::HttpClientOptions{ca});
      };
    }
    if (!useLibraryDeviceManager_) {
      services.makeDeviceManager = [this](kestrel::session::Server&, kestrel::event::Bus&) {
        auto devices = std::make_unique<FakeDeviceManager>();
        devices_ = devices.get();
        devices->SetCurrentDevice(FakeDeviceManager::SineDevice());
        return devices;
      };
    }
    if (!useLibraryRecorder_) {
      services.makeRecorder = [this](const std::filesystem::path& folder) {
        auto recorder = std::make_unique<FakeRecorder>(folder);
        if (recorderOpenFailure_) {
          recorder->Log()->FailOpenWith(*recorderOpenFailure_);
        }
        if (holdRecorders_) {
          recorder->Log()->HoldWrites();
        }
        std::lock_guard lock(recordersMutex_);
        recorders_.push_back(recorder->Log());
        return recorder;
      };
    }
    server_ = std::make_unique<kestrel::session::Server>(data_.path(), requestEndpoint, publishEndpoint, false,
                                                         context_, std::move(services));
    server_->GetLogger().sinks().push_back(log_.sink());
    server_->GetLogger().set_level(spdlog::level::trace);
  }

  // Starts the server and waits until its queue has run its start step; then
  // connects the client's sockets.
  void StartServer() {
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(Flush(*server_->GetServerQueue()));
    ASSERT_EQ(server_->GetState(), kestrel::session::Server::ServerState::Running);
    ConnectClient();
  }

  void ConnectClient(const std::string& request = "inproc://kestrel",
                     const std::string& publish = "inproc://kestrel_device") {
    req_.emplace(*context_, zmq::socket_type::req);
    req_->set(zmq::sockopt::linger, 0);
    req_->connect(request);
    sub_.emplace(*context_, zmq::socket_type::sub);
    sub_->set(zmq::sockopt::linger, 0);
    sub_->set(zmq::sockopt::subscribe, kestrel::transport::kBroadcastTopic);
    sub_->connect(publish);
  }

  // Moves the manual clock on by `ms` and waits until the server's queue has
  // run everything due by then.
  void Advance(int ms) {
    if (onClockStep_) {
      onClockStep_();
    }
    clock_.Advance(std::chrono::milliseconds(ms));
    if (const auto& queue = server_->GetServerQueue()) {
      EXPECT_TRUE(Flush(*queue));
    }
  }

  // Drives the clock in small steps until `done` holds; false when it never does.
  // What other threads do (a session's queue) takes real time, so on a loaded
  // machine the check goes on for a while after the clock steps are used up.
  bool WaitUntil(const std::function<bool()>& done, int steps = 3000) {
    for (int i = 0; i < steps; ++i) {
      if (done()) {
        return true;
      }
      Advance(1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Sends a request and returns the reply once the server has finished handling it.
  zmq::multipart_t RequestRaw(zmq::multipart_t message) {
    EXPECT_TRUE(message.send(*req_));
    zmq::multipart_t reply;
    // Over TCP the connection and its handshake take real time; in process a
    // tick or two is enough.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      Advance(40);
      zmq::pollitem_t item{req_->handle(), 0, ZMQ_POLLIN, 0};
      zmq::poll(&item, 1, std::chrono::milliseconds(1));
      if (reply.recv(*req_, static_cast<int>(zmq::recv_flags::dontwait))) {
        // The server's queue answers a request as it comes, and may still be
        // finishing its handling (a failure's log line) after the reply.
        if (const auto& queue = server_->GetServerQueue()) {
          EXPECT_TRUE(Flush(*queue));
        }
        return reply;
      }
    }
    ADD_FAILURE() << "no reply";
    throw std::runtime_error("no reply to a request");
  }

  zmq::multipart_t Request(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder) {
    auto message = kestrel::transport::MakeRequest(type, kestrel::transport::MakeTableFrame(builder));
    builder.Clear();
    return RequestRaw(std::move(message));
  }

  // The next broadcast, driving the server's queue; nullopt when none comes
  // within `attempts` steps of at least a millisecond each.
  std::optional<zmq::multipart_t> NextBroadcast(int attempts = 50) {
    for (int i = 0; i < attempts; ++i) {
      zmq::multipart_t message;
      if (message.recv(*sub_, static_cast<int>(zmq::recv_flags::dontwait))) {
        return message;
      }
      Advance(40);
      EXPECT_TRUE(FlushThroughBus(server_->GetBus(), server_->GetServerThreadId()));
      zmq::pollitem_t item{sub_->handle(), 0, ZMQ_POLLIN, 0};
      zmq::poll(&item, 1, std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

  // The next broadcast of that type, skipping others (their types go to
  // `skipped` when given); waits up to `limit` of real time, for work that
  // other threads (a session's queue) do first.
  std::optional<zmq::multipart_t> NextBroadcastOf(kestrel::KestrelMessageType type,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(10),
                                                  std::vector<std::int32_t>* skipped = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto message = NextBroadcast(1);
      if (!message) {
        continue;
      }
      if (TypeOf(*message) == static_cast<std::int32_t>(type)) {
        return message;
      }
      if (skipped != nullptr) {
        skipped->push_back(TypeOf(*message));
      }
    }
    return std::nullopt;
  }

  // Makes sure the client's subscription has reached the server: fires device
  // mode events until one comes back as a broadcast.
  void WarmUpBroadcasts() {
    for (int i = 0; i < 100; ++i) {
      server_->GetBus().FireEvent<kestrel::event::Event::DeviceModeChanged>(
          std::make_shared<const kestrel::device::DeviceModeEvent>(kestrel::device::DeviceModeEvent{"warm-up", 4}));
      if (NextBroadcast(2)) {
        while (NextBroadcast(2)) {
        }
        return;
      }
    }
    FAIL() << "broadcasts never arrived";
  }

  // The types of the broadcasts that go out before a sentinel, a device-mode
  // event fired now. Work handed to the server's queue through the bus before
  // the call (events fired and jobs posted from this thread, or from a queue
  // whose posted work the test has already seen) goes out before it, so a test
  // can tell that something was not broadcast without waiting for it.
  std::vector<std::int32_t> BroadcastTypesBeforeSentinel() {
    server_->GetBus().FireEvent<kestrel::event::Event::DeviceModeChanged>(
        std::make_shared<const kestrel::device::DeviceModeEvent>(kestrel::device::DeviceModeEvent{"sentinel", 4}));
    std::vector<std::int32_t> types;
    while (auto message =
               NextBroadcastOf(kestrel::KestrelMessageType::ChangeDeviceMode, std::chrono::seconds(10), &types)) {
      const auto* mode = ReplyTable<kestrel::transport::device::ChangeDeviceModeRepData>(*message);
      if (mode != nullptr && mode->deviceId() != nullptr && mode->deviceId()->str() == "sentinel") {
        return types;
      }
      types.push_back(TypeOf(*message));
    }
    ADD_FAILURE() << "the sentinel broadcast never came";
    return types;
  }

  zmq::multipart_t ConnectionInit(const std::string& token, const std::string& address, const std::string& name,
                                  const std::string& appVersion) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(kestrel::transport::server::CreateConnectionInitReqDataDirect(
        builder, token.c_str(), address.c_str(), name.c_str(), appVersion.c_str()));
    return Request(kestrel::KestrelMessageType::ConnectionInit, builder);
  }

  zmq::multipart_t StartSession(std::int64_t requestId, bool bipolar = false, bool filterEEG = false) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(kestrel::transport::session::CreateStartReqDataDirect(builder, 4242, "client-1.0", requestId,
                                                                         bipolar, filterEEG));
    return Request(kestrel::KestrelMessageType::SessionStart, builder);
  }

  zmq::multipart_t StopSession(std::int64_t sessionId) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(kestrel::transport::session::CreateStopReqData(builder, sessionId));
    return Request(kestrel::KestrelMessageType::SessionStop, builder);
  }

  template <class T>
  static const T* ReplyTable(const zmq::multipart_t& reply) {
    return kestrel::transport::ReadTable<T>(kestrel::transport::FrameBytes(reply[reply.size() - 1]));
  }
  static std::int32_t TypeOf(const zmq::multipart_t& message) {
    return kestrel::transport::ReadInt32Frame(message[message.size() - 2]).value_or(-1);
  }

  enum class Thread { Session, Writer };
  // The session's queue, respectively its writer's, read on the server's queue;
  // null when the server has no such session.
  std::shared_ptr<kestrel::event::Queue> QueueOf(std::int64_t sessionId, Thread thread) {
    std::shared_ptr<kestrel::event::Queue> queue;
    server_->PostToServerQueue([&] {
      if (const auto it = server_->GetSessions().find(sessionId); it != server_->GetSessions().end()) {
        queue = thread == Thread::Session ? it->second->GetQueue() : it->second->GetWriterQueue();
      }
    });
    EXPECT_TRUE(Flush(*server_->GetServerQueue()));
    return queue;
  }

  // What each session's recorder was asked to do, in session order.
  std::vector<std::shared_ptr<RecorderLog>> Recorders() {
    std::lock_guard lock(recordersMutex_);
    return recorders_;
  }

  kestrel::event::ManualQueueClock clock_{kestrel::utils::FromTicks(17'000'000'000'000'000)};
  kestrel::event::ScopedQueueClock queueClock_{clock_};
  kestrel::utils::ScopedClock timeClock_{clock_};
  TempDir data_;
  std::shared_ptr<zmq::context_t> context_ = std::make_shared<zmq::context_t>();
  LogCapture log_;
  std::unique_ptr<kestrel::session::Server> server_;
  FakeUploadQueue* uploadQueue_ = nullptr;
  // Set up the fake queue as soon as the server has made it.
  std::function<void(FakeUploadQueue&)> onUploadQueue_;
  FakeUploader* uploader_ = nullptr;
  FakeDeviceManager* devices_ = nullptr;
  // Set before MakeServer: the server keeps the library's own device manager.
  bool useLibraryDeviceManager_ = false;
  // Set before MakeServer: sessions record with the library's recorder.
  bool useLibraryRecorder_ = false;
  // Set before MakeServer: every fake recorder's Open fails with this reason.
  std::optional<std::string> recorderOpenFailure_;
  // Set before MakeServer: every fake recorder holds its writes (its Open
  // among them) from the start.
  bool holdRecorders_ = false;
  // Set before MakeServer: the library's upload queue and uploader, which
  // trust this certificate authority (a test collector's).
  std::filesystem::path collectorCaFile_;
  std::optional<zmq::socket_t> req_;
  std::optional<zmq::socket_t> sub_;
  // Runs before every step of the clock, whatever the test waits for (a
  // client's heartbeats, which go on while it waits for replies and broadcasts).
  std::function<void()> onClockStep_;

 private:
  std::mutex recordersMutex_;
  std::vector<std::shared_ptr<RecorderLog>> recorders_;
};

}  // namespace lumaro::test
