/*
 * Serializes a motion block into a FlatBuffers table from the leaves up: the two vectors of a
 * sample, then the sample, then the table holding both lists.
 */
#include "Source/Session/mems_timed_data.h"

#include <cstdint>
#include <vector>

namespace kestrel::transport {

flatbuffers::Offset<MEMS::MEMSTimedData> BuildMEMSTimedData(flatbuffers::FlatBufferBuilder& builder,
                                                            const event::MEMSTimeData& data) {
  std::vector<flatbuffers::Offset<MEMS::MEMSSampleData>> samples;
  samples.reserve(data.samples.size());
  for (const auto& sample : data.samples) {
    const auto& a = sample.accelerometer;
    const auto& g = sample.gyroscope;
    // FlatBuffers cannot nest one table's construction in another's, so both vectors are finished
    // before the sample that refers to their offsets.
    const auto accelerometer = MEMS::CreateVector3Data(builder, a.x, a.y, a.z);
    const auto gyroscope = MEMS::CreateVector3Data(builder, g.x, g.y, g.z);
    samples.push_back(MEMS::CreateMEMSSampleData(builder, accelerometer, gyroscope));
  }
  std::vector<std::int64_t> timePoints;
  timePoints.reserve(data.timePoints.size());
  for (const auto ticks : data.timePoints) {
    // Integer division drops the remainder: 19 ticks become 1, 20 become 2.
    timePoints.push_back(ticks / 10);
  }
  return MEMS::CreateMEMSTimedDataDirect(builder, &samples, &timePoints);
}

}  // namespace kestrel::transport
