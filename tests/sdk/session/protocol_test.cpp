/*
 * Checks the wire format of the session transport: the FlatBuffers tables that carry requests,
 * replies and broadcasts, and the ZeroMQ frames around them. The table tests pack a native object
 * or call a generated Create function, read the bytes back through ReadTable, and look at the
 * values and at which fields are present. The frame tests compare raw bytes, sizes and alignment,
 * and the last tests cover the endpoint a session binds and the names of message types. No server
 * or socket runs here. A table that is read points into the buffer it came from, so the buffer has
 * to stay unchanged while the table is in use.
 */
#include "Source/Session/protocol.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfb_generated.h"
#include "sdk/session/transport_test_support.h"

namespace kestrel::transport {
namespace {

using test::Encode;
using test::EncodeFrame;
using test::PresentFieldCount;

// Copies the frame into a vector, so that EXPECT_EQ can compare it with a literal list and print
// both sides on a mismatch.
std::vector<std::uint8_t> Bytes(const zmq::message_t& frame) {
  const auto bytes = FrameBytes(frame);
  return {bytes.begin(), bytes.end()};
}

// Encodes, verifies and decodes a value; the decoded value must equal it.
template <typename Table>
void ExpectRoundTrip(const typename Table::NativeTableType& value) {
  // The table below is a view into these bytes, so they stay in a local until UnPack has copied
  // the values out.
  const auto bytes = Encode<Table>(value);
  const Table* table = ReadTable<Table>(bytes);
  // A fatal assertion returns from this helper alone: the null table is not touched, and the
  // calling test goes on with its next table.
  ASSERT_NE(table, nullptr);
  // UnPack allocates the native object and leaves it to the caller, so the unique_ptr takes it
  // over.
  std::unique_ptr<typename Table::NativeTableType> decoded(table->UnPack());
  // Nested tables are held by unique_ptr and decoded into new objects, so this equality has to
  // compare what the pointers hold, not their addresses.
  EXPECT_TRUE(*decoded == value);
}

// A value whose every field holds its default leaves every field out, and
// reads back as the default.
template <typename Table>
void ExpectDefaultsAbsent() {
  const typename Table::NativeTableType empty{};
  const auto bytes = Encode<Table>(empty);
  // Zero covers texts and vectors too: packing a native object leaves an empty one out instead of
  // writing it with length 0.
  EXPECT_EQ(PresentFieldCount(bytes), 0);
  ExpectRoundTrip<Table>(empty);
}

// The fold over the comma operator checks the tables in the order listed, and a failure in one
// does not keep the next from running.
template <typename... Tables>
void ExpectDefaultsAbsentForAll() {
  (ExpectDefaultsAbsent<Tables>(), ...);
}

// Pins the position of the listed fields. A peer finds a field by its slot number alone, so
// inserting or reordering fields in the schema would make it read the wrong one without any
// compile error.
TEST(ProtocolTablesTest, FieldsSitInTheSlotsOfTheirIndex) {
  struct Field {
    const char* name;
    int slot;
    int index;
  };
// Turns the names into the failure text and pastes VT_ onto the field to reach the generated
// constant: FIELD(StartReqData, BIPOLAR, 3) becomes {"StartReqData.BIPOLAR",
// StartReqData::VT_BIPOLAR, 3}. A field that was renamed or removed stops the build here.
#define FIELD(table, field, index) \
  Field { #table "." #field, table::VT_##field, index }
  using namespace server;
  using namespace session;
  using namespace device;
  using cardio::PPGTimedData;
  using MEMS::MEMSSampleData;
  using MEMS::MEMSTimedData;
  using MEMS::Vector3Data;
  // Indexes start again at 0 for each table and run without gaps, so a new field belongs at the
  // end of its table's rows.
  const Field fields[] = {
      FIELD(ConnectionInitReqData, ACCESSTOKEN, 0),
      FIELD(ConnectionInitReqData, PLATFORMADDRESS, 1),
      FIELD(ConnectionInitReqData, CLIENTNAME, 2),
      FIELD(ConnectionInitReqData, APPVERSION, 3),
      FIELD(ConnectionInitRepData, PROTOCOLVERSION, 0),
      FIELD(ConnectionInitRepData, KESTRELVERSION, 1),
      FIELD(ConnectionInitRepData, SERVERVERSION, 2),
      FIELD(RefreshAccessTokenReqData, ACCESSTOKEN, 0),
      FIELD(StartReqData, PROCESSID, 0),
      FIELD(StartReqData, CLIENTVERSION, 1),
      FIELD(StartReqData, REQUESTID, 2),
      FIELD(StartReqData, BIPOLAR, 3),
      FIELD(StartReqData, FILTEREEG, 4),
      FIELD(HeartbeatData, ENABLED, 0),
      FIELD(HeartbeatData, MAXLOSTHEARTBEATS, 1),
      FIELD(HeartbeatData, INTERVALSEC, 2),
      FIELD(StartRepData, SESSIONID, 0),
      FIELD(StartRepData, SOCKETADDRESS, 1),
      FIELD(StartRepData, SUCCESS, 2),
      FIELD(StartRepData, HEARTBEAT, 3),
      FIELD(StartRepData, SESSIONUUID, 4),
      FIELD(StartRepData, REQUESTID, 5),
      FIELD(StopReqData, SESSIONID, 0),
      FIELD(StopRepData, SESSIONID, 0),
      FIELD(StopRepData, STOPPED, 1),
      FIELD(UserActivityReport, SESSIONID, 0),
      FIELD(UserActivityReport, ACTIVITIES, 1),
      FIELD(TimedActivityData, TIMEPOINT, 0),
      FIELD(TimedActivityData, ACTIVITY, 1),
      FIELD(MarkerRepData, SESSIONID, 0),
      FIELD(MarkerRepData, ACTIVITY, 1),
      FIELD(UserActivityReqData, SESSIONID, 0),
      FIELD(UserActivityReqData, ACTIVITY, 1),
      FIELD(ExtraReqData, SESSIONID, 0),
      FIELD(ExtraReqData, EXTRA, 1),
      FIELD(ExtraRepData, SESSIONID, 0),
      FIELD(ConfigReqData, SESSIONID, 0),
      FIELD(ConfigReqData, BIPOLAR, 1),
      FIELD(ConfigReqData, FILTEREEG, 2),
      FIELD(RequestDevicesReqData, SCANSECONDS, 0),
      FIELD(ChooseDeviceTypeReqData, DEVICETYPE, 0),
      FIELD(ConnectDeviceReqData, DEVICEID, 0),
      FIELD(DisconnectDeviceReqData, DEVICEID, 0),
      FIELD(ChangeDeviceModeReqData, DEVICEID, 0),
      FIELD(ChangeDeviceModeReqData, MODE, 1),
      FIELD(StreamReqData, ENABLE, 0),
      FIELD(DeviceList, DEVICES, 0),
      FIELD(DeviceList, FAILREASON, 1),
      FIELD(DeviceInfoData, ID, 0),
      FIELD(DeviceInfoData, NAME, 1),
      FIELD(DeviceInfoData, TYPE, 2),
      FIELD(ConnectionStateDeviceRepData, DEVICEID, 0),
      FIELD(ConnectionStateDeviceRepData, STATE, 1),
      FIELD(ConnectionStateDeviceRepData, CHANNELNAMES, 2),
      FIELD(ChangeDeviceModeRepData, DEVICEID, 0),
      FIELD(ChangeDeviceModeRepData, MODE, 1),
      FIELD(DeviceState, VENDOR, 0),
      FIELD(DeviceState, DEVICEID, 1),
      FIELD(DeviceState, CONNECTIONSTATE, 2),
      FIELD(DeviceState, SERIALNUMBER, 3),
      FIELD(DeviceState, FIRMWAREVERSION, 4),
      FIELD(DeviceState, DEVICEDATA, 5),
      FIELD(DeviceState, MODE, 6),
      FIELD(DeviceState, CHANNELNAMES, 7),
      FIELD(DeviceState, RESISTANCES, 8),
      FIELD(DeviceState, BATTERYCHARGE, 9),
      FIELD(device::DeviceError, MESSAGE, 0),
      FIELD(device::DeviceError, KIND, 1),
      FIELD(EEGTimedData, CHANNELS, 0),
      FIELD(EEGTimedData, TIMEPOINTS, 1),
      FIELD(ChannelData, SAMPLES, 0),
      FIELD(PPGTimedData, VALUES, 0),
      FIELD(PPGTimedData, TIMEPOINTS, 1),
      FIELD(MEMSTimedData, SAMPLES, 0),
      FIELD(MEMSTimedData, TIMEPOINTS, 1),
      FIELD(MEMSSampleData, ACCELEROMETER, 0),
      FIELD(MEMSSampleData, GYROSCOPE, 1),
      FIELD(Vector3Data, X, 0),
      FIELD(Vector3Data, Y, 1),
      FIELD(Vector3Data, Z, 2),
      FIELD(nfb::ResetRequestData, RESET, 0),
      FIELD(nfb::InitializeRequestData, PERIOD, 0),
      FIELD(nfb::AddFeedbackRequestData, FUNCTION, 0),
      FIELD(nfb::FeedbackFunctionData, EXPRESSION, 0),
      FIELD(nfb::StateUpdateData, TRAINED, 0),
      FIELD(nfb::StateUpdateData, MESSAGE, 1),
      FIELD(nfb::InitializeRepData, MESSAGE, 0),
      FIELD(nfb::UserStateData, VALUES, 0),
      FIELD(nfb::UserStateData, TIME, 1),
      FIELD(nfb::UserStateData, ARTIFACTS, 2),
      FIELD(nfb::UserStateData, QUALITY, 3),
  };
#undef FIELD
  for (const Field& field : fields) {
    // A vtable opens with two 16-bit entries, its own size and the table's, so index 0 lies at
    // byte 4 and each further index 2 bytes on. StartRepData.REQUESTID with index 5 gives 4 + 2 *
    // 5 = 14.
    EXPECT_EQ(field.slot, 4 + 2 * field.index) << field.name;
  }
}

TEST(ProtocolTablesTest, DefaultFieldsAreLeftOutAndReadAsDefaults) {
  // Nothing collects the tables by itself; a new one is covered once its name is added to one of
  // these lists.
  ExpectDefaultsAbsentForAll<
      EmptyData, server::ConnectionInitReqData, server::ConnectionInitRepData, server::RefreshAccessTokenReqData,
      session::StartReqData, session::HeartbeatData, session::StartRepData, session::StopReqData, session::StopRepData,
      session::TimedActivityData, session::UserActivityReport, session::MarkerRepData, session::UserActivityReqData,
      session::ExtraReqData, session::ExtraRepData, session::ConfigReqData>();
  ExpectDefaultsAbsentForAll<device::RequestDevicesReqData, device::ChooseDeviceTypeReqData,
                             device::ConnectDeviceReqData, device::DisconnectDeviceReqData,
                             device::ChangeDeviceModeReqData, device::StreamReqData, device::DeviceInfoData,
                             device::DeviceList, device::ConnectionStateDeviceRepData, device::ChangeDeviceModeRepData,
                             device::DeviceState, device::DeviceError, device::ChannelData, device::EEGTimedData,
                             cardio::PPGTimedData, MEMS::Vector3Data, MEMS::MEMSSampleData, MEMS::MEMSTimedData>();
}

// 2^40 has 32 zero low bits, so a field cut to 32 bits would read back as 0. The cast comes before
// the shift because shifting a 32-bit int by 40 is undefined.
constexpr std::int64_t kBig = std::int64_t{1} << 40;  // needs all 64 bits of a long

TEST(ProtocolTablesTest, ServerTablesRoundTrip) {
  // The leading {} in these lists initializes the NativeTable base of the generated struct. The
  // values after it go by position, so a field added in the middle of a table shifts them.
  ExpectRoundTrip<server::ConnectionInitReqData>({{}, "token", "https://collector", "client", "unknown"});
  ExpectRoundTrip<server::ConnectionInitRepData>({{}, "0.1.0.0", "v1.5.0-x", "v1.5.0-x"});
  ExpectRoundTrip<server::RefreshAccessTokenReqData>({{}, "fresh"});
}

TEST(ProtocolTablesTest, SessionTablesRoundTrip) {
  // The two longs differ, so one read in the place of the other would show. The flags are true
  // because false is the default and would leave their fields out.
  ExpectRoundTrip<session::StartReqData>({{}, kBig, "v1.5.0", kBig + 1, true, true});
  session::StartRepDataT start;
  start.sessionId = kBig;
  start.socketAddress = "tcp://127.0.0.1:40000";
  start.success = true;
  start.heartbeat = std::make_unique<session::HeartbeatDataT>();
  start.heartbeat->enabled = true;
  // 4294967295 would come back changed if the counter were narrowed on the way.
  start.heartbeat->maxLostHeartbeats = std::numeric_limits<std::uint32_t>::max();
  start.heartbeat->intervalSec = 0.25F;
  start.sessionUuid = "123e4567-e89b-12d3-a456-426614174000";
  start.requestId = 7;
  ExpectRoundTrip<session::StartRepData>(start);
  ExpectRoundTrip<session::StopReqData>({{}, kBig});
  ExpectRoundTrip<session::StopRepData>({{}, kBig, true});
  session::UserActivityReportT report;
  report.sessionId = 3;
  // Takes in both ends of a byte. The 0 equals the default, so it is left out of its table and has
  // to come back as 0, and the unsorted order 6, 0, 255 shows that the vector keeps its sequence.
  for (std::uint8_t activity : {std::uint8_t{6}, std::uint8_t{0}, std::uint8_t{255}}) {
    auto mark = std::make_unique<session::TimedActivityDataT>();
    mark->timePoint = kBig + activity;
    mark->activity = activity;
    report.activities.push_back(std::move(mark));
  }
  ExpectRoundTrip<session::UserActivityReport>(report);
  ExpectRoundTrip<session::MarkerRepData>({{}, kBig, 5});
  ExpectRoundTrip<session::UserActivityReqData>({{}, kBig, 2});
  ExpectRoundTrip<session::ExtraReqData>({{}, kBig, R"({"key":"value"})"});
  ExpectRoundTrip<session::ExtraRepData>({{}, kBig});
  ExpectRoundTrip<session::ConfigReqData>({{}, kBig, true, true});
}

TEST(ProtocolTablesTest, DeviceTablesRoundTrip) {
  // A negative number shows that the field keeps its sign.
  ExpectRoundTrip<device::RequestDevicesReqData>({{}, -5});
  ExpectRoundTrip<device::ChooseDeviceTypeReqData>({{}, device::DeviceType::File});
  ExpectRoundTrip<device::ConnectDeviceReqData>({{}, "1000005"});
  ExpectRoundTrip<device::DisconnectDeviceReqData>({{}, "1000005"});
  ExpectRoundTrip<device::ChangeDeviceModeReqData>({{}, "1000005", 8});
  ExpectRoundTrip<device::StreamReqData>({{}, true});
  device::DeviceListT list;
  list.failReason = 2;
  for (auto type : {device::DeviceType::SinWave, device::DeviceType::Buds}) {
    // make_unique cannot forward a brace list, so a temporary is built and moved into the new
    // object.
    list.devices.push_back(std::make_unique<device::DeviceInfoDataT>(device::DeviceInfoDataT{{}, "id", "name", type}));
  }
  ExpectRoundTrip<device::DeviceList>(list);
  // The empty last name has to come back as a third element: a vector keeps its length, while an
  // empty text that is a field of its own is left out.
  ExpectRoundTrip<device::ConnectionStateDeviceRepData>({{}, "dev", 2, {"O1", "O2", ""}});
  ExpectRoundTrip<device::ChangeDeviceModeRepData>({{}, "dev", 3});
  // Ten values in index order, from VENDOR to BATTERYCHARGE, none of them a zero or an empty list,
  // which would be left out.
  ExpectRoundTrip<device::DeviceState>(
      {{}, "Tessaro", "dev", 1, "SN-1", "1.2.3", kBig, 2, {"O1", "O2"}, {1.5e5F, -1.0F}, 97});
  // KIND keeps its initial value and is left out, so this table has one field present and one
  // absent.
  ExpectRoundTrip<device::DeviceError>({{}, "broken"});
  device::EEGTimedDataT eeg;
  // Gives two channels, {1, 2, 3} and {-2, -4, -6}, with one sample for each of the three time
  // points set below.
  for (float base : {1.0F, -2.0F}) {
    eeg.channels.push_back(
        std::make_unique<device::ChannelDataT>(device::ChannelDataT{{}, {base, base * 2, base * 3}}));
  }
  eeg.timePoints = {kBig, kBig + 4000, kBig + 8000};
  ExpectRoundTrip<device::EEGTimedData>(eeg);
}

TEST(ProtocolTablesTest, CardioAndMotionTablesRoundTrip) {
  ExpectRoundTrip<cardio::PPGTimedData>({{}, {0.5F, -0.25F}, {kBig, kBig + 10000}});
  MEMS::MEMSTimedDataT motion;
  auto sample = std::make_unique<MEMS::MEMSSampleDataT>();
  sample->accelerometer = std::make_unique<MEMS::Vector3DataT>(MEMS::Vector3DataT{{}, 1, 2, 3});
  // The last 0 equals the default, so Z is left out of this nested table and has to read back as 0
  // beside the written -4 and 5.5.
  sample->gyroscope = std::make_unique<MEMS::Vector3DataT>(MEMS::Vector3DataT{{}, -4, 5.5F, 0});
  motion.samples.push_back(std::move(sample));
  // Integer division gives 109951162777, which still does not fit in 32 bits.
  motion.timePoints = {kBig / 10};
  ExpectRoundTrip<MEMS::MEMSTimedData>(motion);
}

TEST(ProtocolTablesTest, AbsentFlagsAndIdsReadAsFalseAndZero) {
  // A session that was not running: the reply carries no "stopped" field.
  flatbuffers::FlatBufferBuilder builder(kBuilderInitialSize);
  builder.Finish(session::CreateStopRepData(builder, 4, false));
  // The span points into the builder's own memory, so what is read through it has to be checked
  // before the next Clear, after which the builder writes over it.
  const auto stopBytes = std::span(builder.GetBufferPointer(), builder.GetSize());
  const auto* stop = ReadTable<session::StopRepData>(stopBytes);
  ASSERT_NE(stop, nullptr);
  // Looks at the vtable itself, because the accessor returns false both for a stored false and for
  // an absent field.
  EXPECT_FALSE(test::HasField(stopBytes, session::StopRepData::VT_STOPPED));
  EXPECT_FALSE(stop->stopped());
  EXPECT_EQ(stop->sessionId(), 4);

  // The extra reply for session 0 is an empty table.
  builder.Clear();
  // The zero has a type because a plain 0 would also match, as a null pointer, the overload that
  // takes a native object, and the call would be ambiguous.
  builder.Finish(session::CreateExtraRepData(builder, std::int64_t{0}));
  EXPECT_EQ(PresentFieldCount(std::span(builder.GetBufferPointer(), builder.GetSize())), 0);

  // Texts of requests are written also when empty; an absent text reads as null
  // (empty for the reader).
  builder.Clear();
  builder.Finish(server::CreateConnectionInitReqDataDirect(builder, "", "", "client", "unknown"));
  const auto written = std::span(builder.GetBufferPointer(), builder.GetSize());
  // The Direct function writes a text for each pointer that is not null, so "" becomes a present
  // text of length 0 and all four fields count. Packing a native object with empty texts would
  // leave them out.
  EXPECT_EQ(PresentFieldCount(written), 4);
  const auto* init = ReadTable<server::ConnectionInitReqData>(written);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->accessToken()->str(), "");

  // A failed scan: an empty device list that is present, and a reason.
  builder.Clear();
  // The pointer separates the two cases: nullptr leaves the vector out and devices() reads as
  // null, while the address of an empty vector, used further down, writes a vector of length 0.
  builder.Finish(device::CreateDeviceListDirect(builder, nullptr, 1));
  const auto* noList = ReadTable<device::DeviceList>(std::span(builder.GetBufferPointer(), builder.GetSize()));
  ASSERT_NE(noList, nullptr);
  EXPECT_EQ(noList->devices(), nullptr);
  const std::vector<flatbuffers::Offset<device::DeviceInfoData>> none;
  builder.Clear();
  builder.Finish(device::CreateDeviceListDirect(builder, &none, 1));
  const auto* failed = ReadTable<device::DeviceList>(std::span(builder.GetBufferPointer(), builder.GetSize()));
  ASSERT_NE(failed, nullptr);
  // Stops here if the list is absent, since the next line calls through the pointer.
  ASSERT_NE(failed->devices(), nullptr);
  EXPECT_EQ(failed->devices()->size(), 0U);
  EXPECT_EQ(failed->failReason(), 1);
}

TEST(ProtocolFramesTest, FramesHoldTheExactBytes) {
  // A broadcast is topic, type and payload. The topic has to come first because a SUB socket
  // matches its subscriptions against the start of the first frame.
  const auto broadcast = MakeBroadcast(KestrelMessageType::EEGDataUpdate, zmq::message_t("t", 1));
  ASSERT_EQ(broadcast.size(), 3U);
  EXPECT_EQ(broadcast[0].to_string(), "kestrel.device");
  // The topic is its 14 characters alone, with no terminating zero.
  EXPECT_EQ(broadcast[0].size(), 14U);
  // The type travels as a 32-bit integer, lowest byte first, so 14 becomes 14, 0, 0, 0. This also
  // pins the number of the enumerator, which peers rely on.
  EXPECT_EQ(Bytes(broadcast[1]), (std::vector<std::uint8_t>{14, 0, 0, 0}));

  const auto heartbeat = MakeHeartbeat();
  // A heartbeat is its text alone, with neither a type nor a payload frame.
  ASSERT_EQ(heartbeat.size(), 1U);
  EXPECT_EQ(heartbeat[0].to_string(), "heartbeat");
  EXPECT_EQ(heartbeat[0].size(), 9U);

  // A request has no topic: the type comes first. The empty payload still takes a frame, so the
  // count stays at 2.
  const auto request = MakeRequest(KestrelMessageType::MEMSRequest, zmq::message_t());
  ASSERT_EQ(request.size(), 2U);
  EXPECT_EQ(Bytes(request[0]), (std::vector<std::uint8_t>{19, 0, 0, 0}));

  const auto data = MakeSessionData(InterfaceID::PhysiologicalStates, -2, zmq::message_t());
  ASSERT_EQ(data.size(), 3U);
  EXPECT_EQ(Bytes(data[0]), (std::vector<std::uint8_t>{7, 0, 0, 0}));
  // -2 is 0xFFFFFFFE in two's complement, so the lowest byte, 0xFE, goes first.
  EXPECT_EQ(Bytes(data[1]), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(data[2].size(), 0U);
}

// A TCP socket's frame may start anywhere in its receive buffer; what is read from it
// must sit on an eight-byte boundary (the table's time points are 64-bit).
TEST(ProtocolFramesTest, FramesReceivedAtAnyOffsetAreReadFromAlignedBytes) {
  device::EEGTimedDataT eeg;
  eeg.channels.push_back(std::make_unique<device::ChannelDataT>(device::ChannelDataT{{}, {1.0F, 2.0F}}));
  eeg.timePoints = {kBig, kBig + 4000};
  const auto table = Encode<device::EEGTimedData>(eeg);
  const std::vector<std::uint8_t> small{1, 2, 3, 4, 5};
  // Offset 0 is aligned already, 4 would do for 32-bit values but not for 64-bit ones, and 1, 3
  // and 7 are odd.
  for (std::size_t offset : {0, 1, 3, 4, 7}) {
    // A vector of 64-bit words starts on an eight-byte boundary, so `at` is off by exactly
    // `offset`. The two extra words leave room for the shift: a table of 100 bytes gets 12 + 2 =
    // 14 words, or 112 bytes, and needs at most 107.
    std::vector<std::uint64_t> buffer(table.size() / 8 + 2);
    auto* at = reinterpret_cast<std::uint8_t*>(buffer.data()) + offset;
    std::memcpy(at, table.data(), table.size());
    zmq::multipart_t message;
    // Without a free function the message refers to the buffer and neither copies nor frees it, so
    // the frame really starts at the shifted address. The buffer is declared before the message
    // and thus outlives it.
    message.add(zmq::message_t(at, table.size(), nullptr, nullptr));
    // A second frame of five bytes over the same place; `small` lends its length, and the bytes
    // are the first five of the table. ZeroMQ keeps messages this short inside the message object,
    // so their alignment comes about differently from that of a larger block.
    message.add(zmq::message_t(at, small.size(), nullptr, nullptr));
    // Works on the message in place, so the checks below look at the same frames again.
    AlignFrames(message);
    for (const zmq::message_t& frame : message) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame.data()) % 8, 0U) << offset;
    }
    const auto* read = ReadTable<device::EEGTimedData>(FrameBytes(message[0]));
    ASSERT_NE(read, nullptr) << offset;
    ASSERT_EQ(read->timePoints()->size(), 2U);
    EXPECT_EQ(read->timePoints()->Get(1), kBig + 4000) << offset;
    // The bytes have to survive the move to an aligned place; `at` still holds what was sent.
    EXPECT_EQ(Bytes(message[1]), std::vector<std::uint8_t>(at, at + small.size())) << offset;
  }
}

TEST(ProtocolFramesTest, IntegerFramesMustBeFourBytes) {
  EXPECT_EQ(ReadInt32Frame(MakeInt32Frame(-123456)), -123456);
  // The bytes of these frames are left unset, as the size alone decides: one below and one above
  // four, none at all, and a full 64-bit integer. The result is nullopt, not a number made from
  // part of the frame.
  for (std::size_t size : {0, 3, 5, 8}) {
    EXPECT_EQ(ReadInt32Frame(zmq::message_t(size)), std::nullopt) << size;
  }
}

TEST(ProtocolEndpointsTest, SessionsBindInProcessOnlyBehindTheInProcessServer) {
  EXPECT_EQ(SessionBindEndpoint("inproc://kestrel", 12), "inproc://kestrel_session_12");
  // Behind a TCP server the session id does not enter the address; the * lets the system choose a
  // free port.
  EXPECT_EQ(SessionBindEndpoint("tcp://127.0.0.1:5666", 12), "tcp://127.0.0.1:*");
  // This address begins with the in-process server's but is not equal to it, so a comparison by
  // prefix would give the wrong answer here.
  EXPECT_EQ(SessionBindEndpoint("inproc://kestrel2", 0), "tcp://127.0.0.1:*");
}

TEST(ProtocolMessageTypesTest, NamesAreTheEnumeratorNames) {
  EXPECT_EQ(MessageTypeName(KestrelMessageType::ConnectionInit), "ConnectionInit");
  EXPECT_EQ(MessageTypeName(KestrelMessageType::SessionConfig), "SessionConfig");
  EXPECT_EQ(MessageTypeName(KestrelMessageType::MEMSRequest), "MEMSRequest");
  // MEMSRequest is 19, as its request frame shows; 20 has no enumerator, and the name is then
  // empty.
  EXPECT_EQ(MessageTypeName(static_cast<KestrelMessageType>(20)), "");
}

}  // namespace
}  // namespace kestrel::transport
