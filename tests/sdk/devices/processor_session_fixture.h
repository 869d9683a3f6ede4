#pragma once

// A whole session as the client's classifiers see it: the server in process
// with the library's device manager, and a raw DEALER on the session's channel
// that sends processor commands and collects their results, stepping device
// time 10 ms at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Devices/device_manager.h"
#include "Source/Session/server_session.h"
#include "sine_session_fixture.h"

namespace kestrel::device::test {

struct Received {
  transport::InterfaceID id;
  std::int32_t command;
  std::vector<std::uint8_t> payload;
};

class ProcessorSessionFixture : public SineSessionFixture {
 protected:
  ~ProcessorSessionFixture() override { channel_.reset(); }

  void OpenChannel(const std::string& endpoint) {
    channel_.emplace(*context_, zmq::socket_type::dealer);
    channel_->set(zmq::sockopt::linger, 0);
    channel_->connect(endpoint);
  }

  void Send(transport::InterfaceID id, std::int32_t command, const flatbuffers::FlatBufferBuilder* table = nullptr) {
    auto message = transport::MakeSessionData(id, command,
                                              table != nullptr ? transport::MakeTableFrame(*table) : zmq::message_t());
    ASSERT_TRUE(message.send(*channel_));
  }

  // Connects the sine-wave device, starts a session, connects the channel and
  // finds the queues; `sessionId` is the new session's.
  void OpenSession(std::int64_t& sessionId) {
    ASSERT_FALSE(ConnectSineDevice().empty());
    const auto start = StartSession(1);
    const auto* started = ReplyTable<transport::session::StartRepData>(start);
    ASSERT_TRUE(started && started->success());
    sessionId = started->sessionId();
    OpenChannel(started->socketAddress()->str());
    FindQueues(sessionId);
  }

  // Takes the queues of the device manager and of the session, to wait for them.
  void FindQueues(std::int64_t sessionId) {
    server_->PostToServerQueue([this, sessionId] { sessionQueue_ = server_->GetSessions().at(sessionId)->GetQueue(); });
    ASSERT_TRUE(lumaro::test::FlushThroughBus(server_->GetBus(), server_->GetServerThreadId()));
    ASSERT_TRUE(sessionQueue_);
    ASSERT_TRUE(lumaro::test::Flush(*sessionQueue_));  // its start step has run: it has a thread
    dmQueue_ = dynamic_cast<DeviceManager&>(server_->GetDeviceManager()).GetQueue();
  }

  // 10 ms of device time, after which the device's blocks, the spectral steps
  // and the processors' work due by then have all run.
  void Step() {
    if (++steps_ % 20 == 0) {
      channel_->send(zmq::str_buffer("heartbeat"), zmq::send_flags::dontwait);
    }
    clock_.Advance(std::chrono::milliseconds(10));
    auto& bus = server_->GetBus();
    const auto sessionThread = sessionQueue_->GetThreadId();
    ASSERT_TRUE(lumaro::test::Flush(*dmQueue_));
    ASSERT_TRUE(lumaro::test::FlushThroughBus(bus, sessionThread));  // the device's blocks
    ASSERT_TRUE(lumaro::test::Flush(*sessionQueue_));                // the steps due
    ASSERT_TRUE(lumaro::test::FlushThroughBus(bus, sessionThread));  // their spectra
  }

  // Every data message waiting on the channel (heartbeats skipped).
  std::vector<Received> Receive() {
    std::vector<Received> received;
    zmq::multipart_t message;
    while (message.recv(*channel_, static_cast<int>(zmq::recv_flags::dontwait))) {
      if (const auto data = transport::ReadSessionData(message)) {
        received.push_back({data->id, data->command, {data->payload.begin(), data->payload.end()}});
      }
      message.clear();
    }
    return received;
  }

  template <class Table>
  static const Table* Read(const Received& r) {
    return transport::ReadTable<Table>(std::span<const std::uint8_t>(r.payload));
  }

  std::optional<zmq::socket_t> channel_;
  std::shared_ptr<event::Queue> sessionQueue_;
  std::shared_ptr<event::Queue> dmQueue_;
  int steps_ = 0;
};

}  // namespace kestrel::device::test
