/*
 * Chooses where the live tracking values come from. A session holder that implements the values
 * interface itself is used directly; otherwise a small adapter forwards each read to it.
 */
#include "app/screens/trackings/tracking_sounds_page.h"

#include <memory>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/screens/trackings/utils/tracking_sounds.h"

namespace {

// The live values of the device session holder, read at the moment of use.
class DeviceSessionLiveValues final : public TrackingLiveValues {
 public:
  // Shares ownership, so the session holder lives at least as long as this reader.
  explicit DeviceSessionLiveValues(std::shared_ptr<DeviceScreenBloc> device) : device_(std::move(device)) {}

  double getTypeTrackingValue(TypeTracking type) const override { return device_->getTypeTrackingValue(type); }
  bool hasDevice() const override { return device_->hasDevice(); }
  double acFatigueValue() const override { return device_->acFatigueValue(); }
  double acFatigueComparatorY() const override { return device_->acFatigueComparatorY(); }

 private:
  std::shared_ptr<DeviceScreenBloc> device_;
};

}  // namespace

std::shared_ptr<TrackingLiveValues> trackingLiveValues(const std::shared_ptr<DeviceScreenBloc>& device) {
  // A null device also fails this cast and ends at the null return below.
  if (auto values = std::dynamic_pointer_cast<TrackingLiveValues>(device)) return values;
  if (device) return std::make_shared<DeviceSessionLiveValues>(device);
  return nullptr;
}
