/*
 * Gives each device type a fixed text and writes a device model as JSON using that text. The type
 * is stored by name rather than by number, so reordering the enum leaves the JSON unchanged, while
 * renaming a text here changes it.
 */
#include "app/models/network/device_model.h"

QString bciDeviceTypeName(BciDeviceType type) {
  switch (type) {
    case BciDeviceType::OrvaneBand: return QStringLiteral("OrvaneBand");
    case BciDeviceType::OrvaneBuds: return QStringLiteral("OrvaneBuds");
    case BciDeviceType::OrvaneHeadphones: return QStringLiteral("OrvaneHeadphones");
    case BciDeviceType::OrvaneKelvra: return QStringLiteral("OrvaneKelvra");
    case BciDeviceType::OrvaneAny: return QStringLiteral("OrvaneAny");
    case BciDeviceType::OrvaneVexilla: return QStringLiteral("OrvaneVexilla");
    case BciDeviceType::SinWave: return QStringLiteral("SinWave");
    case BciDeviceType::Noise: return QStringLiteral("Noise");
    case BciDeviceType::LSL: return QStringLiteral("LSL");
    case BciDeviceType::FileDevice: return QStringLiteral("FileDevice");
    // Unknown shares the final return with any value outside the listed cases, so the caller gets
    // a text in every case.
    case BciDeviceType::Unknown: break;
  }
  return QStringLiteral("Unknown");
}

api::OrderedJson DeviceModel::toJson() const {
  return api::OrderedJson{{"nameDevice", nameDevice.toStdString()},
                          {"name", name.toStdString()},
                          {"deviceType", bciDeviceTypeName(deviceType).toStdString()},
                          {"device", device},
                          {"description", description.toStdString()},
                          {"id", id.toStdString()}};
}
