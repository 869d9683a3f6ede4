#include "app/bloc/device/device_screen_bloc.h"

namespace DeviceTypeName {

QString miniImagePath(BciDeviceType type) {
  switch (type) {
    case BciDeviceType::OrvaneBand:
      return QStringLiteral("assets/image/band_mini.png");
    case BciDeviceType::OrvaneHeadphones:
      return QStringLiteral("assets/image/headphones_mini.png");
    default:
      return QStringLiteral("assets/image/whiteCIrcle.png");
  }
}

}  // namespace DeviceTypeName

bool isLostResistance(const DeviceScreenState& state) {
  if (!state.contactFlags) return true;
  int lost = 0;
  for (const auto& resistance : state.resistances)
    if (resistance.ohms >= 3'000'000) ++lost;
  return lost > 3;
}
