// Fuzz target for the readers of messages from a peer: frames are decoded from
// the input, handed to one reader, and whatever the reader accepts is read to
// the end. Any table that passes the verifier must be safe to read completely,
// so the accepted bytes are also decoded as every other table type that
// verifies on them.
#include <cstdint>
#include <memory>

#include "Source/Session/protocol.h"
#include "message_readers_fuzz.h"

namespace {

using namespace kestrel::transport;

template <typename Table>
void ReadCompletely(std::span<const std::uint8_t> bytes) {
  if (const Table* table = ReadTable<Table>(bytes)) {
    std::unique_ptr<typename Table::NativeTableType> copy(table->UnPack());
  }
}

template <typename... Tables>
void ReadAs(std::span<const std::uint8_t> bytes) {
  (ReadCompletely<Tables>(bytes), ...);
}

void ReadAsEveryTable(std::span<const std::uint8_t> bytes) {
  ReadAs<EmptyData, server::ConnectionInitReqData, server::ConnectionInitRepData, server::RefreshAccessTokenReqData,
         session::StartReqData, session::StartRepData, session::StopReqData, session::StopRepData,
         session::UserActivityReport, session::MarkerRepData, session::UserActivityReqData, session::ExtraReqData,
         session::ExtraRepData, session::ConfigReqData>(bytes);
  ReadAs<device::RequestDevicesReqData, device::ChooseDeviceTypeReqData, device::ConnectDeviceReqData,
         device::DisconnectDeviceReqData, device::ChangeDeviceModeReqData, device::StreamReqData, device::DeviceList,
         device::ConnectionStateDeviceRepData, device::ChangeDeviceModeRepData, device::DeviceState,
         device::DeviceError, device::EEGTimedData, cardio::PPGTimedData, MEMS::MEMSTimedData>(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const auto reader = static_cast<kestrel::fuzz::Reader>(data[0] % kestrel::fuzz::kReaderCount);
  const int frames = data[1] % kestrel::fuzz::kMaxFrames;
  const zmq::multipart_t message = kestrel::fuzz::DecodeFrames({data + 2, size - 2}, frames);

  std::expected<Message, ReadError> read = std::unexpected(ReadError::FrameCount);
  switch (reader) {
    case kestrel::fuzz::Reader::Request: read = ReadRequest(message); break;
    case kestrel::fuzz::Reader::Reply: read = ReadReply(message); break;
    case kestrel::fuzz::Reader::Broadcast: read = ReadBroadcast(message); break;
    case kestrel::fuzz::Reader::SessionData:
      if (const auto sessionData = ReadSessionData(message)) {
        ReadAsEveryTable(sessionData->payload);
      }
      return 0;
  }
  if (read) {
    ReadAsEveryTable(read->table);
  }
  return 0;
}
