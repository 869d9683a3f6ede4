#pragma once

// Helpers shared by the transport tests: building finished tables and counting
// the fields a table actually carries on the wire.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "Source/Session/protocol.h"

namespace kestrel::transport::test {

// The finished buffer of an object-API value, built as every writer builds it.
template <typename Table>
std::vector<std::uint8_t> Encode(const typename Table::NativeTableType& value) {
  flatbuffers::FlatBufferBuilder builder(kBuilderInitialSize);
  builder.Finish(Table::Pack(builder, &value));
  return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

template <typename Table>
zmq::message_t EncodeFrame(const typename Table::NativeTableType& value) {
  const auto bytes = Encode<Table>(value);
  return zmq::message_t(bytes.data(), bytes.size());
}

// How many of the table's fields are present in its buffer.
inline int PresentFieldCount(std::span<const std::uint8_t> bytes) {
  const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(bytes.data());
  const std::uint8_t* vtable = table->GetVTable();
  const auto vtableSize = flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable);
  int present = 0;
  for (flatbuffers::voffset_t slot = 4; slot < vtableSize; slot += 2) {
    if (table->GetOptionalFieldOffset(slot) != 0) {
      ++present;
    }
  }
  return present;
}

// Whether the field in the given vtable slot is present in the buffer.
inline bool HasField(std::span<const std::uint8_t> bytes, flatbuffers::voffset_t slot) {
  return flatbuffers::GetRoot<flatbuffers::Table>(bytes.data())->CheckField(slot);
}

}  // namespace kestrel::transport::test
