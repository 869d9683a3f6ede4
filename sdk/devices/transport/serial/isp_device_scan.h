#pragma once

#include "devices/transport/device_interfaces.h"
#include "devices/transport/device_records.h"
#include "devices/transport/serial_interfaces.h"

namespace TsDevice::SerialPortUSB {

// The scanner of USB serial adapters, as the sensor layer sees it.
class ISPDeviceScan : public IDeviceScan<DeviceInfo, RawChannelInfo, ISPDevice> {};

}  // namespace TsDevice::SerialPortUSB
