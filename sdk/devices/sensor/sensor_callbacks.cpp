/*
 * Connects C callbacks to the event buses of the sensor families and gives the caller an opaque
 * handle that owns the subscription. An exported add function passes through addCallback to the
 * SensorWrap method of the same name, which finds the bus, wraps the callback in a function object
 * that converts internal records to exported ones, and subscribes it. Arrays given to a callback
 * live only until it returns. Deleting the handle through the matching remove function drops the
 * function object and the reference to the device; MEMS handles have a layout of their own and
 * need their own remove function.
 */
#include "devices/sensor/sensor_callbacks.h"

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "devices/protocols/rt_exception.h"
#include "devices/sensor/amplifier_sensors.h"
#include "devices/sensor/op_status.h"
#include "devices/sensor/sensor_families.h"
#include "devices/sensor/sensor_wrap.h"

namespace TsDevice::Sensor {

namespace {

// The code a SensorWrap method reports when the device has no such bus or is of another family. It
// differs from kAddError, which the exported frame uses for null arguments and for exceptions.
constexpr std::int32_t kAddFailed = 124;
constexpr const char* kAddFailedText = "Failed add callback the sensor";

OpResult refused() { return {false, kAddFailed, kAddFailedText}; }

// A record shorter than expected yields 0.0 for the missing channels instead of reading past the
// end: with values {5, 6}, index 1 gives 6 and index 3 gives 0.0.
double valueAt(const std::vector<double>& values, std::size_t index) {
  return index < values.size() ? values[index] : 0.0;
}

// What a callback handle owns: the device and the subscribed function object.
// The function itself holds no strong reference to the device, so a delivery
// in progress (which keeps the function alive until it returns) never ends up
// releasing the device on the device's own worker after the handle is gone.
struct Subscription {
  // The member order matters: members are destroyed in reverse, so the function goes first and the
  // device is still held at that moment. Swapping the two would release the device while its
  // subscriber still exists.
  std::shared_ptr<ISensor> sensor;
  std::shared_ptr<void> function;
};

// Subscribes a new function object to `bus` and hands the subscription out
// through `handle`.
template <class Bus, class Fn>
OpResult subscribe(Bus& bus, Fn&& deliver, void** handle, std::shared_ptr<ISensor> sensor) {
  // The function object is of the bus's own Function type, but the handle stores it as
  // shared_ptr<void>. The control block remembers the real deleter, so one remove routine can free
  // subscriptions of different buses without knowing their types. *handle is written only after
  // the bus accepted the function; a refused or throwing add leaves it untouched.
  auto function = std::make_shared<typename Bus::Function>(std::forward<Fn>(deliver));
  bus.subscribe(function);
  *handle =
      new std::shared_ptr<void>(std::make_shared<Subscription>(Subscription{std::move(sensor), std::move(function)}));
  return {};
}

// Builds one exported record per internal record and makes one call with the
// array (null and 0 for an empty batch); the array goes when the call returns.
template <class Out, class In, class Convert, class Call>
void deliverArray(const std::vector<In>& batch, Convert convert, Call call) {
  // An empty batch still makes a call, so a callback must accept a null array with count 0.
  if (batch.empty()) {
    call(static_cast<Out*>(nullptr), 0);
    return;
  }
  std::vector<Out> records;
  records.reserve(batch.size());
  for (const auto& record : batch) records.push_back(convert(record));
  call(records.data(), static_cast<std::int32_t>(records.size()));
}

// The Ombrel records' electrodes: the value of channel i goes to its electrode
// code - 1; electrodes the device lacks stay +infinity.
void mapElectrodes(const std::vector<EEGChannelInfo>& channels, const std::vector<double>& values, double* out) {
  // `out` must have room for 24 values. With channel codes {3, 1} and values {10, 20}, out[2]
  // becomes 10, out[0] becomes 20 and the other 22 stay infinite. Codes outside 1 to 24 are
  // skipped, and when two channels share a code the later one wins.
  for (int i = 0; i < 24; ++i) out[i] = std::numeric_limits<double>::infinity();
  // The lists may differ in length; only channels that have both a code and a value are mapped.
  const auto n = std::min(channels.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto code = channels[i].electrodeId;
    if (code >= 1 && code <= 24) out[code - 1] = values[i];
  }
}

// A Pelmora signal record with its fresh sample array (owned by `storage`).
_SignalChannelsData toChannels(const Tindra::_SignalData& record, std::vector<std::vector<double>>& storage) {
  // The samples are copied, so the exported pointer refers to `storage` and not to the internal
  // record. The caller has to keep `storage` alive for as long as the returned record is used.
  storage.push_back(record.Samples);
  auto& samples = storage.back();
  return {record.PackNum, record.Marker, static_cast<std::uint32_t>(samples.size()),
          samples.empty() ? nullptr : samples.data()};
}

_ResistChannelsData toChannels(const Pelmora::_PelmoraResistData& record, std::vector<std::vector<double>>& storage) {
  storage.push_back(record.resistances);
  auto& values = storage.back();
  return {record.packNum,
          record.refResist1,
          record.refResist2,
          record.refResist3,
          static_cast<std::uint32_t>(values.size()),
          values.empty() ? nullptr : values.data()};
}

// Converts a batch into records that point into `storage`; the toChannels overload is picked by
// the input record type. The same storage may serve several batches in turn, because the new
// arrays are appended after those already there.
template <class Out, class In>
std::vector<Out> channelRecords(const std::vector<In>& batch, std::vector<std::vector<double>>& storage) {
  std::vector<Out> out;
  out.reserve(batch.size());
  // Reserving may reallocate the outer vector when it already holds arrays of an earlier batch.
  // That moves the inner vectors, and a moved vector keeps its heap buffer, so pointers handed out
  // before remain valid. Storing the samples in a container that copies its elements on growth
  // would break them.
  storage.reserve(storage.size() + batch.size());
  for (const auto& record : batch) out.push_back(toChannels(record, storage));
  return out;
}

// Gives an empty array as null, since data() of an empty vector may be a non-null pointer that
// must not be read. The argument is a non-const reference because the exported records take
// mutable pointers.
template <class T>
T* dataOrNull(std::vector<T>& values) {
  return values.empty() ? nullptr : values.data();
}

// The motion and PPG buses of the four-channel headsets (families 11 and 6).
struct MotionBuses {
  // Plain pointers into the device object, valid only while something holds the device; the add
  // methods use them while sensor_ does.
  Tindra::HeadsetBleProtocol::MemsBus* mems;
  Tindra::HeadsetBleProtocol::FpgBus* fpg;
};

// Returns nothing for other families, and the callers turn that into a refusal. The lambda already
// returns an optional and onFamily adds another layer, so the closing value_or flattens the two
// into one.
std::optional<MotionBuses> motionBuses(const std::shared_ptr<ISensor>& sensor, std::uint8_t family) {
  if (family != SensorFamilyHeadband && family != SensorFamilyHeadphones2) return std::nullopt;
  return onFamily(sensor, family,
                  [](auto& typed) -> std::optional<MotionBuses> {
                    // The generic lambda is compiled for the device types onFamily can pass,
                    // including those without these buses. The requires test removes the calls for
                    // such types, which would otherwise not compile.
                    if constexpr (requires {
                                    typed.memsBus();
                                    typed.fpgBus();
                                  }) {
                      return MotionBuses{&typed.memsBus(), &typed.fpgBus()};
                    } else {
                      return std::nullopt;
                    }
                  })
      .value_or(std::nullopt);
}

}  // namespace

// Unlike the battery variant this has no requires test, so a device type that onFamily can pass
// must offer ampModeBus or the code does not compile. An empty result from onFamily becomes a
// refusal.
OpResult SensorWrap::addAmpModeCallback(AmpModeCallback callback, void** handle, void* user) {
  auto deliver = [self = reinterpret_cast<_Sensor*>(this), callback, user](DevAmpStatus mode) {
    // A null callback is not refused at subscription: the caller still gets a handle, and
    // deliveries are ignored. The other callbacks follow the same rule. The mode is cast by
    // number, so DevAmpStatus and SensorAmpMode must keep matching values.
    if (callback != nullptr) callback(self, static_cast<SensorAmpMode>(mode), user);
  };
  return onFamily(sensor_, family_,
                  [&](auto& typed) { return subscribe(typed.ampModeBus(), deliver, handle, sensor_); })
      .value_or(refused());
}

OpResult SensorWrap::addBatteryCallback(BatteryCallback callback, void** handle, void* user) {
  auto deliver = [self = reinterpret_cast<_Sensor*>(this), callback, user](std::int32_t level) {
    if (callback != nullptr) callback(self, level, user);
  };
  return onFamily(sensor_, family_,
                  [&](auto& typed) -> OpResult {
                    // Whether a family reports its battery is decided at compile time by the
                    // presence of batteryBus; a type without it takes the refusing branch.
                    if constexpr (requires { typed.batteryBus(); }) {
                      return subscribe(typed.batteryBus(), deliver, handle, sensor_);
                    } else {
                      return refused();
                    }
                  })
      .value_or(refused());
}

OpResult SensorWrap::addConnectionStateCallback(ConnectionStateCallback callback, void** handle, void* user) {
  // The lambda only probes whether onFamily recognises the device; the value it returns is not
  // used. The bus itself comes from the common ISensor interface, so no typed access is needed.
  if (!onFamily(sensor_, family_, [](auto&) { return true; })) return refused();
  // The device gives its bus out weakly, and an expired one is refused. The strong reference taken
  // here ends with this method, so the subscription does not prolong the life of the bus.
  const auto bus = sensor_->connectionStateSource().lock();
  if (!bus) return refused();
  // The subscriber reads the state from the device, never from this wrap; the
  // handle keeps the device while the subscription lasts.
  return subscribe(
      *bus,
      [weak = std::weak_ptr<ISensor>(sensor_), self = reinterpret_cast<_Sensor*>(this), callback, user] {
        if (callback == nullptr) return;
        // The event carries no state, so the state is read at delivery time and may be newer than
        // the change that raised the event. The function captures the device weakly, since a
        // strong capture would let the function keep the device alive without the handle.
        const auto sensor = weak.lock();
        if (!sensor) return;
        SensorState state = SensorStateNotConnected;
        // A failing read is logged and the event dropped. The callback does not run then, so it
        // never sees the initial SensorStateNotConnected as if it had been read.
        try {
          sensor->readState(state);
        } catch (...) {
          spdlog::warn("Failed read sensor Connection state");
          return;
        }
        callback(self, state, user);
      },
      handle, sensor_);
}

// Only the family and the presence of the bus are checked here, whereas the MEMS variant also asks
// the device for the feature.
OpResult SensorWrap::addFPGDataCallback(FPGDataCallback callback, void** handle, void* user) {
  const auto buses = motionBuses(sensor_, family_);
  if (!buses) return refused();
  return subscribe(
      *buses->fpg,
      [self = reinterpret_cast<_Sensor*>(this), callback, user](const std::vector<Tindra::_FPGData>& batch) {
        if (callback == nullptr) return;
        // The leading :: selects the exported record; the type of the same name in Tindra is the
        // internal one. They are separate types, so the fields are copied one by one.
        deliverArray<::_FPGData>(
            batch,
            [](const Tindra::_FPGData& in) {
              return ::_FPGData{in.PackNum, in.Value1, in.Value2};
            },
            [&](::_FPGData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addMEMSDataCallback(MEMSDataCallback callback, void** handle, void* user) {
  // Belonging to a family with a motion bus is not enough: the particular device must also report
  // the feature.
  if (!sensor_->isSupportedFeature(SensorFeatureMEMS)) return refused();
  const auto buses = motionBuses(sensor_, family_);
  if (!buses) return refused();
  using Bus = Tindra::HeadsetBleProtocol::MemsBus;
  // This subscription goes through an EventCallback holder instead of the shared subscribe helper.
  // The holder owns the function object, and the handle in turn owns the holder.
  auto holder = std::make_shared<Utility::EventCallback<const std::vector<Tindra::_IMUData>&>>();
  holder->callback = std::make_shared<Bus::Function>(
      [self = reinterpret_cast<_Sensor*>(this), callback, user](const std::vector<Tindra::_IMUData>& batch) {
        if (callback == nullptr) return;
        deliverArray<::_MEMSData>(
            batch,
            [](const Tindra::_IMUData& in) {
              return ::_MEMSData{in.PackNum,
                                 {in.Accelerometer[0], in.Accelerometer[1], in.Accelerometer[2]},
                                 {in.Gyroscope[0], in.Gyroscope[1], in.Gyroscope[2]}};
            },
            [&](::_MEMSData* records, std::int32_t count) { callback(self, records, count, user); });
      });
  // The handle is a heap-allocated pair of device and holder, not the single shared_ptr<void> that
  // subscribe produces. removeHandle would therefore delete it as the wrong type; only
  // removeMEMSDataCallback may free it.
  buses->mems->subscribe(*holder);
  *handle = new std::pair<std::shared_ptr<void>, std::shared_ptr<void>>(sensor_, std::move(holder));
  return {};
}

OpResult SensorWrap::addSignalDataCallbackHeadband(HeadbandSignalDataCallback callback, void** handle, void* user) {
  // The family is compared first and the cast tried only on a match. A wrong family, a failed cast
  // and an empty sensor_ all end as null and are refused.
  auto* headband = family_ == SensorFamilyHeadband ? dynamic_cast<Headband::IHeadband*>(sensor_.get()) : nullptr;
  if (headband == nullptr) return refused();
  return subscribe(
      headband->signalBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](const std::vector<Tindra::_SignalData>& batch) {
        if (callback == nullptr) return;
        // The headband sends O1, T3, T4, O2; the record lists O1, O2, T3, T4.
        deliverArray<_HeadbandSignalData>(
            batch,
            [](const Tindra::_SignalData& in) {
              // Reorders the channels by index 0, 3, 1, 2: samples {10, 20, 30, 40} become O1 =
              // 10, O2 = 40, T3 = 20, T4 = 30. The field order of _HeadbandSignalData and these
              // indexes must change together.
              return _HeadbandSignalData{in.PackNum,
                                         in.Marker,
                                         valueAt(in.Samples, 0),
                                         valueAt(in.Samples, 3),
                                         valueAt(in.Samples, 1),
                                         valueAt(in.Samples, 2)};
            },
            [&](_HeadbandSignalData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addResistCallbackHeadband(HeadbandResistCallback callback, void** handle, void* user) {
  auto* headband = family_ == SensorFamilyHeadband ? dynamic_cast<Headband::IHeadband*>(sensor_.get()) : nullptr;
  if (headband == nullptr) return refused();
  return subscribe(
      headband->resistBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](const std::vector<Tindra::_ResistData>& batch) {
        if (callback == nullptr) return;
        // Resistances of the headband go out one record per call, by value, so an empty batch
        // makes no call at all. The other resistance callbacks in use here pass arrays. The
        // indexes follow the same 0, 3, 1, 2 reordering as the signal records.
        for (const auto& in : batch) {
          callback(self,
                   _HeadbandResistData{in.PackNum, valueAt(in.Values, 0), valueAt(in.Values, 3), valueAt(in.Values, 1),
                                       valueAt(in.Values, 2)},
                   user);
        }
      },
      handle, sensor_);
}

OpResult SensorWrap::addSignalDataCallbackHeadphones2(Headphones2SignalDataCallback callback, void** handle,
                                                      void* user) {
  auto* headphones =
      family_ == SensorFamilyHeadphones2 ? dynamic_cast<Headphones2::IHeadphones2*>(sensor_.get()) : nullptr;
  if (headphones == nullptr) return refused();
  return subscribe(
      headphones->signalBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](const std::vector<Tindra::_SignalData>& batch) {
        if (callback == nullptr) return;
        deliverArray<_Headphones2SignalData>(
            batch,
            [](const Tindra::_SignalData& in) {
              // The four samples keep the device's order, unlike those of the headband.
              return _Headphones2SignalData{in.PackNum,
                                            in.Marker,
                                            valueAt(in.Samples, 0),
                                            valueAt(in.Samples, 1),
                                            valueAt(in.Samples, 2),
                                            valueAt(in.Samples, 3)};
            },
            [&](_Headphones2SignalData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addResistCallbackHeadphones2(Headphones2ResistCallback callback, void** handle, void* user) {
  auto* headphones =
      family_ == SensorFamilyHeadphones2 ? dynamic_cast<Headphones2::IHeadphones2*>(sensor_.get()) : nullptr;
  if (headphones == nullptr) return refused();
  return subscribe(
      headphones->resistBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](const std::vector<Tindra::_ResistData>& batch) {
        if (callback == nullptr) return;
        // One array call per batch, with the values in device order; a record with fewer than four
        // values is filled up with 0.0.
        deliverArray<_Headphones2ResistData>(
            batch,
            [](const Tindra::_ResistData& in) {
              return _Headphones2ResistData{in.PackNum, valueAt(in.Values, 0), valueAt(in.Values, 1),
                                            valueAt(in.Values, 2), valueAt(in.Values, 3)};
            },
            [&](_Headphones2ResistData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addSignalDataCallbackHeadphones(HeadphonesSignalDataCallback callback, void** handle, void* user) {
  auto* headphones =
      family_ == SensorFamilyHeadphones ? dynamic_cast<Headphones::IHeadphones*>(sensor_.get()) : nullptr;
  if (headphones == nullptr) return refused();
  return subscribe(
      headphones->signalBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback,
       user](const std::vector<Headphones::_HeadphonesSignalData>& batch) {
        if (callback == nullptr) return;
        // The internal record has named fields instead of a sample vector, so no range check is
        // needed. The braces fill the exported struct by position, and reordering its fields would
        // silently swap channels of the same type.
        deliverArray<::_HeadphonesSignalData>(
            batch,
            [](const Headphones::_HeadphonesSignalData& in) {
              return ::_HeadphonesSignalData{in.PackNum, in.Marker, in.Value1, in.Value2, in.Value3,
                                             in.Value4,  in.Value5, in.Value6, in.Value7};
            },
            [&](::_HeadphonesSignalData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addResistCallbackHeadphones(HeadphonesResistCallback callback, void** handle, void* user) {
  auto* headphones =
      family_ == SensorFamilyHeadphones ? dynamic_cast<Headphones::IHeadphones*>(sensor_.get()) : nullptr;
  if (headphones == nullptr) return refused();
  return subscribe(
      headphones->resistBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback,
       user](const std::vector<Headphones::_HeadphonesResistData>& batch) {
        if (callback == nullptr) return;
        // Resistance records carry the pack number and seven values but no marker, so the
        // positions differ by one from those of the signal record.
        deliverArray<::_HeadphonesResistData>(
            batch,
            [](const Headphones::_HeadphonesResistData& in) {
              return ::_HeadphonesResistData{in.PackNum, in.Value1, in.Value2, in.Value3,
                                             in.Value4,  in.Value5, in.Value6, in.Value7};
            },
            [&](::_HeadphonesResistData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addSignalDataCallbackBrisella(BrisellaSignalDataCallback callback, void** handle, void* user) {
  auto* ombrel = family_ == SensorFamilyOmbrel ? dynamic_cast<Ombrel::IOmbrelDevice*>(sensor_.get()) : nullptr;
  if (ombrel == nullptr) return refused();
  std::vector<EEGChannelInfo> channels;
  // The channel list is read once, at subscription, and copied into the function object.
  // Deliveries then map electrodes without asking the device; a list that changes later takes
  // effect only for a new subscription.
  ombrel->readChannels(channels);
  return subscribe(
      ombrel->signalBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user,
       channels = std::move(channels)](const std::vector<Ombrel::_OmbrelSignalData>& batch) {
        if (callback == nullptr) return;
        deliverArray<_BrisellaSignalData>(
            batch,
            [&channels](const Ombrel::_OmbrelSignalData& in) {
              // Value-initialised first, then mapElectrodes overwrites all 24 electrode entries,
              // with infinity where no channel supplies a value.
              _BrisellaSignalData out{};
              out.PackNum = in.packNum;
              out.Marker = in.marker;
              mapElectrodes(channels, in.samples, out.Electrodes);
              return out;
            },
            [&](_BrisellaSignalData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addResistCallbackBrisella(BrisellaResistCallback callback, void** handle, void* user) {
  auto* ombrel = family_ == SensorFamilyOmbrel ? dynamic_cast<Ombrel::IOmbrelDevice*>(sensor_.get()) : nullptr;
  if (ombrel == nullptr) return refused();
  std::vector<EEGChannelInfo> channels;
  // Read before subscribing, because the list is moved into the function object and has to be
  // complete by the first delivery.
  ombrel->readChannels(channels);
  return subscribe(
      ombrel->resistBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user,
       channels = std::move(channels)](const std::vector<Ombrel::_OmbrelResistData>& batch) {
        if (callback == nullptr) return;
        deliverArray<_BrisellaResistData>(
            batch,
            [&channels](const Ombrel::_OmbrelResistData& in) {
              // Only the electrodes are filled in; this record gets neither a pack number nor a
              // marker.
              _BrisellaResistData out{};
              mapElectrodes(channels, in.values, out.Electrodes);
              return out;
            },
            [&](_BrisellaResistData* records, std::int32_t count) { callback(self, records, count, user); });
      },
      handle, sensor_);
}

OpResult SensorWrap::addSignalCallbackPelmora(PelmoraSignalCallback callback, void** handle, void* user) {
  auto* pelmora = family_ == SensorFamilyPelmora ? dynamic_cast<Pelmora::IPelmora*>(sensor_.get()) : nullptr;
  if (pelmora == nullptr) return refused();
  return subscribe(
      pelmora->signalBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](std::vector<Tindra::_SignalData> batch) {
        if (callback == nullptr) return;
        // Owns the sample arrays the records point to, so it has to live until the callback has
        // returned. The callback must copy the samples as well as the records if it wants to keep
        // them, since a copied record still points here.
        std::vector<std::vector<double>> storage;
        auto records = channelRecords<_SignalChannelsData>(batch, storage);
        callback(self, dataOrNull(records), static_cast<std::int32_t>(records.size()), user);
      },
      handle, sensor_);
}

OpResult SensorWrap::addResistCallbackPelmora(PelmoraResistCallback callback, void** handle, void* user) {
  auto* pelmora = family_ == SensorFamilyPelmora ? dynamic_cast<Pelmora::IPelmora*>(sensor_.get()) : nullptr;
  if (pelmora == nullptr) return refused();
  return subscribe(
      pelmora->resistBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](std::vector<Pelmora::_PelmoraResistData> batch) {
        if (callback == nullptr) return;
        std::vector<std::vector<double>> storage;
        // Each record gets its three reference resistances by value and the channel resistances as
        // a pointer and count into storage.
        auto records = channelRecords<_ResistChannelsData>(batch, storage);
        callback(self, dataOrNull(records), static_cast<std::int32_t>(records.size()), user);
      },
      handle, sensor_);
}

OpResult SensorWrap::addSignalResistCallbackPelmora(PelmoraSignalResistCallback callback, void** handle, void* user) {
  auto* pelmora = family_ == SensorFamilyPelmora ? dynamic_cast<Pelmora::IPelmora*>(sensor_.get()) : nullptr;
  if (pelmora == nullptr) return refused();
  return subscribe(
      pelmora->signalResistBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback,
       user](std::pair<Pelmora::PelmoraBleProtocol::SignalRecords, Pelmora::PelmoraBleProtocol::ResistRecords> event) {
        if (callback == nullptr) return;
        // One storage serves both halves of the event: the signal arrays come first and the
        // resistance arrays are appended. Signal pointers survive that growth, as explained in
        // channelRecords.
        std::vector<std::vector<double>> storage;
        auto signal = channelRecords<_SignalChannelsData>(event.first, storage);
        auto resist = channelRecords<_ResistChannelsData>(event.second, storage);
        // Both halves arrive in a single call, each with its own count. Either may be null with 0
        // while the other has records.
        callback(self, dataOrNull(signal), static_cast<std::int32_t>(signal.size()), dataOrNull(resist),
                 static_cast<std::int32_t>(resist.size()), user);
      },
      handle, sensor_);
}

OpResult SensorWrap::addSignalRawCallbackPelmora(PelmoraSignalRawCallback callback, void** handle, void* user) {
  auto* pelmora = family_ == SensorFamilyPelmora ? dynamic_cast<Pelmora::IPelmora*>(sensor_.get()) : nullptr;
  if (pelmora == nullptr) return refused();
  return subscribe(
      pelmora->signalRawBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](std::vector<std::uint8_t> bytes) {
        if (callback == nullptr) return;
        // The bytes are passed on without conversion, straight from the function's own parameter,
        // so the pointer ends with this call.
        callback(self, dataOrNull(bytes), static_cast<std::int32_t>(bytes.size()), user);
      },
      handle, sensor_);
}

OpResult SensorWrap::addFileStreamReadCallbackPelmora(PelmoraFileStreamCallback callback, void** handle, void* user) {
  auto* pelmora = family_ == SensorFamilyPelmora ? dynamic_cast<Pelmora::IPelmora*>(sensor_.get()) : nullptr;
  if (pelmora == nullptr) return refused();
  return subscribe(
      pelmora->fileStreamReadBus(),
      [self = reinterpret_cast<_Sensor*>(this), callback, user](std::vector<Pelmora::_FileData> batch) {
        if (callback == nullptr) return;
        std::vector<_SensorFileData> records;
        records.reserve(batch.size());
        // No copy of the data is made: each record points into its chunk inside `batch`, which is
        // this function's own parameter and outlives the callback. The loop needs a non-const
        // reference, as a by-value chunk would leave the pointers dangling after each step.
        for (auto& chunk : batch) {
          records.push_back(
              {chunk.tag, chunk.offset, static_cast<std::uint32_t>(chunk.data.size()), dataOrNull(chunk.data)});
        }
        callback(self, dataOrNull(records), static_cast<std::int32_t>(records.size()), user);
      },
      handle, sensor_);
}

}  // namespace TsDevice::Sensor

using TsDevice::OpResult;
using TsDevice::Sensor::SensorWrap;

namespace {

constexpr std::uint32_t kAddError = 123;

// The frame of every add function: a null sensor or handle place is refused, a
// failure result and every exception become the status.
template <class Method>
uint8_t addCallback(_Sensor* sensor, void** handle, _OpStatus* status, Method method) {
  // Checked before anything else, because the sensor is dereferenced below and subscribe writes
  // through the handle place. The callback and user pointers are not checked here.
  if (sensor == nullptr || handle == nullptr) {
    return TsDevice::setOpStatus("Failed add callback the sensor", kAddError, status, 0);
  }
  try {
    // No exception may leave through the C interface, so the lookup, the subscription and the
    // translation of the result all run inside the try block.
    const OpResult result = method(*SensorWrap::fromHandle(sensor));
    return TsDevice::setOpStatusFromResult(&result, status, kAddError);
  } catch (const TsDevice::Utility::rt_exception& e) {
    // The exception's own code is kept unless it is 0: code 7 is reported as 7, while code 0
    // becomes 123, so that a failure does not carry a zero code.
    return TsDevice::setOpStatus(e.what(), e.code() != 0 ? static_cast<std::uint32_t>(e.code()) : kAddError, status, 0);
  } catch (const std::exception& e) {
    return TsDevice::setOpStatus(e.what(), kAddError, status, 0);
  } catch (...) {
    return TsDevice::setOpStatus("Failed add callback the sensor", kAddError, status, 0);
  }
}

// Deletes the heap-allocated shared_ptr that subscribe made, which releases the Subscription. Null
// is harmless, as delete ignores it. A handle may be passed only once, and must come from an add
// function that uses subscribe.
void removeHandle(void* handle) { delete static_cast<std::shared_ptr<void>*>(handle); }

}  // namespace

extern "C" {

// The exported function and the SensorWrap method share one name, so a new entry needs a method of
// exactly that name taking callback, handle and user. The lambda may capture by reference because
// addCallback runs it before returning.
#define KESTREL_ADD_CALLBACK(name, type)                                                                             \
  uint8_t name(_Sensor* sensor, type callback, void** handle, void* user, _OpStatus* status) {                       \
    return addCallback(sensor, handle, status, [&](SensorWrap& wrap) { return wrap.name(callback, handle, user); }); \
  }
KESTREL_ADD_CALLBACK(addAmpModeCallback, AmpModeCallback)
KESTREL_ADD_CALLBACK(addBatteryCallback, BatteryCallback)
KESTREL_ADD_CALLBACK(addConnectionStateCallback, ConnectionStateCallback)
KESTREL_ADD_CALLBACK(addFPGDataCallback, FPGDataCallback)
KESTREL_ADD_CALLBACK(addMEMSDataCallback, MEMSDataCallback)
KESTREL_ADD_CALLBACK(addSignalDataCallbackHeadband, HeadbandSignalDataCallback)
KESTREL_ADD_CALLBACK(addResistCallbackHeadband, HeadbandResistCallback)
KESTREL_ADD_CALLBACK(addSignalDataCallbackHeadphones2, Headphones2SignalDataCallback)
KESTREL_ADD_CALLBACK(addResistCallbackHeadphones2, Headphones2ResistCallback)
KESTREL_ADD_CALLBACK(addSignalDataCallbackHeadphones, HeadphonesSignalDataCallback)
KESTREL_ADD_CALLBACK(addResistCallbackHeadphones, HeadphonesResistCallback)
KESTREL_ADD_CALLBACK(addSignalDataCallbackBrisella, BrisellaSignalDataCallback)
KESTREL_ADD_CALLBACK(addResistCallbackBrisella, BrisellaResistCallback)
KESTREL_ADD_CALLBACK(addSignalCallbackPelmora, PelmoraSignalCallback)
KESTREL_ADD_CALLBACK(addResistCallbackPelmora, PelmoraResistCallback)
KESTREL_ADD_CALLBACK(addSignalResistCallbackPelmora, PelmoraSignalResistCallback)
KESTREL_ADD_CALLBACK(addSignalRawCallbackPelmora, PelmoraSignalRawCallback)
KESTREL_ADD_CALLBACK(addFileStreamReadCallbackPelmora, PelmoraFileStreamCallback)
#undef KESTREL_ADD_CALLBACK

void removeAmpModeCallback(void* handle) { removeHandle(handle); }
void removeBatteryCallback(void* handle) { removeHandle(handle); }
void removeConnectionStateCallback(void* handle) { removeHandle(handle); }
void removeFPGDataCallback(void* handle) { removeHandle(handle); }
void removeSignalDataCallbackHeadband(void* handle) { removeHandle(handle); }
void removeResistCallbackHeadband(void* handle) { removeHandle(handle); }
void removeSignalDataCallbackHeadphones2(void* handle) { removeHandle(handle); }
void removeResistCallbackHeadphones2(void* handle) { removeHandle(handle); }
void removeSignalDataCallbackHeadphones(void* handle) { removeHandle(handle); }
void removeResistCallbackHeadphones(void* handle) { removeHandle(handle); }
void removeSignalDataCallbackBrisella(void* handle) { removeHandle(handle); }
void removeResistCallbackBrisella(void* handle) { removeHandle(handle); }
void removeSignalCallbackPelmora(void* handle) { removeHandle(handle); }
void removeResistCallbackPelmora(void* handle) { removeHandle(handle); }
void removeSignalResistCallbackPelmora(void* handle) { removeHandle(handle); }
void removeSignalRawCallbackPelmora(void* handle) { removeHandle(handle); }
void removeFileStreamReadCallbackPelmora(void* handle) { removeHandle(handle); }

// Counterpart of addMEMSDataCallback alone, since it expects the pair layout. The null test is
// needed here because the pair is accessed before it is deleted.
void removeMEMSDataCallback(void* handle) {
  if (handle == nullptr) return;
  auto* pair = static_cast<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>*>(handle);
  // The holder with the function goes before the device, the same order in which a Subscription is
  // torn down, so the device is still held while its subscriber is released.
  pair->second.reset();
  pair->first.reset();
  delete pair;
}

}  // extern "C"
