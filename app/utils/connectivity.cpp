/*
 * Maps the machine's active network interfaces to a set of connection kinds and judges from that
 * set whether the internet can be reached. No request is sent: the answer rests on local interface
 * state alone, read afresh at each call.
 */
#include "app/utils/connectivity.h"

#include <QNetworkInterface>

namespace app {
namespace {

ConnectionKind KindOf(QNetworkInterface::InterfaceType type) {
  switch (type) {
    case QNetworkInterface::Wifi: return ConnectionKind::Wifi;
    case QNetworkInterface::Ethernet: return ConnectionKind::Ethernet;
    case QNetworkInterface::Ppp:
    case QNetworkInterface::Phonet:
    case QNetworkInterface::Ieee80216: return ConnectionKind::Mobile;
    case QNetworkInterface::Virtual: return ConnectionKind::Vpn;
    case QNetworkInterface::Ieee802154:
    case QNetworkInterface::SixLoWPAN: return ConnectionKind::Bluetooth;
    // Unrecognised types end up here, and this kind does not count as an internet connection.
    default: return ConnectionKind::Other;
  }
}

}  // namespace

std::set<ConnectionKind> InterfaceConnectivity::connectionKinds() const {
  std::set<ConnectionKind> kinds;
  for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
    const auto flags = nic.flags();
    // An interface can be up without running, for instance with no cable plugged in, so both flags
    // are required.
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack) || nic.addressEntries().isEmpty()) {
      continue;
    }
    // The set merges duplicates: two Ethernet cards give one entry.
    kinds.insert(KindOf(nic.type()));
  }
  return kinds;
}

Connectivity& defaultConnectivity() {
  static InterfaceConnectivity connectivity;
  return connectivity;
}

// With only Bluetooth or Other present, or with an empty set, the result is false.
bool isInternetConnectionAvailable(const Connectivity& connectivity) {
  const auto kinds = connectivity.connectionKinds();
  for (const ConnectionKind kind :
       {ConnectionKind::Wifi, ConnectionKind::Mobile, ConnectionKind::Ethernet, ConnectionKind::Vpn}) {
    if (kinds.contains(kind)) {
      return true;
    }
  }
  return false;
}

}  // namespace app
