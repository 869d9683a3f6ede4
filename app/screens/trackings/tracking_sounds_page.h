#pragma once

// Until the tracking screen exists, the Tracking tab's placeholder page owns the tab's one
// sounds engine: made when the page joins the main screen, told when the page is fully
// hidden or shown again, disposed with the page. UI thread only.

#include <memory>

class QWidget;
class DeviceScreenBloc;
class TrackingLiveValues;

// What the sounds read of the device session: the holder itself when it offers the live
// values, a reader over the library's device session holder, or none.
std::shared_ptr<TrackingLiveValues> trackingLiveValues(const std::shared_ptr<DeviceScreenBloc>& device);

// Gives `page` its engine when it is the placeholder of the Tracking tab and the device
// session offers its live values; otherwise does nothing.
void attachTrackingSounds(QWidget* page);
