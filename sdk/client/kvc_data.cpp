// The flat readers of the data objects that events carry: device lists and
// identities, EEG, PPG and motion blocks, electrode resistances.
#include <cstddef>

#include "client/client_private.h"
#include "client/client_types.h"
#include "client/device_locator.h"
#include "client/device_private.h"
#include "client/kvc_common.h"

using namespace kestrel::client;
using namespace kestrel::client::flat;

// These vectors cross the C boundary by value, so the layout is fixed at compile time: three
// four-byte fields at 0, 4 and 8 with no padding. Adding or reordering a field stops the build.
static_assert(sizeof(kvCMEMSVector) == 12);
static_assert(offsetof(kvCMEMSVector, x) == 0 && offsetof(kvCMEMSVector, y) == 4 && offsetof(kvCMEMSVector, z) == 8);

namespace {

using FoundDevices = std::vector<kestrel::device::DeviceInfo>;

// The registry knows an address and a kind but no C++ type, so the cast is right only if T is the
// type registered under that kind, for example EEGTimedData with EEGData. The reference is valid
// only while the object stays registered, which for event data means during the callback.
template <class T>
const T& DataOf(Kind kind, const void* handle) {
  if (!IsRegistered(kind, handle)) {
    Refuse("invalid handle");
  }
  return *static_cast<const T*>(handle);
}

// An entry handle is the address of an element inside a list's own storage. It is therefore found
// by comparing it with each element of the lists registered at this moment, and it stops matching
// once its list is unregistered.
const kestrel::device::DeviceInfo* FindListEntry(const void* handle) {
  for (const auto* list : Registered(Kind::DeviceList)) {
    for (const auto& entry : *static_cast<const FoundDevices*>(list)) {
      if (&entry == handle) {
        return &entry;
      }
    }
  }
  return nullptr;
}

// An identity that lives: an entry of a list whose callback runs, or a live device's own.
const kestrel::device::DeviceInfo& InfoOf(kvCDeviceInfo handle) {
  const kestrel::device::DeviceInfo* found = nullptr;
  if (handle != nullptr) {
    ForEachClient([&](ClientPrivate& client) {
      if (auto* device = client.GetDevice();
          device != nullptr && &device->GetInfo() == static_cast<const void*>(handle)) {
        found = &device->GetInfo();
      }
      return found != nullptr;
    });
    // The lists are searched only when no live device owns the identity. If both searches fail,
    // Checked raises and the calling reader returns its failure value.
    if (found == nullptr) {
      found = FindListEntry(handle);
    }
  }
  return Checked(found);
}

kvCMEMSVector MEMSVector(const kestrel::mems::Vector3& v) { return {v.x, v.y, v.z}; }

}  // namespace

extern "C" {

// Gives 0 for an empty list and also for a refused handle.
int64_t kvCDeviceInfoList_GetCount(kvCDeviceInfoList list) {
  return Silent<int64_t>(0, [&] { return static_cast<int64_t>(DataOf<FoundDevices>(Kind::DeviceList, list).size()); });
}

// The result points into the list and owns nothing, so it must not be freed or kept after the
// callback. With two devices, 0 and 1 give handles, while -1 and 2 give NULL.
kvCDeviceInfo kvCDeviceInfoList_GetDeviceInfo(kvCDeviceInfoList list, int32_t index) {
  return Silent<kvCDeviceInfo>(nullptr, [&] {
    const auto& devices = DataOf<FoundDevices>(Kind::DeviceList, list);
    CheckIndex(index, devices.size());
    return ToHandle<kvCDeviceInfo>(&devices[static_cast<std::size_t>(index)]);
  });
}

// Each call makes a new string that the caller releases with kvCString_Free. It is a copy, so it
// outlives the identity it came from.
kvCString kvCDeviceInfo_GetID(kvCDeviceInfo info) {
  return Silent<kvCString>(nullptr, [&] { return CStr_To_kvCString(InfoOf(info).id); });
}

kvCString kvCDeviceInfo_GetName(kvCDeviceInfo info) {
  return Silent<kvCString>(nullptr, [&] { return CStr_To_kvCString(InfoOf(info).name); });
}

kvCDeviceType kvCDeviceInfo_GetType(kvCDeviceInfo info) {
  return Silent<kvCDeviceType>(0, [&] { return static_cast<kvCDeviceType>(InfoOf(info).type); });
}

// With no status pointer and logging off, a failure shows only as NULL.
kvCString kvCDeviceInfo_GetDescription(kvCDeviceInfo info) {
  // A handler without a log line.
  return Handled<kvCString>({.name = "kvCDeviceInfo_GetDescription", .log = false}, nullptr,
                            [&](Call&) { return CStr_To_kvCString(InfoOf(info).GetDescription()); });
}

// The outer level of the samples is the channel, with one inner series for each.
int64_t kvCEEGTimedData_GetChannelsCount(const kvCEEGTimedData* data) {
  return Silent<int64_t>(
      0, [&] { return static_cast<int64_t>(DataOf<EEGTimedData>(Kind::EEGData, data).samples.size()); });
}

int32_t kvCEEGTimedData_GetSamplesCount(const kvCEEGTimedData* data) {
  return Silent<int32_t>(0, [&] {
    const auto& block = DataOf<EEGTimedData>(Kind::EEGData, data);
    // The length of the first channel stands for the whole block. The empty test must come first,
    // because front() on an empty container is undefined.
    return block.samples.empty() ? 0 : static_cast<int32_t>(block.samples.front().size());
  });
}

// The channel is checked before its series is touched, and the sample against that channel's own
// length, so series of unequal length are not overrun. With 4 channels of 10 samples, (3, 9) is
// the last valid pair and (4, 0) gives 0.0, which can also be a real reading.
float kvCEEGTimedData_GetValue(const kvCEEGTimedData* data, int32_t channel, int32_t sample) {
  return Silent(0.0F, [&] {
    const auto& block = DataOf<EEGTimedData>(Kind::EEGData, data);
    CheckIndex(channel, block.samples.size());
    const auto& values = block.samples[static_cast<std::size_t>(channel)];
    CheckIndex(sample, values.size());
    return values[static_cast<std::size_t>(sample)];
  });
}

// One time point serves a sample index across the channels. The bound is the length of the time
// list, not that of the samples.
int64_t kvCEEGTimedData_GetTimepoint(const kvCEEGTimedData* data, int32_t sample) {
  return Silent<int64_t>(0, [&] {
    const auto& block = DataOf<EEGTimedData>(Kind::EEGData, data);
    CheckIndex(sample, block.timePoints.size());
    return block.timePoints[static_cast<std::size_t>(sample)];
  });
}

// PPG data is a single series, so one index is enough and there is no channel to choose.
int64_t kvCPPGTimedData_GetCount(const kvCPPGTimedData* data) {
  return Silent<int64_t>(0, [&] {
    return static_cast<int64_t>(DataOf<kestrel::cardio::PPGTimedData>(Kind::PPGData, data).samples.size());
  });
}

float kvCPPGTimedData_GetValue(const kvCPPGTimedData* data, int32_t index) {
  return Silent(0.0F, [&] {
    const auto& block = DataOf<kestrel::cardio::PPGTimedData>(Kind::PPGData, data);
    CheckIndex(index, block.samples.size());
    return block.samples[static_cast<std::size_t>(index)];
  });
}

int64_t kvCPPGTimedData_GetTimepoint(const kvCPPGTimedData* data, int32_t index) {
  return Silent<int64_t>(0, [&] {
    const auto& block = DataOf<kestrel::cardio::PPGTimedData>(Kind::PPGData, data);
    CheckIndex(index, block.timePoints.size());
    return block.timePoints[static_cast<std::size_t>(index)];
  });
}

int64_t kvCMEMSTimedData_GetCount(const kvCMEMSTimedData* data) {
  return Silent<int64_t>(0, [&] {
    return static_cast<int64_t>(DataOf<kestrel::mems::MEMSTimedData>(Kind::MEMSData, data).samples.size());
  });
}

// The vector is returned by value and stays usable after the callback. A refused handle or index
// gives all zeros.
kvCMEMSVector kvCMEMSTimedData_GetAccelerometer(const kvCMEMSTimedData* data, int32_t index) {
  return Silent(kvCMEMSVector{}, [&] {
    const auto& block = DataOf<kestrel::mems::MEMSTimedData>(Kind::MEMSData, data);
    CheckIndex(index, block.samples.size());
    return MEMSVector(block.samples[static_cast<std::size_t>(index)].accelerometer);
  });
}

// The same index reads the same sample entry as the accelerometer call, so the two readings can be
// paired.
kvCMEMSVector kvCMEMSTimedData_GetGyroscope(const kvCMEMSTimedData* data, int32_t index) {
  return Silent(kvCMEMSVector{}, [&] {
    const auto& block = DataOf<kestrel::mems::MEMSTimedData>(Kind::MEMSData, data);
    CheckIndex(index, block.samples.size());
    return MEMSVector(block.samples[static_cast<std::size_t>(index)].gyroscope);
  });
}

int64_t kvCMEMSTimedData_GetTimepoint(const kvCMEMSTimedData* data, int32_t index) {
  return Silent<int64_t>(0, [&] {
    const auto& block = DataOf<kestrel::mems::MEMSTimedData>(Kind::MEMSData, data);
    CheckIndex(index, block.timePoints.size());
    return block.timePoints[static_cast<std::size_t>(index)];
  });
}

// Each entry is a pair: the channel name first, its resistance second. Name and value for one
// index therefore belong together.
int64_t kvCResistances_GetCount(const kvCResistances* resistances) {
  return Silent<int64_t>(
      0, [&] { return static_cast<int64_t>(DataOf<Resistance>(Kind::Resistances, resistances).size()); });
}

kvCString kvCResistances_GetChannelName(const kvCResistances* resistances, int32_t index) {
  return Silent<kvCString>(nullptr, [&] {
    const auto& list = DataOf<Resistance>(Kind::Resistances, resistances);
    CheckIndex(index, list.size());
    return CStr_To_kvCString(list[static_cast<std::size_t>(index)].first);
  });
}

// Check the index against the count beforehand, since 0.0 is also the answer for a refused one.
float kvCResistances_GetValue(const kvCResistances* resistances, int32_t index) {
  return Silent(0.0F, [&] {
    const auto& list = DataOf<Resistance>(Kind::Resistances, resistances);
    CheckIndex(index, list.size());
    return list[static_cast<std::size_t>(index)].second;
  });
}

}  // extern "C"
