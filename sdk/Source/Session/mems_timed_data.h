#pragma once

#include <flatbuffers/flatbuffers.h>

#include "Include/Core/events.h"
#include "mems_generated.h"

namespace kestrel::transport {

// The MEMSTimedData table of a motion block: per sample the accelerometer and
// gyroscope vectors (zero axes left out), and the time points in microseconds
// (ticks / 10, truncated toward zero). An empty block gives two empty lists.
flatbuffers::Offset<MEMS::MEMSTimedData> BuildMEMSTimedData(flatbuffers::FlatBufferBuilder& builder,
                                                            const event::MEMSTimeData& data);

}  // namespace kestrel::transport
