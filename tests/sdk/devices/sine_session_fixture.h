#pragma once

// The server in process with the library's device manager and a raw client
// (REQ, SUB, and a DEALER on a session channel) on a manual clock, with the
// simulated sine-wave device chosen, connected and sending signal.

#include <string>

#include <gtest/gtest.h>

#include "sdk/session/server_fixture.h"

namespace kestrel::device::test {

class SineSessionFixture : public lumaro::test::ServerFixture {
 protected:
  SineSessionFixture() { useLibraryDeviceManager_ = true; }

  // Starts the server, connects the client, chooses the sine-wave type, finds
  // its one device, connects it and switches it to signal. Returns its id
  // (empty after a failed assertion).
  std::string ConnectSineDevice() {
    namespace dev = transport::device;
    using Type = KestrelMessageType;
    MakeServer();
    StartServer();
    WarmUpBroadcasts();
    EXPECT_NE(ReplyTable<transport::server::ConnectionInitRepData>(ConnectionInit("token", "", "sine-client", "1.0")),
              nullptr);

    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, dev::DeviceType::SinWave));
    EXPECT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
    builder.Finish(dev::CreateRequestDevicesReqData(builder, 1));
    EXPECT_EQ(TypeOf(Request(Type::RequestDevices, builder)), 3);
    const auto list = NextBroadcastOf(Type::RequestDevices);
    if (!list) {
      ADD_FAILURE() << "no device list";
      return {};
    }
    const auto* devices = ReplyTable<dev::DeviceList>(*list)->devices();
    if (devices == nullptr || devices->size() != 1U) {
      ADD_FAILURE() << "not one sine-wave device";
      return {};
    }
    const std::string id = devices->Get(0)->id()->str();
    EXPECT_EQ(id, "1000005");

    builder.Finish(dev::CreateConnectDeviceReqDataDirect(builder, id.c_str()));
    EXPECT_EQ(TypeOf(Request(Type::ConnectDevice, builder)), 5);
    const auto connected = NextBroadcastOf(Type::ConnectDevice);
    if (!connected) {
      ADD_FAILURE() << "no connection state";
      return {};
    }
    const auto* connection = ReplyTable<dev::ConnectionStateDeviceRepData>(*connected);
    EXPECT_EQ(connection->deviceId()->str(), id);
    EXPECT_EQ(connection->state(), 1);
    EXPECT_EQ(connection->channelNames()->size(), 6U);

    builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, id.c_str(), 3));  // signal
    EXPECT_EQ(TypeOf(Request(Type::ChangeDeviceMode, builder)), 8);
    const auto mode = NextBroadcastOf(Type::ChangeDeviceMode);
    if (!mode) {
      ADD_FAILURE() << "no mode change";
      return {};
    }
    EXPECT_EQ(ReplyTable<dev::ChangeDeviceModeRepData>(*mode)->mode(), 3);
    return id;
  }
};

}  // namespace kestrel::device::test
