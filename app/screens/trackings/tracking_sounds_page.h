#pragma once

// What the tracking screen and its sounds read of the device session's live values.
// UI thread only.

#include <memory>

class DeviceScreenBloc;
class TrackingLiveValues;

// The holder itself when it offers the live values, a reader over the library's device
// session holder, or none.
std::shared_ptr<TrackingLiveValues> trackingLiveValues(const std::shared_ptr<DeviceScreenBloc>& device);
